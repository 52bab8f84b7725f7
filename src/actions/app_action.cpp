#include "actions/app_action.h"

#include <optional>

#include "actions/pack_action.h"
#include "actions/setup_launcher.h"
#include "actions/setup_params.h"
#include "actions/stage_payload.h"
#include "platform/error_text.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/guard.h"
#include "platform/interruption.h"
#include "platform/own_image.h"
#include "package/package_messages.h"
#include "platform/invocation.h"
#include "platform/path_rules.h"
#include "platform/process_exit.h"

namespace actions {

namespace {

constexpr unsigned kPauseBeforePackingMs = 1000;

bool RunPackRoad(ErrorText& errorText, const LaunchRequest& request) {
    platform::SleepMilliseconds(kPauseBeforePackingMs);
    platform::WriteStandardOutput("Compress file .............\r\n");
    PackageOptions options;
    options.storeDigest = request.storeDigest;
    return PackPayload(errorText, request.sourcePath, request.targetPath, request.launcherPath,
                       options);
}

// After a failed staging: true (a silent end with the "cancelled" code)
// when the user asked for the stop, false (the failure's report) otherwise.
bool EndStopped(std::uint32_t& exitCode) {
    if (!platform::StopRequested()) return false;
    exitCode = platform::StoppedExitCode();
    return true;
}

bool RunInstallRoad(ErrorText& errorText, const LaunchRequest& request, std::uint32_t& exitCode) {
    const std::string& launcherPath = request.launcherPath;
    // The package is held from here on, before anything announces that this
    // launcher runs: it is read through this handle only, and nobody can
    // rename, replace or write it meanwhile.
    platform::Result<platform::File> ownImage = platform::OpenOwnImage(launcherPath);
    if (!ownImage) {
        errorText = package::DescribeFailure(ownImage.failure(), "CAppAction::DoAction");
        return false;
    }
    // A second launcher leaves silently, with a code that deployment tools
    // read as "try again later"; the guard is held until the process ends,
    // the wait for the installer included.
    // A guard that cannot be taken is reported (once the roaming folder is
    // known to exist and the staging folders pass their rule, whose report
    // names the real cause of a `sudo -E` run): running unguarded, two
    // launchers would stage into each other's installer. Where the system
    // keeps them apart anyway, the run goes on unguarded.
    const platform::GuardState guard = platform::AcquireSingleInstanceGuard(kSingleLauncherEventName);
    if (guard == platform::GuardState::AlreadyExists) {
        exitCode = platform::AlreadyRunningExitCode();
        return true;
    }
    ErrorText guardFailure;
    if (guard == platform::GuardState::Unavailable) {
        FormatErrorText(guardFailure, package::kOpenFileFailed, kSingleLauncherEventName, "CAppAction::DoAction");
    }
    platform::WriteStandardOutput("UnCompress file .............\r\n");

    std::string setupPath;
    if (!platform::GetSpecialFolderPath(platform::SpecialFolder::RoamingAppData, setupPath)) {
        FormatErrorText(errorText, "获取TEMP目录失败  [%s]", "CAppAction::DoAction");
        return false;
    }
    setupPath += platform::PathSeparator();
    setupPath += kSetupFileName;
    if (!guardFailure.empty()) {
        if (StagingFoldersAreTheUsers(errorText, setupPath)) errorText = guardFailure;
        return false;
    }

    // The staged file stays held from its extraction until the installer's
    // start has returned, so that the file started is the file written; the
    // held file and the name it is started by are checked to be the one
    // written just before the start.
    // The user may stop the staging (the progress window's Cancel, a signal):
    // it then ends silently with the "cancelled" code, having removed what
    // it wrote and started nothing.
    platform::CatchStopRequests();
    std::optional<StagedInstaller> staged = StagePayload(errorText, setupPath, launcherPath, *ownImage);
    if (!staged) return EndStopped(exitCode);
    platform::LeaveStopRequestsToTheInstaller();
    if (platform::StopRequested()) {
        staged->hold.Release();
        platform::DeleteFilePath(staged->path);
        return EndStopped(exitCode);
    }
    const std::string params = BuildSetupParams(launcherPath, request.commandLine);
    // The installer's verdict is the package's: a failed install must never
    // read as success to whoever started the package.
    if (const platform::Status ran = RunSetupAndWait(*staged, params, exitCode); !ran) {
        FormatErrorTextWithCode(errorText, ran.failure().systemCode.value_or(0),
                                "Excute Setup file【%s】 Params【%s】 [%s]", staged->path.c_str(), params.c_str(),
                                "CAppAction::DoAction");
        return false;
    }
    return true;
}

}  // namespace

bool CAppAction::DoAction(ErrorText& errorText, const LaunchRequest& request, std::uint32_t& exitCode) {
    exitCode = 0;
    // Both roads read the launcher's own file; without its whole path there
    // is nothing safe to read.
    if (request.launcherPath.empty()) {
        FormatErrorText(errorText, "Get module file name failt [%s]", "CAppAction::DoAction");
        return false;
    }
    const bool done =
        request.compress ? RunPackRoad(errorText, request) : RunInstallRoad(errorText, request, exitCode);
    // A failure always says something: a step that failed without a word
    // still gets a report box that is not empty.
    if (!done && errorText.empty()) {
        FormatErrorTextWithoutCause(errorText, "Unexpected failure [%s]", "CAppAction::DoAction");
    }
    return done;
}

}  // namespace actions
