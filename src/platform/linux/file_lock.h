// The advisory lock every descriptor of the launcher's files takes: shared
// for reading, exclusive for writing, so a writer is kept out while a file is
// read and two readers never turn each other away.
#pragma once

namespace platform {

enum class LockKind { Shared, Exclusive };

// Locks `fd` without waiting. True when the lock is held, and also where the
// file system keeps no locks (ENOLCK, EOPNOTSUPP: some network file systems):
// the file is then used without one. False, with errno recorded as the
// last-error code, when another descriptor holds a conflicting lock
// (EWOULDBLOCK) or the call failed for any other reason (EBADF ...).
bool LockDescriptor(int fd, LockKind kind);

}  // namespace platform
