/*
 * Turns IsTrustedFolder's yes or no into a Status whose failure names the offending folder.
 */
#include "platform/folder_trust.h"

namespace platform {

Status CheckTrustedFolder(const std::string& folder) {
    std::string offending;
    if (IsTrustedFolder(folder, offending)) return Done{};
    return Failure{FailureKind::Open, offending, GetLastErrorCode()};
}

}  // namespace platform
