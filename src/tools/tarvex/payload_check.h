// Whether the system a package is for can start its payload: the launcher
// starts the payload as a program, so a package whose payload the system
// cannot run is useless, whatever `verify` says of its bytes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

#include "tools/tarvex/launcher_lookup.h"

namespace tarvex {

// Empty when `system` can start the `size` bytes at `offset` in the open
// `package` (a payload, or a whole file from 0) as a program; else what they
// are and what the system needs, as one sentence without the path. `name`
// (the record's name, or the file's) tells a batch file by its extension.
std::string WhyPayloadCannotStart(platform::File& package, std::uint64_t offset, std::uint64_t size,
                                  const std::string& name, TargetSystem system);

// True for what a system starts as a program: an ELF or PE executable, or a
// script that begins with "#!".
bool LooksLikeProgram(const std::string& path);

}  // namespace tarvex
