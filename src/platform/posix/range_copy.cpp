#include "platform/posix/range_copy.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <mutex>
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

// Shows [start, start + count) of `from` to `observe`, up to the end of the
// file, without moving its position. The pages are mapped read-only and
// hashed where they lie in the page cache, so the observer costs no second
// copy of the bytes.
struct RangeReading {
    std::uint64_t seen = 0;
    int error = 0;
    std::exception_ptr thrown;
};

constexpr std::uint64_t kMapPiece = std::uint64_t{2} << 20;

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

// Shows one mapped piece; false when the file lost the pages meanwhile.
bool ObserveMapped(const char* bytes, std::size_t size, const CopyObserver& observe) {
    sigjmp_buf jump;
    if (sigsetjmp(jump, 1) != 0) {
        tMappedReadJump = nullptr;
        return false;
    }
    tMappedReadJump = &jump;
    observe(bytes, size);
    tMappedReadJump = nullptr;
    return true;
}

// Reads [at, end) with pread through one buffer and shows it.
void ReadRestForObserver(int from, std::uint64_t end, const CopyObserver& observe,
                         RangeReading& reading, std::uint64_t at) {
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kCopyBlockSize)));
    while (at < end) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, buffer.size()));
        const ssize_t n = ::pread(from, buffer.data(), want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reading.error = errno;
            return;
        }
        if (n == 0) return;
        observe(buffer.data(), static_cast<std::size_t>(n));
        at += static_cast<std::uint64_t>(n);
        reading.seen += static_cast<std::uint64_t>(n);
    }
}

void ReadForObserver(int from, std::uint64_t start, std::uint64_t count,
                     const CopyObserver& observe, RangeReading& reading) {
    try {
        const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        struct stat status {};
        if (::fstat(from, &status) != 0) {
            reading.error = errno;
            return;
        }
        const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
        const std::uint64_t end = start >= size ? start : start + std::min(count, size - start);
        for (std::uint64_t at = start; at < end;) {
            const std::uint64_t base = at - at % page;
            const std::uint64_t piece = std::min(end - at, kMapPiece);
            const std::size_t mapped = static_cast<std::size_t>(at - base + piece);
            // Populated at once: one call maps the piece's cached pages
            // instead of a fault for every few of them.
            void* view = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED | MAP_POPULATE, from,
                                static_cast<off_t>(base));
            if (view == MAP_FAILED) {
                // A file system that cannot map the file: read the rest.
                ReadRestForObserver(from, end, observe, reading, at);
                return;
            }
            ::madvise(view, mapped, MADV_SEQUENTIAL);
            const bool whole = ObserveMapped(static_cast<const char*>(view) + (at - base),
                                             static_cast<std::size_t>(piece), observe);
            ::munmap(view, mapped);
            if (!whole) {
                reading.error = EIO;
                return;
            }
            at += piece;
            reading.seen += piece;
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
    CatchBusErrors();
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
