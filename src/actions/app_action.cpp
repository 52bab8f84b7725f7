#include "actions/app_action.h"

#include "actions/pack_action.h"
#include "actions/setup_launcher.h"
#include "actions/setup_params.h"
#include "actions/stage_payload.h"
#include "platform/error_text.h"
#include "app/switches.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/guard.h"
#include "platform/invocation.h"
#include "platform/path_rules.h"
#include "platform/process_exit.h"

namespace {

constexpr unsigned kPauseBeforePackingMs = 1000;

// A switch value; empty when absent. A Windows command line is one text in
// which quotes group blanks, so every double quote is removed there; a
// Linux argument carries no quoting and is used exactly as given.
std::string ReadPathSwitch(const char* switchName) {
    std::string value;
    GetSwitchValue(switchName, value);
    if (platform::NativeSwitchSyntax() == platform::SwitchSyntax::CommandLineText) {
        std::erase(value, '"');
    }
    return value;
}

bool RunPackRoad(ErrorText& errorText, const std::string& launcherPath) {
    platform::SleepMilliseconds(kPauseBeforePackingMs);
    platform::WriteStandardOutput("Compress file .............\r\n");
    const std::string targetPath = ReadPathSwitch(kTargetFileSwitch);
    const std::string sourcePath = ReadPathSwitch(kSourceFileSwitch);
    PackageOptions options;
    std::string unused;
    options.storeDigest = GetSwitchValue(kChecksumSwitch, unused);
    return PackPayload(errorText, sourcePath, targetPath, launcherPath, options);
}

bool RunInstallRoad(ErrorText& errorText, const std::string& launcherPath) {
    // A second launcher leaves silently; the guard is held until the process
    // ends, the wait for the installer included.
    if (platform::AcquireSingleInstanceGuard(kSingleLauncherEventName) ==
        platform::GuardState::AlreadyExists) {
        platform::ExitProcessNow(0);
    }
    platform::WriteStandardOutput("UnCompress file .............\r\n");

    std::string setupPath;
    if (!platform::GetSpecialFolderPath(platform::SpecialFolder::RoamingAppData, setupPath)) {
        FormatErrorText(errorText, "获取TEMP目录失败  [%s]", "CAppAction::DoAction");
        return false;
    }
    setupPath += platform::PathSeparator();
    setupPath += kSetupFileName;

    // The staged file stays held from its extraction until the installer's
    // start has returned, so that the file started is the file written.
    // Where the hold keeps every writer out, the held file is also checked to
    // be the one written: it might have been swapped before the hold began.
    platform::FileHold stagedFileHold;
    WrittenPayload written;
    WrittenPayload* const check = platform::HoldKeepsOtherWritersOut() ? &written : nullptr;
    if (!StagePayload(errorText, setupPath, launcherPath, &stagedFileHold, check)) return false;
    const std::string params = BuildSetupParams(launcherPath);
    if (!RunSetupAndWait(setupPath, params, &stagedFileHold, check)) {
        FormatErrorText(errorText, "Excute Setup file【%s】 Params【%s】 [%s]", setupPath.c_str(),
                        params.c_str(), "CAppAction::DoAction");
        return false;
    }
    return true;
}

}  // namespace

bool CAppAction::DoAction(ErrorText& errorText) {
    // Both roads read the launcher's own file; without its whole path there
    // is nothing safe to read.
    const std::string launcherPath = GetModulePath();
    if (launcherPath.empty()) {
        FormatErrorText(errorText, "Get module file name failt [%s]", "CAppAction::DoAction");
        return false;
    }
    std::string unused;
    if (GetSwitchValue(kCompressSwitch, unused)) return RunPackRoad(errorText, launcherPath);
    return RunInstallRoad(errorText, launcherPath);
}
