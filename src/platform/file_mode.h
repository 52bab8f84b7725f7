// The permission bits a tool gives a file it has written for others to use.
#pragma once

#include <string>

#include "platform/result.h"

namespace platform {

// POSIX: 0755 (`executable`) or 0644, less the bits the umask removes, as a
// new file would get them. Windows: nothing (no such bits). False, with the
// cause in the last-error code, when they cannot be set.
bool SetUsualFileMode(const std::string& path, bool executable);

// The same, with the failure ("set mode", `path`, the call's code).
Status GiveUsualFileMode(const std::string& path, bool executable);

}  // namespace platform
