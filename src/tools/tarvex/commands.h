// The tarvex commands. Each takes the words after its name and returns the
// process's exit code (tool_output.h).
#pragma once

#include <string>
#include <vector>

#include "platform/temporary_file.h"

namespace tarvex {

int PackCommand(const std::vector<std::string>& args);
int InspectCommand(const std::vector<std::string>& args);
int VerifyCommand(const std::vector<std::string>& args);
int ExtractCommand(const std::vector<std::string>& args);

// A new, empty file in the folder of `destination`, so that it can take the
// destination's place in one step, open for writing and removed if the run
// is interrupted. False when none could be made; the last-error code tells
// why.
platform::Status CreateFileBeside(const std::string& destination, platform::TemporaryFile& file);

}  // namespace tarvex
