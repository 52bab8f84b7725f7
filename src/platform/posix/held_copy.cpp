/*
 * Copies a source file to a fresh path and keeps that copy under a shared flock for as long as its
 * descriptor stays in a FileHold. It also finds and deletes copies whose holder is gone.
 * MakeHeldCopy creates the file, locks it, checks that the name still leads to it, then copies the
 * source in while holding a shared lock on the source. HeldByLiveProcess and
 * DeleteUnheldFilesNamed probe with a non-blocking exclusive flock, which fails while any shared
 * one is held.
 */
#include "platform/held_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/fault_injection.h"
#include "platform/posix/errno_record.h"
#include "platform/posix/file_lock.h"
#include "platform/posix/range_copy.h"

namespace platform {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name still leads to the file open at `fd`.
bool NameLeadsTo(const std::string& path, int fd) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(opened, named);
}

bool CopyInto(const std::string& source, int to, const CopyProgress& progress) {
    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return false;
    struct stat status {};
    // The source is read under a shared lock and must be a regular file; any other kind fails with
    // EINVAL.
    bool copied = ::fstat(from, &status) == 0 && LockDescriptor(from, LockKind::Shared);
    if (copied && !S_ISREG(status.st_mode)) {
        errno = EINVAL;
        copied = false;
    }
    if (copied) {
        const RangeCopy result = CopyBetweenDescriptors(from, to, UINT64_MAX, {}, progress);
        errno = result.error;
        copied = result.error == 0;
    }
    // close may change errno, so the copy's cause is saved and restored for the caller.
    const int error = errno;
    ::close(from);
    errno = error;
    return copied;
}

}  // namespace

bool MakeHeldCopy(const std::string& source, const std::string& path, FileHold& hold,
                  const CopyProgress& progress) {
    hold.Release();
    std::uint32_t injected = 0;
    if (FaultDue(FaultPoint::OpenFile, injected)) {
        RecordError(static_cast<int>(injected));
        return false;
    }
    // O_EXCL fails when the name exists and O_NOFOLLOW fails when it is a symlink, so only a file
    // this call created gets opened.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        RecordErrno();
        return false;
    }
    // Another run's clean-up may have taken the fresh file before the lock:
    // then the name no longer leads to it.
    const bool held = LockDescriptor(fd, LockKind::Shared);
    if (held && !NameLeadsTo(path, fd)) errno = EEXIST;
    if (!held || !NameLeadsTo(path, fd) || !CopyInto(source, fd, progress)) {
        const int error = errno;
        // A name that now leads to another run's file is left alone; only this call's own file is
        // removed.
        if (NameLeadsTo(path, fd)) ::unlink(path.c_str());
        ::close(fd);
        RecordError(error);
        return false;
    }
    hold.handle_ = fd;
    return true;
}

bool HeldByLiveProcess(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // Only EWOULDBLOCK counts as held; any other failure, or a won lock that the close then drops,
    // means no live holder.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

void DeleteUnheldFiles(const std::string& folder, const std::string& prefix,
                       const std::string& suffix) {
    DeleteUnheldFilesNamed(folder, [&](const std::string& name) {
        // The length check keeps prefix and suffix from overlapping: with prefix "ab" and suffix
        // "bc", the name "abc" starts and ends right but is rejected, since 3 is under 4.
        return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
    });
}

void DeleteUnheldFilesNamed(const std::string& folder,
                            const std::function<bool(const std::string& name)>& wanted) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!wanted(name)) continue;
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat status {};
        // The exclusive lock succeeds only where no launcher holds the copy.
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && NameLeadsTo(path, fd)) {
            ::unlink(path.c_str());
        }
        ::close(fd);
    }
    ::closedir(listing);
}

}  // namespace platform
