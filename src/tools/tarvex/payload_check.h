// Whether the system a package is for can start its payload: the launcher
// starts the payload as a program, so a package whose payload the system
// cannot run is useless, whatever `verify` says of its bytes.
#pragma once

#include <string>

#include "tools/tarvex/launcher_lookup.h"

namespace tarvex {

// Empty when `system` can start the file at `path` as a program; else what
// the file is and what the system needs, as one sentence without the path;
// for a program of the other system, ending with the option that packs it
// for that system, told by how the system was chosen.
enum class SystemChoice {
    ByDefault,  // this system's: "add --for windows"
    ByFor,      // --for: "use --for windows"
    ByStub,     // --stub's launcher: "name a windows launcher with --stub"
};
std::string WhyPayloadCannotStart(const std::string& path, TargetSystem system, SystemChoice choice);

// True for what a system starts as a program: an ELF or PE executable, or a
// script that begins with "#!".
bool LooksLikeProgram(const std::string& path);

}  // namespace tarvex
