// The thread's last-error code: the value the failure report describes.
// Every failing platform operation records its system error here (GetLastError
// on Windows, errno on POSIX); nothing else writes it.
#pragma once

#include <cstdint>

namespace platform {

std::uint32_t GetLastErrorCode();
void SetLastErrorCode(std::uint32_t code);

// The code for "the file was changed by someone else after it was written"
// (Windows: ERROR_FILE_INVALID; POSIX: ESTALE).
std::uint32_t FileChangedErrorCode();

}  // namespace platform
