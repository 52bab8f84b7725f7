// The thread's last-error code: the value the failure report describes.
// Every failing platform operation records its system error here (GetLastError
// on Windows, errno on POSIX); nothing else writes it.
#pragma once

#include <cstdint>

namespace platform {

std::uint32_t GetLastErrorCode();
void SetLastErrorCode(std::uint32_t code);

}  // namespace platform
