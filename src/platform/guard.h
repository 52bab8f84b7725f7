// The single-launcher guard: a system-wide name held until the process ends.
#pragma once

#include <string>

namespace platform {

enum class GuardState {
    Created,        // this process now holds the name
    AlreadyExists,  // another process holds it (ERROR_ALREADY_EXISTS)
    Unavailable,    // no guard could be made; the run goes on unguarded
};

// CreateEventA(no security, auto-reset, signalled, name) on Windows; an
// exclusive flock on a lock file named after `name` on POSIX. The guard is
// never released explicitly: the system drops it when the process ends.
GuardState AcquireSingleInstanceGuard(const std::string& name);

}  // namespace platform
