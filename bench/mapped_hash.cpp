// Hashes a whole file the way the reader's copy hashes a payload, and
// nothing else, for bench/run to time beside xxhsum:
//   tarvex_mapped_hash FILE
// The file is mapped read-only 2 MiB at a time, each piece populated at once,
// and its page-cache pages fed to the payload digest (XXH3-128, on the
// widest vector unit the CPU has), which is printed.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "package/payload_digest.h"

namespace {

constexpr std::uint64_t kMapPiece = std::uint64_t{2} << 20;  // as the reader maps

bool HashMapped(int fd, std::uint64_t size, PayloadDigest& digest) {
    for (std::uint64_t at = 0; at < size; at += kMapPiece) {
        const std::size_t piece = static_cast<std::size_t>(std::min(size - at, kMapPiece));
        void* view = ::mmap(nullptr, piece, PROT_READ, MAP_SHARED | MAP_POPULATE, fd,
                            static_cast<off_t>(at));
        if (view == MAP_FAILED) return false;
        ::madvise(view, piece, MADV_SEQUENTIAL);
        digest.Update(view, piece);
        ::munmap(view, piece);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarvex_mapped_hash FILE\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    PayloadDigest digest;
    if (!HashMapped(fd, static_cast<std::uint64_t>(status.st_size), digest)) {
        std::perror(argv[1]);
        return 1;
    }
    ::close(fd);
    std::printf("%s\n", digest.Text().c_str());
    return 0;
}
