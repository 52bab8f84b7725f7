// Payload staging: the installer carried in the launcher is copied out to
// the setup file path, clearing the way there first.
#pragma once

#include <string>

// `setupPath` may be replaced by a unique name when the fixed one stays
// blocked; the installer is then run from the replacement.
bool StagePayload(std::string& errorText, std::string& setupPath,
                  std::string launcherPath);
