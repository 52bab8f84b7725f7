#include "platform/file_error.h"
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <cstdio>
#include <utility>

#include "platform/fault_injection.h"
#include "platform/linux/errno_record.h"
#include "platform/linux/range_copy.h"
#include "platform/linux/file_lock.h"

namespace platform {
namespace {

int Descriptor(const OwnedHandle& handle) { return static_cast<int>(handle.Get()); }

}  // namespace

// A file is written only at its own name: a symbolic link there is never
// followed (a planted link would have the launcher write wherever it points).
// Readers share the file with other readers; a writer has it alone.
bool File::Open(const std::string& path, Mode mode) {
    Close();
    if (PlannedFault(FaultPoint::OpenFile, path)) return false;
    const bool reading = mode == Mode::ReadExisting || mode == Mode::ReadShared;
    const bool held = mode == Mode::CreateHeld;
    // A reader's open never waits: a FIFO put at a checked name opens at
    // once (and is then found to be no plain file) instead of hanging until
    // a writer comes. Reads block as usual afterwards.
    int flags = reading ? O_RDONLY | O_NONBLOCK : ((held ? O_RDWR : O_WRONLY) | O_CREAT | O_NOFOLLOW);
    if (mode == Mode::CreateNew || held) flags |= O_EXCL;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) {
        RecordErrno();
        return false;
    }
    OwnedHandle opened(fd);
    if (reading) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Truncate only once the file is ours, never under another holder, and
    // only when it holds anything: ext4 flushes a file truncated to 0 bytes
    // when it is closed, which would cost a fresh output file a disk write.
    if (!LockDescriptor(fd, reading ? LockKind::Shared : LockKind::Exclusive) ||
        (mode == Mode::WriteTruncate && !TruncateToEmpty(fd))) {
        const int error = errno;
        // A file this call created is not left behind unheld.
        if (mode == Mode::CreateNew || held) ::unlink(path.c_str());
        RecordError(error);
        return false;
    }
    handle_ = std::move(opened);
    path_ = path;
    writing_ = !reading;
    return true;
}

// The code is also recorded, for callers that read the last-error code.
void File::Fail(std::uint32_t systemCode, const char* what) const {
    RecordError(static_cast<int>(systemCode));
    // A read that fails is a reading failure, also of a file open for both.
    throw FileError(what, systemCode, path_, writing_ && std::string_view(what) != "read");
}

void CloseSystemHandle(std::intptr_t handle) noexcept { ::close(static_cast<int>(handle)); }

std::uint64_t File::Length() {
    struct stat status {};
    if (::fstat(Descriptor(handle_), &status) != 0) Fail(static_cast<std::uint32_t>(errno), "length");
    return static_cast<std::uint64_t>(status.st_size);
}

std::uint64_t File::Position() {
    const off_t position = ::lseek(Descriptor(handle_), 0, SEEK_CUR);
    if (position < 0) Fail(static_cast<std::uint32_t>(errno), "position");
    return static_cast<std::uint64_t>(position);
}

void File::Seek(std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) Fail(EINVAL, "seek");
    if (::lseek(Descriptor(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) {
        Fail(static_cast<std::uint32_t>(errno), "seek");
    }
}

void File::SeekToEnd() {
    if (::lseek(Descriptor(handle_), 0, SEEK_END) < 0) Fail(static_cast<std::uint32_t>(errno), "seek");
}

namespace {

// Reads up to `count` bytes from `fd`, stopping early only at the end of the
// file. The count read, or -1 with errno set.
ssize_t ReadUpTo(int fd, void* buffer, std::size_t count) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

std::size_t File::Read(void* buffer, std::size_t count) {
    if (std::uint32_t planned = 0; FaultDue(FaultPoint::ReadFile, planned, path_)) Fail(planned, "read");
    const ssize_t done = ReadUpTo(Descriptor(handle_), buffer, count);
    if (done < 0) Fail(static_cast<std::uint32_t>(errno), "read");
    return static_cast<std::size_t>(done);
}

void File::Write(const void* buffer, std::size_t count) {
    if (std::uint32_t planned = 0; FaultDue(FaultPoint::WriteFile, planned, path_)) Fail(planned, "write");
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(Descriptor(handle_), bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(static_cast<std::uint32_t>(errno), "write");
        }
        if (n == 0) Fail(ENOSPC, "write");
        done += static_cast<std::size_t>(n);
    }
}

// The bytes move inside the kernel where it can (range_copy.cpp).
std::uint64_t File::CopyFrom(File& source, std::uint64_t count, const CopyObserver& observe,
                             const CopyProgress& progress) {
    if (std::uint32_t planned = 0; FaultDue(FaultPoint::WriteFile, planned, path_)) Fail(planned, "copy");
    const RangeCopy result = CopyBetweenDescriptors(Descriptor(source.handle_), Descriptor(handle_),
                                                    count, observe, progress);
    if (result.error != 0) {
        // A full disk or a size limit is the destination's failure; any
        // other the source's.
        (result.destinationFailed ? *this : source)
            .Fail(static_cast<std::uint32_t>(result.error), "copy");
    }
    return result.copied;
}

bool DescriptorIdentity(int fd, FileIdentity& identity) {
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        RecordError(fd < 0 ? EBADF : errno);
        return false;
    }
    identity.volume = static_cast<std::uint64_t>(status.st_dev);
    identity.index = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

bool File::Identity(FileIdentity& identity) const {
    return DescriptorIdentity(Descriptor(handle_), identity);
}

// The umask can only be read by setting it; this process has one thread.
void File::CopyPermissionsFrom(const File& model) noexcept {
    struct stat status {};
    if (handle_.IsSet() && ::fstat(Descriptor(model.handle_), &status) == 0) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(Descriptor(handle_), status.st_mode & 0777 & ~mask);
    }
}

// Whether anything stands at the name: a symbolic link counts as itself, also
// one that points nowhere, so that it is set aside like a file.
bool PathExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool FileSize(const std::string& path, std::uint64_t& size) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        RecordErrno();
        return false;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool DeleteFilePath(const std::string& path) {
    if (PlannedFault(FaultPoint::DeleteFilePath, path)) return false;
    if (::unlink(path.c_str()) != 0) {
        RecordErrno();
        return false;
    }
    return true;
}

// MoveFileA never replaces an existing file.
bool MoveFilePath(const std::string& from, const std::string& to) {
    if (PlannedFault(FaultPoint::MoveFilePath, from)) return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) {
        RecordErrno();
        return false;
    }
    if (::link(from.c_str(), to.c_str()) != 0) {
        RecordErrno();
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

void DeleteAtNextRestart(const std::string&) {}

void File::MakeExecutableByOwner() noexcept {
    struct stat status {};
    if (handle_.IsSet() && ::fstat(Descriptor(handle_), &status) == 0) {
        ::fchmod(Descriptor(handle_), (status.st_mode & 07777) | S_IRWXU);
    }
}

void MakeExecutableByOwner(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) ::chmod(path.c_str(), (status.st_mode & 07777) | S_IRWXU);
}

bool FileHold::Identity(FileIdentity& identity) const {
    return DescriptorIdentity(Descriptor(handle_), identity);
}

std::uint64_t FileHold::Length() const {
    struct stat status {};
    if (::fstat(Descriptor(handle_), &status) != 0) {
        throw FileError("length", static_cast<std::uint32_t>(errno), std::string(), false);
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::size_t FileHold::Read(void* buffer, std::size_t count) {
    if (std::uint32_t planned = 0; FaultDue(FaultPoint::ReadFile, planned)) {
        throw FileError("read", planned, std::string(), false);
    }
    const ssize_t done = ReadUpTo(Descriptor(handle_), buffer, count);
    if (done < 0) throw FileError("read", static_cast<std::uint32_t>(errno), std::string(), false);
    return static_cast<std::size_t>(done);
}

bool HoldKeepsOtherWritersOut() { return false; }

// Linux has no mandatory sharing: the shared lock only turns away the
// launcher's own writers; a rename or removal by another program still works.
FileHold HoldFileAgainstChanges(const std::string& path) {
    FileHold hold;
    if (PlannedFault(FaultPoint::OpenFile, path)) return hold;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        RecordErrno();
        return hold;
    }
    OwnedHandle opened(fd);
    if (!LockDescriptor(fd, LockKind::Shared)) {
        RecordErrno();
        return hold;
    }
    hold.handle_ = std::move(opened);
    return hold;
}

}  // namespace platform
