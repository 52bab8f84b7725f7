#include "platform/linux/range_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Writes all `size` bytes; 0, or the errno of the write that failed.
int WriteAll(int to, const char* bytes, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t w = ::write(to, bytes + done, size - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return ENOSPC;
        done += static_cast<std::size_t>(w);
    }
    return 0;
}

// Continues `result` with read and write through one buffer, showing each
// block read to `observe` (when there is one) before it is written.
void CopyBuffered(int from, int to, std::uint64_t count, RangeCopy& result,
                  const CopyObserver& observe, const CopyProgress& progress,
                  std::size_t block = kCopyBlockSize) {
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(count - result.copied, block)));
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
        if (observe) observe(buffer.data(), static_cast<std::size_t>(n));
        if (const int error = WriteAll(to, buffer.data(), static_cast<std::size_t>(n)); error != 0) {
            result.error = error;
            result.destinationFailed = true;
            return;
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
        if (KernelCopyUnsupported(errno)) return CopyBuffered(from, to, count, result, {}, progress);
        result.error = errno;
        result.destinationFailed = DestinationError(errno);
        return;
    }
}

// A copy that an observer watches moves the bytes through this process, on
// the calling thread, in blocks small enough to stay in the CPU's cache:
// each block is read, shown to the observer and written from the same
// buffer, so the observer sees exactly the bytes written. No thread is
// started (none that could fail to start, a process limit reached), and
// the source's pages are never mapped. Measured on the virtual machines
// the programs are built and tested on (bench/README.md): touching each
// 4 KiB page of a fresh mapping cost about ten times the hash; a helper
// thread that read ahead cost more system time than it saved; blocks of
// 256 KiB were cheaper than smaller ones (more calls) and larger ones (out
// of the cache).
void CopyObserved(int from, int to, std::uint64_t count, RangeCopy& result,
                  const CopyObserver& observe, const CopyProgress& progress) {
    CopyBuffered(from, to, count, result, observe, progress, kDigestBlockSize);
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
    if (observe) {
        CopyObserved(from, to, count, result, observe, progress);
    } else {
        CopyInKernel(from, to, count, result, progress);
    }
    return result;
}

}  // namespace platform
