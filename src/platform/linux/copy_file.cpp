#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/files.h"
#include "platform/fault_injection.h"
#include "platform/linux/errno_record.h"
#include "platform/linux/range_copy.h"
#include "platform/linux/file_lock.h"
#include "platform/owned_handle.h"

namespace platform {
namespace {

// The whole source, from its start; errno set when it fails.
bool CopyContents(int from, int to, const CopyProgress& progress) {
    const RangeCopy result = CopyBetweenDescriptors(from, to, UINT64_MAX, {}, progress);
    errno = result.error;
    return result.error == 0;
}

}  // namespace

// CopyFileA(source, destination, FALSE): the destination is replaced, takes
// the owner's permission bits of the source (every copy the launcher makes is
// private to the user, whatever the source allows others), and a copy onto
// the source itself fails. A link at the destination is never followed.
bool CopyFileOver(const std::string& source, const std::string& destination,
                  const CopyProgress& progress) {
    if (PlannedFault(FaultPoint::CopyFileOver)) return false;
    // -1, a failed open, is also the owner's "none".
    const OwnedHandle fromOwner(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    const int from = static_cast<int>(fromOwner.Get());
    struct stat fromStatus {};
    if (from < 0 || ::fstat(from, &fromStatus) != 0) {
        RecordErrno();
        return false;
    }
    if (!S_ISREG(fromStatus.st_mode)) {
        RecordError(EINVAL);
        return false;
    }
    if (!LockDescriptor(from, LockKind::Shared)) return false;
    const mode_t mode = fromStatus.st_mode & S_IRWXU;
    const OwnedHandle toOwner(::open(destination.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                                     mode | S_IRUSR | S_IWUSR));
    const int to = static_cast<int>(toOwner.Get());
    struct stat toStatus {};
    if (to < 0 || ::fstat(to, &toStatus) != 0) {
        RecordErrno();
        return false;
    }
    if (toStatus.st_dev == fromStatus.st_dev && toStatus.st_ino == fromStatus.st_ino) {
        RecordError(EBUSY);  // as Windows refuses to copy a file onto itself
        return false;
    }
    if (!LockDescriptor(to, LockKind::Exclusive)) return false;
    if (!TruncateToEmpty(to) ||
        !CopyContents(from, to, progress) || ::fchmod(to, mode) != 0) {
        RecordErrno();
        ::unlink(destination.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
