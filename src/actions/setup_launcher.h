// Starting the staged installer and waiting until it has ended.
#pragma once

#include <cstdint>
#include <string>

#include "package/package_file.h"
#include "platform/files.h"

// The installer's command line: its path in double quotes, a blank, then the
// argument line as it stands.
std::string FormatSetupCommandLine(const std::string& setupPath,
                                   const std::string& params);

// True once the installer was started and has ended, its exit code then in
// `installerExitCode` when given; false when it could not be started. `stagedFileHold`, when given,
// is released as soon as the start has returned, not after the wait.
// With `written` as well, the held file must be the one staging wrote
// (HeldFileIsTheOneWritten); otherwise nothing is started (or deleted) and
// the result is false, as for a failed start.
bool RunSetupAndWait(std::string setupPath, std::string params,
                     platform::FileHold* stagedFileHold = nullptr,
                     const WrittenPayload* written = nullptr,
                     std::uint32_t* installerExitCode = nullptr);
