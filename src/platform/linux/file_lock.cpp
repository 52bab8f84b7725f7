/*
 * Takes flock locks without waiting, retrying on signals and treating file systems without lock
 * support as locked.
 */
#include "platform/linux/file_lock.h"

#include <sys/file.h>

#include <cerrno>

#include "platform/fault_injection.h"
#include "platform/linux/errno_record.h"

namespace platform {
namespace {

int LockCall(int fd, LockKind kind) {
    std::uint32_t injected = 0;
    // A due fault makes the lock fail with the injected code as errno, without calling flock.
    if (FaultDue(FaultPoint::LockFile, injected)) {
        errno = static_cast<int>(injected);
        return -1;
    }
    return ::flock(fd, (kind == LockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB);
}

}  // namespace

bool LockDescriptor(int fd, LockKind kind) {
    while (LockCall(fd, kind) != 0) {
        if (errno == EINTR) continue;
        if (errno == ENOLCK || errno == EOPNOTSUPP) return true;
        RecordErrno();
        return false;
    }
    return true;
}

}  // namespace platform
