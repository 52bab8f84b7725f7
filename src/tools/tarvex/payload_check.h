// Whether the system a package is for can start its payload: the launcher
// starts the payload as a program, so a package whose payload the system
// cannot run is useless, whatever `verify` says of its bytes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

#include "tools/tarvex/launcher_lookup.h"

namespace tarvex {

// Empty when `system` can start the file at `path` as a program; else what
// the file is and what the system needs, as one sentence without the path.
std::string WhyPayloadCannotStart(const std::string& path, TargetSystem system);

// The same for a payload inside a package: the `size` bytes at `offset` in
// the open `package`, named `name` in its record.
std::string WhyPayloadCannotStart(platform::File& package, std::uint64_t offset, std::uint64_t size,
                                  const std::string& name, TargetSystem system);

// True for what a system starts as a program: an ELF or PE executable, or a
// script that begins with "#!".
bool LooksLikeProgram(const std::string& path);

}  // namespace tarvex
