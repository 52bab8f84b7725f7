#include "platform/last_error.h"

#include <windows.h>

namespace platform {

std::uint32_t GetLastErrorCode() { return ::GetLastError(); }
void SetLastErrorCode(std::uint32_t code) { ::SetLastError(code); }
std::uint32_t FileChangedErrorCode() { return ERROR_FILE_INVALID; }
std::uint32_t OutOfMemoryErrorCode() { return ERROR_NOT_ENOUGH_MEMORY; }
std::uint32_t IsFolderErrorCode() { return ERROR_DIRECTORY; }
std::uint32_t NotPlainFileErrorCode() { return ERROR_INVALID_PARAMETER; }
std::uint32_t AlreadyExistsErrorCode() { return ERROR_ALREADY_EXISTS; }

}  // namespace platform
