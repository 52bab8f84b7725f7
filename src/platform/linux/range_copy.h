// The one copy loop of the Linux backend: the kernel's copy_file_range
// where it applies, else read and write through one buffer; with an
// observer (a digest), each block is read into a small buffer, shown to the
// observer and written from it, all on the calling thread.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace platform {

struct RangeCopy {
    std::uint64_t copied = 0;   // bytes copied (and seen by the observer)
    int error = 0;              // errno of the call that failed, else 0
    bool destinationFailed = false;  // whether that call was the write side
};

// Copies up to `count` bytes from `from`'s position to `to`'s position,
// advancing both, until the count or the source's end. With `observe`, each
// block is shown to it before it is written; `copied` is what both saw.
RangeCopy CopyBetweenDescriptors(int from, int to, std::uint64_t count,
                                 const CopyObserver& observe, const CopyProgress& progress);

// Empties a locked file. One that is already empty is left alone: ext4
// flushes a file truncated to 0 bytes when it is closed, which would cost
// every fresh copy a disk write. False with errno set when it fails.
bool TruncateToEmpty(int fd);

}  // namespace platform
