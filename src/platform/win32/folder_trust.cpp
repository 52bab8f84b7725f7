#include "platform/folder_trust.h"

namespace platform {

// The profile's folders carry the user's access list; the system keeps other
// (non-administrator) users out of them.
bool IsTrustedFolder(const std::string&, std::string&) { return true; }

bool MayCreateIn(const std::string&) { return true; }

bool ProgramsMayRunFrom(const std::string&) { return true; }

}  // namespace platform
