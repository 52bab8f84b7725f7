#include "platform/held_copy.h"

#include <windows.h>

#include "platform/fault_injection.h"
#include "platform/win32/system_path.h"

namespace platform {
namespace {

// Copies through the file facility into the file that `pin` keeps in place.
bool CopyInto(const std::string& source, const std::string& path, const CopyProgress& progress) {
    File from;
    File to;
    if (!from.Open(source, File::Mode::ReadExisting) || !to.Open(path, File::Mode::WriteKeep)) {
        return false;
    }
    try {
        const std::uint64_t length = from.Length();
        return to.CopyFrom(from, length, {}, progress) == length;
    } catch (const FileError&) {
        return false;
    }
}

}  // namespace

// The pin asks for no data access, so that the copy's own writer and its
// readers (which open without sharing) are not hindered by it; sharing no
// deletion, it makes every delete or rename of the copy fail meanwhile.
bool MakeHeldCopy(const std::string& source, const std::string& path, FileHold& hold,
                  const CopyProgress& progress) {
    hold.Release();
    std::uint32_t injected = 0;
    if (FaultDue(FaultPoint::OpenFile, injected)) {
        ::SetLastError(injected);
        return false;
    }
    const HANDLE pin = ::CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (pin == INVALID_HANDLE_VALUE) return false;
    if (!CopyInto(source, path, progress)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(pin);
        ::DeleteFileW(SystemPath(path).c_str());
        ::SetLastError(error);
        return false;
    }
    hold.handle_ = reinterpret_cast<std::intptr_t>(pin);
    return true;
}

bool HeldByLiveProcess(const std::string&) { return false; }

// A held copy refuses the deletion with a sharing violation and stays.
void DeleteUnheldFiles(const std::string& folder, const std::string& prefix,
                       const std::string& suffix) {
    DeleteUnheldFilesNamed(folder, [&](const std::string& name) {
        return name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
}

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
