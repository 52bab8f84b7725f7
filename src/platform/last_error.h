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

// The system's codes for causes that this program finds itself, so that a
// refusal reads like the system's own failure would.
std::uint32_t OutOfMemoryErrorCode();    // ENOMEM; ERROR_NOT_ENOUGH_MEMORY
std::uint32_t IsFolderErrorCode();       // EISDIR; ERROR_DIRECTORY
std::uint32_t NotPlainFileErrorCode();   // EINVAL; ERROR_INVALID_PARAMETER
std::uint32_t AlreadyExistsErrorCode();  // EEXIST; ERROR_ALREADY_EXISTS

// The backend's codes for the causes above, in the order they are listed.
struct KnownErrorCodes {
    std::uint32_t fileChanged;
    std::uint32_t outOfMemory;
    std::uint32_t isFolder;
    std::uint32_t notPlainFile;
    std::uint32_t alreadyExists;
};
extern const KnownErrorCodes kKnownErrorCodes;

}  // namespace platform
