/*
 * Two paths name one file when both identities can be read and they are equal.
 */
#include "platform/file_identity.h"

namespace platform {

bool SameFile(const std::string& a, const std::string& b) {
    FileIdentity first;
    FileIdentity second;
    return GetFileIdentity(a, first) && GetFileIdentity(b, second) && first == second;
}

}  // namespace platform
