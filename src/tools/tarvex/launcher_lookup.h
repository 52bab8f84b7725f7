// Which launcher a pack puts in front of the payload, and what kind of
// executable a file is.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

namespace tarvex {

enum class TargetSystem { Windows, Linux };

// "windows" or "linux" in any letter case; false for anything else.
bool ReadTargetSystem(const std::string& text, TargetSystem& system);
const char* TargetSystemName(TargetSystem system);
TargetSystem ThisSystem();

// Where the launcher for `system` may be, best first: beside this program
// (a build folder, the Windows zip), the installed copy
// (../lib/tarvexsetup/), and the other preset's build folder.
std::vector<std::string> LauncherCandidates(const std::string& ownPath, TargetSystem system);

enum class ExecutableKind { Pe, Elf, Neither, Unreadable };

// From the open file's first bytes, read from its start: a PE image ("MZ"
// and a "PE\0\0" header where the DOS header points) or an ELF file; a
// failed read throws.
ExecutableKind KindOfExecutable(platform::File& file);

}  // namespace tarvex
