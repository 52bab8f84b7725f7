#include "platform/temporary_file.h"

#include "platform/fault_injection.h"

#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/linux/errno_record.h"

namespace platform {

unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }

// The kernel's generator; should it be unavailable, the clock's nanoseconds
// (the counter and the process id keep the name unique all the same).
unsigned long long RandomBits() {
    unsigned long long bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) {
        return bits;
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_nsec) ^
           (static_cast<unsigned long long>(now.tv_sec) << 30);
}

bool ReplaceFilePath(const std::string& from, const std::string& to) {
    if (PlannedFault(FaultPoint::MoveFilePath, to)) return false;
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    RecordErrno();
    return false;
}

}  // namespace platform
