/*
 * Judges a folder by walking its path upward, each step checked with lstat: every folder must
 * belong to the effective user or root and be writable by nobody else unless sticky. The walk
 * stops at HOME when the folder lies inside it, else at the root. The written path is checked
 * first, then the realpath result if it differs, and the first failing entry is reported through
 * `offending`.
 */
#include "platform/folder_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/posix/errno_record.h"

namespace platform {
namespace {

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string ResolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool IsWithin(const std::string& path, const std::string& folder) {
    // An empty or root home contains nothing, so the walk goes on to /; the slash check keeps
    // /home/ab out of /home/a.
    if (folder.empty() || folder == "/") return false;
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

// One folder's own status. A link is judged by the folder that holds it (the
// next one up), which alone decides who may replace it.
bool IsTrustedEntry(const std::string& path, std::string& offending) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        RecordErrno();
        offending = path;
        return false;
    }
    if (S_ISLNK(status.st_mode)) return true;
    const bool ownedByUs = status.st_uid == ::geteuid() || status.st_uid == 0;
    const bool othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const bool sticky = (status.st_mode & S_ISVTX) != 0;
    // A folder others may write passes only with the sticky bit, as /tmp has, which stops them
    // renaming entries they do not own.
    if (S_ISDIR(status.st_mode) && ownedByUs && (!othersMayWrite || sticky)) return true;
    RecordError(EACCES);
    offending = path;
    return false;
}

// Walks from `folder` up to `home` (when `folder` lies within it) or up to
// the root.
bool IsTrustedChain(const std::string& folder, const std::string& home, std::string& offending) {
    const bool withinHome = IsWithin(folder, home);
    // For a relative path ParentOf ends empty, so "a/b" checks "a/b" then "a" and stops.
    for (std::string path = folder; !path.empty(); path = ParentOf(path)) {
        if (!IsTrustedEntry(path, offending)) return false;
        if ((withinHome && path == home) || path == "/") break;
    }
    return true;
}

}  // namespace

bool IsTrustedFolder(const std::string& folder, std::string& offending) {
    const char* homeVariable = std::getenv("HOME");
    const std::string home =
        homeVariable != nullptr && homeVariable[0] == '/' ? WithoutTrailingSlashes(homeVariable) : "";
    const std::string written = WithoutTrailingSlashes(folder);
    if (!IsTrustedChain(written, home, offending)) return false;
    const std::string resolved = ResolvedPath(written);
    if (resolved.empty()) {
        RecordErrno();
        offending = written;
        return false;
    }
    // Home is resolved too, so the resolved folder is compared with a home whose links are
    // resolved alike.
    const std::string resolvedHome = home.empty() ? home : ResolvedPath(home);
    return resolved == written || IsTrustedChain(resolved, resolvedHome, offending);
}

}  // namespace platform
