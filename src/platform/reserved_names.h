// The file names Windows takes for devices, decided by one rule on every
// system: tarvex on Linux writes files that may reach Windows.
#pragma once

#include <string>

namespace platform {

// Whether Windows opens a device, not a file, for the file name `name` (no
// folder, UTF-8): CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9, LPT0-LPT9
// and COM or LPT with a superscript digit (¹ ² ³), in any letter case, with
// any extension, and with spaces before the extension or dots and spaces at
// the end (Windows drops those).
bool IsWindowsReservedName(const std::string& name);

}  // namespace platform
