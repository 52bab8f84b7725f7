#include "platform/held_copy.h"

#include <windows.h>

#include "platform/fault_injection.h"
#include "platform/win32/system_path.h"

namespace platform {

// Copies through the file facility into the file that the pin keeps in place.
bool CopyIntoPinned(const std::string& source, const std::string& path, const OwnedHandle&,
                    const CopyProgress& progress) {
    File from;
    File to;
    if (!from.Open(source, File::Mode::ReadExisting) || !to.Open(path, File::Mode::WriteKeep)) {
        return false;
    }
    const Result<bool> copied = Guard([&] {
        const std::uint64_t length = from.Length();
        return to.CopyFrom(from, length, {}, progress) == length;
    });
    return copied && *copied;
}

// The pin asks for no data access, so that the copy's own writer and its
// readers (which open without sharing) are not hindered by it; sharing no
// deletion, it makes every delete or rename of the copy fail meanwhile.
bool PinNewFile(const std::string& path, OwnedHandle& pin) {
    if (PlannedFault(FaultPoint::OpenFile)) return false;
    const HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    pin.Reset(reinterpret_cast<std::intptr_t>(handle));
    return true;
}

// The pin refuses the deletion while it lasts: it goes first.
void DeletePinned(const std::string& path, OwnedHandle& pin) {
    pin.Reset();
    ::DeleteFileW(SystemPath(path).c_str());
}

bool HeldByLiveProcess(const std::string&) { return false; }

// A held file refuses the deletion with a sharing violation and stays. The
// names listed are the long ones (a pattern would match 8.3 names too).
void DeleteUnheldFilesNamed(const std::string& folder,
                            const std::function<bool(const std::string& name)>& wanted) {
    WIN32_FIND_DATAA found{};
    const std::string pattern = folder + "\\*";
    const HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
            !wanted(name)) {
            continue;
        }
        ::DeleteFileA((folder + "\\" + name).c_str());
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
}

}  // namespace platform
