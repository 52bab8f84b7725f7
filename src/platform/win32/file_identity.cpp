#include "platform/file_identity.h"

#include "platform/reserved_names.h"
#include "platform/owned_handle.h"
#include "platform/win32/system_path.h"

#include <windows.h>

#include <cstring>
#include <cstdint>

namespace platform {
namespace {

// An open that needs no access right and shares everything: it disturbs no
// other holder, follows links, and also opens folders (backup semantics).
HANDLE OpenForQuery(const std::string& path) {
    return ::CreateFileW(SystemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// NUL, CON, COM1, ... name devices in every folder: the full path of such a
// name is "\\.\NUL" and the like. The project's own rule is asked too, so
// that the forms a system's path call may not know (COM¹) count the same.
bool NamesDevice(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/:");
    if (IsWindowsReservedName(separator == std::string::npos ? path : path.substr(separator + 1))) return true;
    char full[MAX_PATH * 4] = {};
    const DWORD length = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return length > 0 && length < sizeof full && std::strncmp(full, "\\\\.\\", 4) == 0;
}

bool IsMissingCode(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

}  // namespace

FileKind KindOfFile(const std::string& path) {
    if (NamesDevice(path)) return FileKind::Special;
    const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return IsMissingCode(::GetLastError()) ? FileKind::Missing : FileKind::Unreadable;
    }
    const HANDLE handle = OpenForQuery(path);
    if (handle == INVALID_HANDLE_VALUE) {
        // A link whose target is gone has attributes of its own.
        return IsMissingCode(::GetLastError()) ? FileKind::Missing : FileKind::Unreadable;
    }
    const OwnedHandle owner(reinterpret_cast<std::intptr_t>(handle));
    BY_HANDLE_FILE_INFORMATION info{};
    const bool haveInfo = ::GetFileInformationByHandle(handle, &info) != FALSE;
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_DISK) return FileKind::Special;
    const DWORD final = haveInfo ? info.dwFileAttributes : attributes;
    return (final & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Folder : FileKind::Regular;
}

bool GetFileIdentity(const std::string& path, FileIdentity& identity) {
    const HANDLE handle = OpenForQuery(path);
    if (handle == INVALID_HANDLE_VALUE) return false;
    OwnedHandle owner(reinterpret_cast<std::intptr_t>(handle));
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(handle, &info) != FALSE;
    const DWORD code = ::GetLastError();
    owner.Reset();  // closed before the code is set again
    if (!ok) {
        ::SetLastError(code);
        return false;
    }
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace platform
