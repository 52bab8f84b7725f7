// The launcher's own resources, as the package it is part of carries them.
#pragma once

#include <string>

namespace platform {

// The bytes of this program's version record (RT_VERSION 1); false when it
// has none. POSIX programs have no resources: always false there.
bool OwnVersionRecord(std::string& bytes);

}  // namespace platform
