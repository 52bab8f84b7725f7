/*
 * Looks up a special folder's path through the shell in the ANSI code page, and makes one
 * directory through the wide-character API.
 */
#include "platform/folders.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/win32/system_path.h"

namespace platform {
namespace {
constexpr DWORD kFolderPathRoom = 1024;  // characters, the NUL included
}

bool GetSpecialFolderPath(SpecialFolder folder, std::string& path) {
    char buffer[kFolderPathRoom] = {};
    // The folder value goes to the shell as its folder number; TRUE has the shell create a missing
    // folder.
    if (!::SHGetSpecialFolderPathA(nullptr, buffer, static_cast<int>(folder), TRUE)) return false;
    path = buffer;
    return true;
}

bool CreateOneDirectory(const std::string& path) {
    return ::CreateDirectoryW(SystemPath(path).c_str(), nullptr) != FALSE;
}

}  // namespace platform
