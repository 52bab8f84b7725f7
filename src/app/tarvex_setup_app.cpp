#include "app/tarvex_setup_app.h"

#include <exception>
#include <optional>
#include <string>

#include "actions/app_action.h"
#include "actions/display_name.h"
#include "platform/error_text.h"
#include "app/switches.h"
#include "platform/path_rules.h"
#include "platform/process_exit.h"
#include "platform/startup.h"
#include "platform/system_text.h"

namespace app {

namespace {

// The report box is titled with the product's name when the package
// carries one, else with the executable's file name without its extension,
// as a renamed package shows its new name.
std::string ApplicationDisplayName() {
    const platform::PathParts parts =
        platform::SplitPath(GetModulePath(), platform::NativeTextRules());
    return actions::DisplayName(parts.baseName);
}

// The action. A failure that escapes it as an exception (none should: each
// layer reports its own) still ends in a report and exit code 1, after the
// stack has unwound and the temporary files are gone, never in abort().
bool RunAction(ErrorText& errorText, std::uint32_t& exitCode) {
    try {
        return actions::CAppAction::DoAction(errorText, ReadLaunchRequest(), exitCode);
    } catch (const std::exception& error) {
        FormatErrorTextWithoutCause(errorText, "Unexpected failure: %s", error.what());
    } catch (...) {
        FormatErrorTextWithoutCause(errorText, "Unexpected failure");
    }
    return false;
}

}  // namespace

std::string FormatReport(const ErrorText& errorText) {
    const std::optional<std::uint32_t> code = errorText.SystemCode();
    if (!code) return errorText.Message();
    const std::string systemText = platform::SystemErrorText(*code);
    return FormatText("%s\n%s", errorText.c_str(), systemText.c_str());
}

void CTarvexSetupApp::InitInstance() {
    platform::PrepareProcess();
    ErrorText errorText;
    std::uint32_t exitCode = 0;
    if (RunAction(errorText, exitCode)) platform::ExitProcessNow(exitCode);
    platform::ShowReport(ApplicationDisplayName(), FormatReport(errorText));
    platform::ExitProcessNow(1);
}

}  // namespace app
