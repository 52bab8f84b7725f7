// The one copy loop of the POSIX backend: the kernel's copy_file_range
// where it applies, else read and write through one buffer; an observer
// (a digest) is fed on a second thread that reads the same range.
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
// advancing both, until the count or the source's end. With `observe`, the
// same range is read once more (from the page cache) and shown to it while
// the kernel copies; `copied` is then what both saw.
// Empties a locked file. One that is already empty is left alone: ext4
// flushes a file truncated to 0 bytes when it is closed, which would cost
// every fresh copy a disk write. False with errno set when it fails.
bool TruncateToEmpty(int fd);

RangeCopy CopyBetweenDescriptors(int from, int to, std::uint64_t count,
                                 const CopyObserver& observe, const CopyProgress& progress);

}  // namespace platform
