/*
 * Implements File and the path helpers over POSIX descriptors, with the descriptor kept as an
 * integer handle. Each open takes a non-blocking exclusive flock, so a second holder fails at
 * once. Failures are recorded as errno codes: the path helpers return false, and the reading and
 * writing members throw FileError.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/errno_record.h"

namespace platform {
namespace {

int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

[[noreturn]] void ThrowFileError(int error, const char* what) {
    RecordError(error);
    throw FileError(what);
}

// Files are opened without sharing: an exclusive lock that another launcher
// holding the file makes fail at once.
bool LockExclusively(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    RecordErrno();
    return false;
}

}  // namespace

File::~File() { Close(); }

bool File::Open(const std::string& path, Mode mode) {
    Close();
    // ReadExisting opens read-only; other modes open for writing, creating a missing file as 0600
    // less the umask.
    const int flags = mode == Mode::ReadExisting ? O_RDONLY : (O_WRONLY | O_CREAT);
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) {
        RecordErrno();
        return false;
    }
    // Truncate only once the file is ours, never under another holder.
    if (!LockExclusively(fd) || (mode == Mode::WriteTruncate && ::ftruncate(fd, 0) != 0)) {
        // Saved first, because close may change errno before it is recorded.
        const int error = errno;
        ::close(fd);
        RecordError(error);
        return false;
    }
    handle_ = fd;
    return true;
}

void File::Close() noexcept {
    if (handle_ >= 0) ::close(Descriptor(handle_));
    handle_ = -1;
}

bool File::IsOpen() const { return handle_ >= 0; }

std::uint64_t File::Length() {
    struct stat status {};
    if (::fstat(Descriptor(handle_), &status) != 0) ThrowFileError(errno, "length");
    return static_cast<std::uint64_t>(status.st_size);
}

std::uint64_t File::Position() {
    const off_t position = ::lseek(Descriptor(handle_), 0, SEEK_CUR);
    if (position < 0) ThrowFileError(errno, "position");
    return static_cast<std::uint64_t>(position);
}

void File::Seek(std::uint64_t offset) {
    // Offsets that do not fit a signed off_t fail as EINVAL instead of turning negative.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) ThrowFileError(EINVAL, "seek");
    if (::lseek(Descriptor(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) {
        ThrowFileError(errno, "seek");
    }
}

void File::SeekToEnd() {
    if (::lseek(Descriptor(handle_), 0, SEEK_END) < 0) ThrowFileError(errno, "seek");
}

// Loops until count bytes or end of file, so a short result means the end: 10 bytes left with
// count 16 returns 10.
std::size_t File::Read(void* buffer, std::size_t count) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(Descriptor(handle_), bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowFileError(errno, "read");
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void File::Write(const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(Descriptor(handle_), bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowFileError(errno, "write");
        }
        // A write that makes no progress counts as a full disk, so the loop cannot spin.
        if (n == 0) ThrowFileError(ENOSPC, "write");
        done += static_cast<std::size_t>(n);
    }
}

// Copies every permission bit of path, set-id and sticky included; a stat or fchmod failure is
// ignored.
void File::CopyPermissionsFrom(const std::string& path) noexcept {
    struct stat status {};
    if (handle_ >= 0 && ::stat(path.c_str(), &status) == 0) {
        ::fchmod(Descriptor(handle_), status.st_mode & 07777);
    }
}

// access follows links, so a dangling link counts as absent.
bool PathExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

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
    if (::unlink(path.c_str()) != 0) {
        RecordErrno();
        return false;
    }
    return true;
}

// MoveFileA never replaces an existing file.
bool MoveFilePath(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE refuses an existing target; only when the kernel or file system lacks it
    // (EINVAL, ENOSYS) does it fall back to link then unlink, and link also refuses an existing
    // target.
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

// No deletion can be scheduled for a restart here, so nothing is done.
void DeleteAtNextRestart(const std::string&) {}

// Adds owner read, write and execute to the existing bits; a path that cannot be stat'ed is passed
// over.
void MakeExecutableByOwner(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) ::chmod(path.c_str(), (status.st_mode & 07777) | S_IRWXU);
}

}  // namespace platform
