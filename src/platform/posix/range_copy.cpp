#include "platform/posix/range_copy.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <mutex>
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
                  const CopyObserver& observe, const CopyProgress& progress) {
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
// the calling thread: each piece of the source is mapped read-only where it
// lies in the page cache, and each block of it is shown to the observer and
// then written from the same mapping while it is still in the CPU's cache.
// The source is read from memory once, as by the kernel's copy, so the hash
// adds only its own work on cached bytes (measured: a few percent of the
// copy's CPU time, against about 40% for a helper thread that hashed the
// same pages beside the kernel copy, and less wall time in every run on a
// shared machine, with or without another process keeping the second core
// busy). No thread is started, none that could fail to start (a
// process limit reached). The pieces stay small, as they count to the
// process's resident memory.
constexpr std::uint64_t kMapPiece = std::uint64_t{2} << 20;
constexpr std::size_t kObservedBlock = std::size_t{256} << 10;

// A file cut short by another program while it is mapped raises SIGBUS on
// the thread that reads the lost page: that thread jumps back and reports
// EIO instead of the process dying. Any other SIGBUS is left to the action
// that was there before.
thread_local sigjmp_buf* tMappedReadJump = nullptr;
struct sigaction gEarlierBusAction {};

void OnBusError(int signal, siginfo_t* info, void* context) {
    if (tMappedReadJump != nullptr) siglongjmp(*tMappedReadJump, 1);
    ::sigaction(SIGBUS, &gEarlierBusAction, nullptr);
    (void)signal;
    (void)info;
    (void)context;  // returning re-runs the faulting access under the earlier action
}

void CatchBusErrors() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &gEarlierBusAction);
    });
}

// Shows and writes one mapped piece block by block, counting into
// `result` (a failed write sets its error). False when the source lost the
// pages meanwhile: a write from a lost page fails with EFAULT.
bool ShowAndWriteBlocks(const char* bytes, std::size_t size, int to, const CopyObserver& observe,
                        RangeCopy& result) {
    for (std::size_t done = 0; done < size;) {
        const std::size_t block = std::min(size - done, kObservedBlock);
        observe(bytes + done, block);
        if (const int error = WriteAll(to, bytes + done, block); error != 0) {
            if (error == EFAULT) return false;
            result.error = error;
            result.destinationFailed = true;
            return true;
        }
        done += block;
        result.copied += block;
    }
    return true;
}

// The same, with a SIGBUS while the observer reads a lost page caught.
bool CopyMappedPiece(const char* bytes, std::size_t size, int to, const CopyObserver& observe,
                     RangeCopy& result) {
    struct JumpReset {
        ~JumpReset() { tMappedReadJump = nullptr; }
    } reset;  // also when the observer throws
    sigjmp_buf jump;
    if (sigsetjmp(jump, 1) != 0) return false;
    tMappedReadJump = &jump;
    return ShowAndWriteBlocks(bytes, size, to, observe, result);
}

void CopyObserved(int from, int to, std::uint64_t count, RangeCopy& result,
                  const CopyObserver& observe, const CopyProgress& progress) {
    const off_t start = ::lseek(from, 0, SEEK_CUR);
    struct stat status {};
    if (start < 0 || ::fstat(from, &status) != 0 || !S_ISREG(status.st_mode)) {
        return CopyBuffered(from, to, count, result, observe, progress);
    }
    CatchBusErrors();
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t first = static_cast<std::uint64_t>(start);
    const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    const std::uint64_t end = first >= size ? first : first + std::min(count, size - first);
    for (std::uint64_t at = first; at < end && result.error == 0; at = first + result.copied) {
        const std::uint64_t base = at - at % page;
        const std::uint64_t piece = std::min(end - at, kMapPiece);
        const std::size_t mapped = static_cast<std::size_t>(at - base + piece);
        // Populated at once: one call maps the piece's cached pages instead
        // of a fault for every few of them.
        void* view = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED | MAP_POPULATE, from,
                            static_cast<off_t>(base));
        if (view == MAP_FAILED) {
            // A file system that cannot map the file: read the rest.
            if (::lseek(from, static_cast<off_t>(at), SEEK_SET) < 0) {
                result.error = errno;
                return;
            }
            return CopyBuffered(from, to, count, result, observe, progress);
        }
        ::madvise(view, mapped, MADV_SEQUENTIAL);
        const bool whole = CopyMappedPiece(static_cast<const char*>(view) + (at - base),
                                           static_cast<std::size_t>(piece), to, observe, result);
        ::munmap(view, mapped);
        if (!whole) {
            result.error = EIO;
            result.destinationFailed = false;
        } else if (result.error == 0) {
            Report(progress, result.copied);
        }
    }
    // The source's position moves past what was copied, as with the kernel
    // copy.
    if (::lseek(from, static_cast<off_t>(first + result.copied), SEEK_SET) < 0 && result.error == 0) {
        result.error = errno;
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
    if (observe) {
        CopyObserved(from, to, count, result, observe, progress);
    } else {
        CopyInKernel(from, to, count, result, progress);
    }
    return result;
}

}  // namespace platform
