/*
 * Finds the per-user data, cache and documents folders from XDG variables or HOME-based fallbacks,
 * and creates them as private 0700 directories. GetSpecialFolderPath picks the path through
 * FolderFor and makes it with CreateWithParents. CreateOneDirectory makes a single level. Both ask
 * MayCreateIn before each mkdir and record errno values on failure.
 */
#include "platform/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/folder_trust.h"
#include "platform/linux/errno_record.h"

namespace platform {
namespace {

// An absolute path from the environment, or empty (the XDG rules ignore
// relative values).
std::string AbsoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // An unset or relative value is treated as absent.
    if (value == nullptr || value[0] != '/') return std::string();
    return value;
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string FolderFor(SpecialFolder folder) {
    const char* variable = nullptr;
    const char* fallback = nullptr;
    switch (folder) {
        case SpecialFolder::RoamingAppData: variable = "XDG_DATA_HOME"; fallback = "/.local/share"; break;
        case SpecialFolder::LocalAppData: variable = "XDG_CACHE_HOME"; fallback = "/.cache"; break;
        case SpecialFolder::Documents: variable = "XDG_DOCUMENTS_DIR"; fallback = "/Documents"; break;
    }
    std::string path = AbsoluteFromEnvironment(variable);
    if (path.empty()) {
        const std::string home = WithoutTrailingSlashes(AbsoluteFromEnvironment("HOME"));
        if (home.empty()) return std::string();
        // A HOME of "/" gives "/.cache" rather than "//.cache"; a HOME of "/home/a/" gives
        // "/home/a/.cache".
        path = (home == "/" ? std::string() : home) + fallback;
    }
    // Also trims an environment value such as "/x/cache/".
    return WithoutTrailingSlashes(path);
}

bool IsDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // A path without a slash gets "/" as its parent here.
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// mkdir -p with private folders; true when the whole chain is a directory.
// Nothing is made in a folder that root must not write into (MayCreateIn).
bool CreateWithParents(const std::string& path) {
    // Starting past index 0 skips the root's slash; for "/a/b" the prefixes are "/a", then the
    // whole "/a/b" once the search returns npos.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!IsDirectory(prefix)) {
            if (!MayCreateIn(ParentOf(prefix))) return false;
            // EEXIST is tolerated because the folder may appear between the check and mkdir; an
            // existing non-directory is caught by the final check.
            if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
                RecordErrno();
                return false;
            }
        }
        if (slash == std::string::npos) break;
    }
    if (!IsDirectory(path)) {
        RecordError(ENOTDIR);
        return false;
    }
    return true;
}

}  // namespace

bool GetSpecialFolderPath(SpecialFolder folder, std::string& path) {
    const std::string found = FolderFor(folder);
    if (found.empty()) {
        RecordError(ENOENT);
        return false;
    }
    if (!CreateWithParents(found)) return false;
    path = found;
    return true;
}

bool CreateOneDirectory(const std::string& path) {
    // The parent comes from the trimmed path, so "/a/b/" checks "/a"; mkdir fails with EEXIST when
    // the folder already exists.
    if (!MayCreateIn(ParentOf(WithoutTrailingSlashes(path)))) return false;
    if (::mkdir(path.c_str(), 0700) != 0) {
        RecordErrno();
        return false;
    }
    return true;
}

}  // namespace platform
