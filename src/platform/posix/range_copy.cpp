#include "platform/posix/range_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Large enough that the calls cost nothing, small enough that progress is
// reported several times a second.
constexpr std::uint64_t kKernelPiece = std::uint64_t{64} << 20;

// Where copy_file_range does not apply (another file system, a special
// file, a descriptor it refuses): the buffered copy does the same.
bool KernelCopyUnsupported(int error) {
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP ||
           error == EBADF;
}

bool DestinationError(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

void Report(const CopyProgress& progress, std::uint64_t copied) {
    if (progress) progress(copied);
}

// Continues `result` with read and write through one buffer.
void CopyBuffered(int from, int to, std::uint64_t count, RangeCopy& result,
                  const CopyProgress& progress) {
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(count - result.copied, kCopyBlockSize)));
    while (result.copied < count) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - result.copied, buffer.size()));
        const ssize_t n = ::read(from, buffer.data(), want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.error = errno;
            return;
        }
        if (n == 0) return;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                result.error = w == 0 ? ENOSPC : errno;
                result.destinationFailed = true;
                return;
            }
            done += w;
        }
        result.copied += static_cast<std::uint64_t>(n);
        Report(progress, result.copied);
    }
}

void CopyInKernel(int from, int to, std::uint64_t count, RangeCopy& result,
                  const CopyProgress& progress) {
    while (result.copied < count) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min(count - result.copied, kKernelPiece));
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, piece, 0);
        if (n > 0) {
            result.copied += static_cast<std::uint64_t>(n);
            Report(progress, result.copied);
            continue;
        }
        if (n == 0) return;
        if (errno == EINTR) continue;
        if (KernelCopyUnsupported(errno)) return CopyBuffered(from, to, count, result, progress);
        result.error = errno;
        result.destinationFailed = DestinationError(errno);
        return;
    }
}

// Reads [start, start + count) of `from` without moving its position and
// shows it to `observe`, up to the end of the file.
struct RangeReading {
    std::uint64_t seen = 0;
    int error = 0;
    std::exception_ptr thrown;
};

void ReadForObserver(int from, std::uint64_t start, std::uint64_t count,
                     const CopyObserver& observe, RangeReading& reading) {
    try {
        std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(count, kCopyBlockSize)));
        while (reading.seen < count) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(count - reading.seen, buffer.size()));
            const ssize_t n = ::pread(from, buffer.data(), want, static_cast<off_t>(start + reading.seen));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                reading.error = errno;
                return;
            }
            if (n == 0) return;
            observe(buffer.data(), static_cast<std::size_t>(n));
            reading.seen += static_cast<std::uint64_t>(n);
        }
    } catch (...) {
        reading.thrown = std::current_exception();
    }
}

}  // namespace

bool TruncateToEmpty(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return false;
    return status.st_size == 0 || ::ftruncate(fd, 0) == 0;
}

RangeCopy CopyBetweenDescriptors(int from, int to, std::uint64_t count,
                                 const CopyObserver& observe, const CopyProgress& progress) {
    RangeCopy result;
    if (!observe) {
        CopyInKernel(from, to, count, result, progress);
        return result;
    }
    const off_t start = ::lseek(from, 0, SEEK_CUR);
    if (start < 0) {
        result.error = errno;
        return result;
    }
    RangeReading reading;
    std::thread reader(ReadForObserver, from, static_cast<std::uint64_t>(start), count,
                       std::cref(observe), std::ref(reading));
    try {
        CopyInKernel(from, to, count, result, progress);
    } catch (...) {
        reader.join();  // a progress routine that throws must not leave the thread running
        throw;
    }
    reader.join();
    if (reading.thrown) std::rethrow_exception(reading.thrown);
    if (result.error == 0 && reading.error != 0) {
        result.error = reading.error;
        result.destinationFailed = false;
    }
    // A source that changed length under the copy: only what both saw counts.
    result.copied = std::min(result.copied, reading.seen);
    return result;
}

}  // namespace platform
