// Whether a file's image is a launcher of this project, for which system,
// and which version: told by the mark every launcher carries since 1.0.0
// (never by the package record's marker).
#pragma once

#include <cstdint>
#include <string>

#include "tools/tarvex/launcher_lookup.h"

namespace tarvex {

struct LauncherIdentity {
    package::executable::Identity image;  // what the stub's image is: its format and machine
    bool marked = false;   // carries the launcher mark
    std::string version;   // from the mark; empty without one
};

// Examines the first `imageLength` bytes of the open file (the stub's own
// image: for a package, the bytes before its payload); a failed read throws.
LauncherIdentity IdentifyLauncher(platform::File& file, std::uint64_t imageLength);

// The name of the system whose launchers have the image's format
// ("windows" for a PE image, "linux" for an ELF one), else "unknown".
const char* SystemOfImage(const package::executable::Identity& image);

}  // namespace tarvex
