// Between the POSIX process start and the stop requests of interruption.h.
#pragma once

#include <sys/types.h>

namespace platform {

// Once the installer has started as `installer`, SIGTERM and SIGHUP sent to
// the launcher are passed on to it; only after LeaveStopRequestsToTheInstaller
// (before that, nothing changes: a program started without stop requests
// being caught).
void PassStopSignalsTo(pid_t installer);

}  // namespace platform
