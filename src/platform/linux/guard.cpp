#include "platform/guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/folder_trust.h"
#include "platform/folders.h"
#include "platform/linux/errno_record.h"

namespace platform {
namespace {

std::string LockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return runtime;
    std::string local;
    if (GetSpecialFolderPath(SpecialFolder::LocalAppData, local)) return local;
    return std::string();
}

}  // namespace

// The lock file's descriptor is deliberately never closed: the kernel drops
// the lock when the process ends, also when it is killed.
GuardState AcquireSingleInstanceGuard(const std::string& name) {
    const std::string folder = LockFolder();
    if (folder.empty()) return GuardState::Unavailable;
    // Root leaves another user's folder alone: a lock file of root's there
    // would lock that user's own launchers out.
    if (!MayCreateIn(folder)) return GuardState::Unavailable;
    const std::string path = folder + "/" + name + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        RecordErrno();
        return GuardState::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return GuardState::Created;
    const int error = errno;
    ::close(fd);
    RecordError(error);
    return error == EWOULDBLOCK ? GuardState::AlreadyExists : GuardState::Unavailable;
}

}  // namespace platform
