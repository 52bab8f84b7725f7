// The user's special folders, and folder creation.
#pragma once

#include <string>

#include "platform/result.h"

namespace platform {

// The CSIDL values the launcher asks for; the numbers are the Windows ones.
enum class SpecialFolder : int {
    Documents = 5,          // CSIDL_PERSONAL
    RoamingAppData = 26,    // CSIDL_APPDATA
    LocalAppData = 28,      // CSIDL_LOCAL_APPDATA
};

// SHGetSpecialFolderPathA with the create flag set: true and the folder path,
// without a trailing separator, or false (and `path` untouched).
// POSIX: roaming = $XDG_DATA_HOME or $HOME/.local/share, local =
// $XDG_CACHE_HOME or $HOME/.cache, documents = $XDG_DOCUMENTS_DIR or
// $HOME/Documents; created with parents (mode 0700) when missing.
bool GetSpecialFolderPath(SpecialFolder folder, std::string& path);

// The folder's path, or the failure (no file meant, the call's code).
Result<std::string> SpecialFolderPath(SpecialFolder folder);

// CreateDirectoryA: creates one folder; false when it could not be made
// (an existing folder also reports false, as on Windows).
bool CreateOneDirectory(const std::string& path);

}  // namespace platform
