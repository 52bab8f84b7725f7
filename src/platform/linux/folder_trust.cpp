/*
 * Decides whether a folder, and each folder above it, can be changed only by the effective user or
 * root. IsTrustedFolder trims the path and checks the written chain. That chain runs up to HOME
 * when the folder lies within it, else up to "/". It then resolves links with realpath and, when
 * the result differs, checks the resolved chain as well. Each entry is checked with lstat, and a
 * failure stores the offending path and records an error. MayCreateIn and ProgramsMayRunFrom
 * separately answer whether root may create in a folder and whether its file system allows
 * execution.
 */
#include "platform/folder_trust.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/linux/errno_record.h"

namespace platform {
namespace {

// Keeps a lone "/": "/home/a//" becomes "/home/a" and "///" becomes "/".
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    // An empty result for a slashless path ends IsTrustedChain's walk; "/a" gives "/" and "/a/b"
    // gives "/a".
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string ResolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    // Empty when realpath fails, for example on a missing component or a link loop; callers treat
    // empty as failure.
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool IsWithin(const std::string& path, const std::string& folder) {
    if (folder.empty() || folder == "/") return false;
    // The slash check keeps "/home/ab" out of "/home/a"; an empty or root folder never contains
    // anything, so the walk then runs to "/".
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

// Room for each getpwuid_r and getgrgid_r record; an entry needing more makes the lookup fail, and
// IsPrivateGroupOf then answers false.
constexpr std::size_t kAccountRecordRoom = 16384;

// Whether no account but `owner` has `group` as its primary group.
bool NoOtherAccountHasPrimaryGroup(gid_t group, uid_t owner) {
    bool alone = true;
    ::setpwent();
    // Scans the whole account database; endpwent runs after an early break as well.
    while (const struct passwd* account = ::getpwent()) {
        if (account->pw_gid == group && account->pw_uid != owner) {
            alone = false;
            break;
        }
    }
    ::endpwent();
    return alone;
}

// Debian's user-private group, by the rule its OpenSSH applies to the same
// question: the owner's primary group, named like the owner, and nobody
// else's, neither as a listed member nor as a primary group.
bool IsPrivateGroupOf(uid_t owner, gid_t group) {
    std::vector<char> accountRecord(kAccountRecordRoom);
    std::vector<char> groupRecord(kAccountRecordRoom);
    struct passwd account {};
    struct passwd* foundAccount = nullptr;
    struct group entry {};
    struct group* foundGroup = nullptr;
    if (::getpwuid_r(owner, &account, accountRecord.data(), accountRecord.size(), &foundAccount) != 0 ||
        foundAccount == nullptr || account.pw_gid != group) {
        return false;
    }
    if (::getgrgid_r(group, &entry, groupRecord.data(), groupRecord.size(), &foundGroup) != 0 ||
        foundGroup == nullptr || std::strcmp(entry.gr_name, account.pw_name) != 0) {
        return false;
    }
    for (char** member = entry.gr_mem; *member != nullptr; ++member) {
        // Any listed member other than the owner disqualifies the group; the owner listed in it is
        // allowed.
        if (std::strcmp(*member, account.pw_name) != 0) return false;
    }
    return NoOtherAccountHasPrimaryGroup(group, owner);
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
    // A root-owned entry counts as ours as well as one owned by the effective user.
    const bool ownedByUs = status.st_uid == ::geteuid() || status.st_uid == 0;
    const bool groupMayWrite = (status.st_mode & S_IWGRP) != 0 &&
                               !IsPrivateGroupOf(status.st_uid, status.st_gid);
    const bool othersMayWrite = groupMayWrite || (status.st_mode & S_IWOTH) != 0;
    const bool sticky = (status.st_mode & S_ISVTX) != 0;
    // For example, a root-owned 1777 folder passes through the sticky bit, and a 0775 folder whose
    // group is its owner's private group passes; anything that is not a directory fails.
    if (S_ISDIR(status.st_mode) && ownedByUs && (!othersMayWrite || sticky)) return true;
    RecordError(EACCES);
    offending = path;
    return false;
}

// Walks from `folder` up to `home` (when `folder` lies within it) or up to
// the root.
bool IsTrustedChain(const std::string& folder, const std::string& home, std::string& offending) {
    const bool withinHome = IsWithin(folder, home);
    for (std::string path = folder; !path.empty(); path = ParentOf(path)) {
        if (!IsTrustedEntry(path, offending)) return false;
        // Inside home the walk stops at home, so folders above it such as "/home" are not judged;
        // otherwise it ends at "/".
        if ((withinHome && path == home) || path == "/") break;
    }
    return true;
}

}  // namespace

bool IsTrustedFolder(const std::string& folder, std::string& offending) {
    const char* homeVariable = std::getenv("HOME");
    // A relative or missing HOME becomes empty, so every chain is then walked to "/".
    const std::string home =
        homeVariable != nullptr && homeVariable[0] == '/' ? WithoutTrailingSlashes(homeVariable) : "";
    const std::string written = WithoutTrailingSlashes(folder);
    // The written chain is checked first, which judges each link by the folder holding it.
    if (!IsTrustedChain(written, home, offending)) return false;
    const std::string resolved = ResolvedPath(written);
    if (resolved.empty()) {
        RecordErrno();
        offending = written;
        return false;
    }
    // Home is resolved as well so that the resolved chain can still stop there; if that fails, the
    // walk goes to "/".
    const std::string resolvedHome = home.empty() ? home : ResolvedPath(home);
    // For example, "/home/a/data" linking to "/srv/data" also has "/srv/data", "/srv" and "/"
    // checked.
    return resolved == written || IsTrustedChain(resolved, resolvedHome, offending);
}

bool MayCreateIn(const std::string& folder) {
    // Only root is limited: it may create only in root-owned folders, and stat follows a link to
    // its target.
    if (::geteuid() != 0) return true;
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        RecordErrno();
        return false;
    }
    if (status.st_uid == 0) return true;
    RecordError(EACCES);
    return false;
}

bool ProgramsMayRunFrom(const std::string& folder) {
    struct statvfs fileSystem {};
    // A failed statvfs answers true.
    if (::statvfs(folder.c_str(), &fileSystem) != 0) return true;
    return (fileSystem.f_flag & ST_NOEXEC) == 0;
}

}  // namespace platform
