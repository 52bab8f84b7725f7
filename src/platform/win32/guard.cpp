#include "platform/guard.h"

#include <windows.h>

namespace platform {

// The event handle is deliberately never closed: the system drops the name
// when the process ends, also when it is killed.
GuardState AcquireSingleInstanceGuard(const std::string& name) {
    const HANDLE event = ::CreateEventA(nullptr, FALSE, TRUE, name.c_str());
    if (event == nullptr) return GuardState::Unavailable;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(event);
        ::SetLastError(ERROR_ALREADY_EXISTS);
        return GuardState::AlreadyExists;
    }
    return GuardState::Created;
}

}  // namespace platform
