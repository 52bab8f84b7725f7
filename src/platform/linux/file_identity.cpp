/*
 * Classifies a path by what stat finds and reads its device and inode as an identity; both follow
 * links and record errno on failure.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/linux/errno_record.h"

namespace platform {

FileKind KindOfFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        RecordErrno();
        // A path that does not exist (ENOENT) is Missing; any other stat failure, such as EACCES,
        // is Unreadable.
        return errno == ENOENT ? FileKind::Missing : FileKind::Unreadable;
    }
    if (S_ISREG(status.st_mode)) return FileKind::Regular;
    if (S_ISDIR(status.st_mode)) return FileKind::Folder;
    return FileKind::Special;
}

bool GetFileIdentity(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        RecordErrno();
        return false;
    }
    identity.volume = static_cast<std::uint64_t>(status.st_dev);
    identity.index = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

}  // namespace platform
