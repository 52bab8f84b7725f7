#include "platform/guard.h"

#include <windows.h>

namespace platform {

// The event handle is deliberately never closed: the system drops the name
// when the process ends, also when it is killed.
GuardState AcquireSingleInstanceGuard(const std::string& name) {
    const HANDLE event = ::CreateEventA(nullptr, FALSE, TRUE, name.c_str());
    // A name taken by another kind of object (a mutex, a section) gives no
    // event, ERROR_INVALID_HANDLE: the run goes on without the guard.
    if (event == nullptr) return GuardState::Unguarded;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(event);
        ::SetLastError(ERROR_ALREADY_EXISTS);
        return GuardState::AlreadyExists;
    }
    return GuardState::Created;
}

}  // namespace platform
