// The OS-neutral side of holding a written file: the backend takes the hold
// (TakeHoldFromWriter); the failure names the file that was written.
#include "platform/own_image.h"

#include "platform/last_error.h"

namespace platform {

Result<FileHold> HoldWrittenFile(File& written) {
    const std::string path = written.Path();
    FileHold hold;
    if (!TakeHoldFromWriter(written, hold)) return Failure{FailureKind::Open, path, GetLastErrorCode()};
    return hold;
}

bool OwnImageAccepted(bool headersMatch, MappedFileAnswer answer) {
    return headersMatch && answer == MappedFileAnswer::Same;
}

}  // namespace platform
