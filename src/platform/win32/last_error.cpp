/*
 * Passes the thread's last-error value both ways for shared code and gives it the Windows codes
 * for the errors it names.
 */
#include "platform/last_error.h"

#include <windows.h>

namespace platform {

std::uint32_t GetLastErrorCode() { return ::GetLastError(); }
void SetLastErrorCode(std::uint32_t code) { ::SetLastError(code); }

const KnownErrorCodes kKnownErrorCodes{ERROR_FILE_INVALID, ERROR_NOT_ENOUGH_MEMORY, ERROR_DIRECTORY,
                                       ERROR_INVALID_PARAMETER, ERROR_ALREADY_EXISTS};

}  // namespace platform
