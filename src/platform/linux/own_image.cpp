/*
 * Opens the running program's own image, preferring /proc/self/exe and using the launcher path
 * only when that gives ENOENT. TakeHoldFromWriter reopens a freshly written file through its
 * descriptor's /proc entry and keeps that reader, shared-locked, as the hold. It closes the writer
 * in every case. PathLeadsToHeldFile then compares a path's device and inode with the hold's
 * identity. Whether a file is the running image is always answered Unknown here.
 */
#include "platform/own_image.h"

#include "platform/fault_injection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/linux/errno_record.h"
#include "platform/linux/file_lock.h"
#include "platform/owned_handle.h"

namespace platform {

Result<File> OpenOwnImage(const std::string& launcherPath) {
    File image;
    if (image.Open("/proc/self/exe", File::Mode::ReadShared)) return image;
    const std::uint32_t cause = GetLastErrorCode();
    if (cause == ENOENT && image.Open(launcherPath, File::Mode::ReadShared)) return image;
    // Reports the first error, or the fallback's own error when the first was ENOENT.
    return Failure{FailureKind::Open, launcherPath, cause == ENOENT ? GetLastErrorCode() : cause};
}

MappedFileAnswer AskWhetherFileIsRunningImage(File&) { return MappedFileAnswer::Unknown; }

// The descriptor's own entry under /proc leads to the open file itself,
// whatever its name is now.
bool TakeHoldFromWriter(File& written, FileHold& hold) {
    if (PlannedFault(FaultPoint::OpenFile, written.path_ + " (held)")) {
        written.Close();
        return false;
    }
    const int writer = static_cast<int>(written.handle_.Get());
    // The writer's exclusive lock becomes a shared one first, so that the
    // hold's shared lock is granted beside it without a moment unlocked.
    if (writer >= 0 && LockDescriptor(writer, LockKind::Shared)) {
        const std::string entry = "/proc/self/fd/" + std::to_string(writer);
        OwnedHandle reader(::open(entry.c_str(), O_RDONLY | O_CLOEXEC));
        const int fd = static_cast<int>(reader.Get());
        struct stat opened {};
        struct stat original {};
        if (fd < 0) {
            RecordErrno();
        } else if (::fstat(fd, &opened) != 0 || ::fstat(writer, &original) != 0 ||
                   opened.st_dev != original.st_dev || opened.st_ino != original.st_ino ||
                   !LockDescriptor(fd, LockKind::Shared)) {
            // An identity mismatch leaves errno unset by these calls, so it is reported as ESTALE
            // when errno is 0.
            RecordError(errno == 0 ? ESTALE : errno);
        } else {
            hold.handle_ = std::move(reader);
        }
    }
    // The caller is left with only the hold, or with nothing when the hold failed.
    written.Close();
    return hold.IsHeld();
}

bool PathLeadsToHeldFile(const std::string& path, const FileHold& hold) {
    FileIdentity held;
    struct stat named {};
    if (!hold.Identity(held)) return false;
    // lstat means a link to the held file does not count as leading to it.
    if (::lstat(path.c_str(), &named) != 0) {
        RecordErrno();
        return false;
    }
    return held.volume == static_cast<std::uint64_t>(named.st_dev) &&
           held.index == static_cast<std::uint64_t>(named.st_ino);
}

}  // namespace platform
