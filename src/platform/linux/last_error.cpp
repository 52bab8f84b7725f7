/*
 * Keeps a per-thread last error code for the platform layer, holding errno values on this
 * platform.
 */
#include "platform/last_error.h"

#include <cerrno>

namespace platform {
namespace {
thread_local std::uint32_t lastErrorCode = 0;
}

std::uint32_t GetLastErrorCode() { return lastErrorCode; }
void SetLastErrorCode(std::uint32_t code) { lastErrorCode = code; }

const KnownErrorCodes kKnownErrorCodes{ESTALE, ENOMEM, EISDIR, EINVAL, EEXIST};

}  // namespace platform
