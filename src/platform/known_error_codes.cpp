// The OS-neutral side of the last-error codes: each cause's code is the
// backend's, looked up in its one table.
#include "platform/last_error.h"

namespace platform {

std::uint32_t FileChangedErrorCode() { return kKnownErrorCodes.fileChanged; }
std::uint32_t OutOfMemoryErrorCode() { return kKnownErrorCodes.outOfMemory; }
std::uint32_t IsFolderErrorCode() { return kKnownErrorCodes.isFolder; }
std::uint32_t NotPlainFileErrorCode() { return kKnownErrorCodes.notPlainFile; }
std::uint32_t AlreadyExistsErrorCode() { return kKnownErrorCodes.alreadyExists; }

}  // namespace platform
