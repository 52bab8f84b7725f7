// Which launcher a pack puts in front of the payload, by the table of
// target systems (package/executable_format.h).
#pragma once

#include <string>
#include <vector>

#include "package/executable_format.h"

namespace tarvex {

using package::executable::TargetSystem;

// "windows" or "linux" in any letter case; false for anything else.
bool ReadTargetSystem(const std::string& text, TargetSystem& system);
const char* TargetSystemName(TargetSystem system);
TargetSystem ThisSystem();

// Where the launcher for `system` may be, best first: beside this program
// (a build folder, the Windows zip), the installed copy
// (../lib/tarvexsetup/), and the other preset's build folder.
std::vector<std::string> LauncherCandidates(const std::string& ownPath, TargetSystem system);

}  // namespace tarvex
