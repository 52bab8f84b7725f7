#include "platform/held_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/fault_injection.h"
#include "platform/linux/errno_record.h"
#include "platform/linux/file_lock.h"
#include "platform/linux/range_copy.h"
#include "platform/owned_handle.h"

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

// 0, or the errno of the step that failed.
int CopyInto(const std::string& source, int to, const CopyProgress& progress) {
    const OwnedHandle owner(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    const int from = static_cast<int>(owner.Get());
    if (from < 0) return errno;
    struct stat status {};
    if (::fstat(from, &status) != 0 || !LockDescriptor(from, LockKind::Shared)) return errno;
    if (!S_ISREG(status.st_mode)) return EINVAL;
    return CopyBetweenDescriptors(from, to, UINT64_MAX, {}, progress).error;
}

}  // namespace

// The fresh file is locked before it is used: another run's clean-up may
// have taken it before the lock, and then the name no longer leads to it.
bool PinNewFile(const std::string& path, OwnedHandle& pin) {
    if (PlannedFault(FaultPoint::OpenFile)) return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        RecordErrno();
        return false;
    }
    pin.Reset(fd);
    const bool held = LockDescriptor(fd, LockKind::Shared);
    if (held && NameLeadsTo(path, fd)) return true;
    if (held) errno = EEXIST;
    const int error = errno;
    DeletePinned(path, pin);
    RecordError(error);
    return false;
}

bool CopyIntoPinned(const std::string& source, const std::string&, const OwnedHandle& pin,
                    const CopyProgress& progress) {
    const int error = CopyInto(source, static_cast<int>(pin.Get()), progress);
    if (error == 0) return true;
    RecordError(error);
    return false;
}

// Only a name that still leads to the pinned file is removed.
void DeletePinned(const std::string& path, OwnedHandle& pin) {
    if (NameLeadsTo(path, static_cast<int>(pin.Get()))) ::unlink(path.c_str());
    pin.Reset();
}

bool HeldByLiveProcess(const std::string& path) {
    const OwnedHandle file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.IsSet()) return false;
    return ::flock(static_cast<int>(file.Get()), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

void DeleteUnheldFilesNamed(const std::string& folder,
                            const std::function<bool(const std::string& name)>& wanted) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!wanted(name)) continue;
        const std::string path = folder + "/" + name;
        const OwnedHandle file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file.IsSet()) continue;
        const int fd = static_cast<int>(file.Get());
        struct stat status {};
        // The exclusive lock succeeds only where no launcher holds the copy.
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && NameLeadsTo(path, fd)) {
            ::unlink(path.c_str());
        }
    }
    ::closedir(listing);
}

}  // namespace platform
