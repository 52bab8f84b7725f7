// Starting the staged installer and waiting until it has ended.
#pragma once

#include <cstdint>
#include <string>

#include "actions/stage_payload.h"
#include "platform/result.h"

namespace actions {

// The installer's command line: its path in double quotes, a blank, then the
// argument line as it stands.
std::string FormatSetupCommandLine(const std::string& setupPath,
                                   const std::string& params);

// Starts the staged installer, once it is checked to be the file staging
// wrote (StagedInstallerIsTheOneWritten), and waits until it has ended, its
// exit code then in `installerExitCode`. Its hold is released as soon as the
// start has returned, not after the wait. The failure, with the system's
// code of its cause, when the file is not the one written (nothing is then
// started or deleted) or the start failed.
platform::Status RunSetupAndWait(StagedInstaller& installer, const std::string& params,
                                 std::uint32_t& installerExitCode);

}  // namespace actions
