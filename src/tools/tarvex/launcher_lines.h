// What `tarvex inspect` adds to the package reader's findings: the system
// the package is for (its stub's kind) and the launcher's version (its mark).
#pragma once

#include <string>

#include "inspect/package_inspection.h"
#include "tools/tarvex/launcher_identity.h"

namespace tarvex {

// The inspection's text with "system" and "launcher" lines before its
// "result" line, and its JSON object with "system" and "launcher_version".
std::string WithLauncherLines(const std::string& text, const LauncherIdentity& launcher, bool known);
std::string WithLauncherFields(const std::string& json, const LauncherIdentity& launcher, bool known);

}  // namespace tarvex
