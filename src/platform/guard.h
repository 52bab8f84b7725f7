// The single-launcher guard: a system-wide name held until the process ends.
#pragma once

#include <string>

namespace platform {

enum class GuardState {
    Created,        // this process now holds the name
    AlreadyExists,  // another process holds it (ERROR_ALREADY_EXISTS)
    Unavailable,    // no guard could be made, and the run must not go on
                    // without one (POSIX: two launchers could stage into
                    // each other's installer); the last-error code says why
    Unguarded,      // no guard could be made (Windows: the name is held by
                    // another kind of object); the run goes on unguarded,
                    // as the files it stages, created new and held without
                    // sharing, keep two launchers apart all the same
};

// CreateEventA(no security, auto-reset, signalled, name) on Windows; an
// exclusive flock on a lock file named after `name` on POSIX. The guard is
// never released explicitly: the system drops it when the process ends.
GuardState AcquireSingleInstanceGuard(const std::string& name);

}  // namespace platform
