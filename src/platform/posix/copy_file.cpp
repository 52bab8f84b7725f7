#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "platform/posix/errno_record.h"

namespace platform {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { if (fd_ >= 0) ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool CopyWithReadWrite(int from, int to) {
    std::vector<char> buffer(1 << 20);
    while (true) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = ENOSPC;
                return false;
            }
            done += w;
        }
    }
}

// Empties the locked destination. One that is already empty is left alone:
// ext4 flushes a file truncated to 0 bytes when it is closed, which would
// cost every fresh copy a disk write.
bool TruncateToEmpty(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return false;
    return status.st_size == 0 || ::ftruncate(fd, 0) == 0;
}

// The kernel's own copy; falls back to read/write where it is not supported.
bool CopyContents(int from, int to) {
    while (true) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
            errno == EBADF) {
            return CopyWithReadWrite(from, to);
        }
        return false;
    }
}

}  // namespace

// CopyFileA(source, destination, FALSE): the destination is replaced, takes
// the owner's permission bits of the source (every copy the launcher makes is
// private to the user, whatever the source allows others), and a copy onto
// the source itself fails.
bool CopyFileOver(const std::string& source, const std::string& destination) {
    Descriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat fromStatus {};
    if (from.get() < 0 || ::fstat(from.get(), &fromStatus) != 0) {
        RecordErrno();
        return false;
    }
    if (!S_ISREG(fromStatus.st_mode)) {
        RecordError(EINVAL);
        return false;
    }
    if (::flock(from.get(), LOCK_SH | LOCK_NB) != 0) {
        RecordErrno();
        return false;
    }
    const mode_t mode = fromStatus.st_mode & S_IRWXU;
    Descriptor to(::open(destination.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode | S_IRUSR | S_IWUSR));
    struct stat toStatus {};
    if (to.get() < 0 || ::fstat(to.get(), &toStatus) != 0) {
        RecordErrno();
        return false;
    }
    if (toStatus.st_dev == fromStatus.st_dev && toStatus.st_ino == fromStatus.st_ino) {
        RecordError(EBUSY);  // as Windows refuses to copy a file onto itself
        return false;
    }
    if (::flock(to.get(), LOCK_EX | LOCK_NB) != 0 || !TruncateToEmpty(to.get()) ||
        !CopyContents(from.get(), to.get()) || ::fchmod(to.get(), mode) != 0) {
        RecordErrno();
        ::unlink(destination.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
