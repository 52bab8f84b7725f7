#include "platform/temporary_file.h"

#include "platform/fault_injection.h"
#include "platform/win32/system_path.h"

#include <windows.h>
#include <ntsecapi.h>

namespace platform {

unsigned long CurrentProcessId() { return ::GetCurrentProcessId(); }

// The system's generator (RtlGenRandom, advapi32); should it fail, the
// performance counter (the counter and the process id keep the name unique
// all the same).
unsigned long long RandomBits() {
    unsigned long long bits = 0;
    if (RtlGenRandom(&bits, sizeof bits)) return bits;
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return static_cast<unsigned long long>(now.QuadPart);
}

// The file is closed: MoveFileEx needs no holder on either name. A
// read-only destination is not replaced (Windows refuses it; wine would not).
bool ReplaceFilePath(const std::string& from, const std::string& to) {
    if (PlannedFault(FaultPoint::MoveFilePath, to)) return false;
    const DWORD attributes = ::GetFileAttributesW(SystemPath(to).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return ::MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

}  // namespace platform
