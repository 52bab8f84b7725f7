/*
 * Keeps a last-error code per thread and names the errno values that stand for the portable
 * failure kinds.
 */
#include "platform/last_error.h"

#include <cerrno>

namespace platform {
namespace {
// Thread-local, so one thread's failure never overwrites another thread's code.
thread_local std::uint32_t lastErrorCode = 0;
}

std::uint32_t GetLastErrorCode() { return lastErrorCode; }
void SetLastErrorCode(std::uint32_t code) { lastErrorCode = code; }
std::uint32_t FileChangedErrorCode() { return ESTALE; }
std::uint32_t OutOfMemoryErrorCode() { return ENOMEM; }
std::uint32_t IsFolderErrorCode() { return EISDIR; }
std::uint32_t NotPlainFileErrorCode() { return EINVAL; }
std::uint32_t AlreadyExistsErrorCode() { return EEXIST; }

}  // namespace platform
