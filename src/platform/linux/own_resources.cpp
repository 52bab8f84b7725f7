/*
 * No version record is available here; the call always reports false.
 */
#include "platform/own_resources.h"

namespace platform {

bool OwnVersionRecord(std::string&) { return false; }

}  // namespace platform
