// The tarvex commands. Each takes the words after its name and returns the
// process's exit code (tool_output.h).
#pragma once

#include <string>
#include <vector>

namespace tarvex {

int PackCommand(const std::vector<std::string>& args);
int InspectCommand(const std::vector<std::string>& args);
int VerifyCommand(const std::vector<std::string>& args);
int ExtractCommand(const std::vector<std::string>& args);

// A new, empty file beside `target` (same folder, so that it can be moved
// over the target in one step), created exclusively under a fresh name.
// False when none could be made; the last-error code tells why.
bool CreateFileBeside(const std::string& target, bool executable, std::string& path);

}  // namespace tarvex
