// Records errno as the thread's last-error code, the POSIX stand-in for
// the value a failing Windows call leaves for GetLastError.
#pragma once

#include <cerrno>

#include "platform/last_error.h"

namespace platform {

inline void RecordErrno() { SetLastErrorCode(static_cast<std::uint32_t>(errno)); }
inline void RecordError(int error) { SetLastErrorCode(static_cast<std::uint32_t>(error)); }

}  // namespace platform
