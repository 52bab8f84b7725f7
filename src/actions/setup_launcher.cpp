/*
 * Builds the installer's command line and starts the staged installer. RunSetupAndWait first
 * checks the staged file, then passes StartProgramAndWait a callback that releases the hold.
 */
#include "actions/setup_launcher.h"

#include "platform/error_text.h"
#include "platform/process.h"

namespace actions {

std::string FormatSetupCommandLine(const std::string& setupPath, const std::string& params) {
    return FormatText("\"%s\" %s", setupPath.c_str(), params.c_str());
}

platform::Status RunSetupAndWait(StagedInstaller& installer, const std::string& params,
                                 std::uint32_t& installerExitCode) {
    if (const platform::Status same = StagedInstallerIsTheOneWritten(installer); !same) return same;
    // The lambda captures `installer` by reference, so the hold it releases is the caller's own.
    return platform::StartProgramAndWait(FormatSetupCommandLine(installer.path, params),
                                         [&] { installer.hold.Release(); }, installer.path, installerExitCode);
}

}  // namespace actions
