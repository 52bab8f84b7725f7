#include "app/tarvex_setup_app.h"

#include <string>

#include "actions/app_action.h"
#include "app/error_text.h"
#include "app/switches.h"
#include "platform/last_error.h"
#include "platform/path_rules.h"
#include "platform/process_exit.h"
#include "platform/startup.h"
#include "platform/system_text.h"

namespace {

// The report box is titled with the executable's file name without its
// extension, as a renamed package shows its new name.
std::string ApplicationDisplayName() {
    const platform::PathParts parts =
        platform::SplitPath(GetModulePath(), platform::NativeTextRules());
    return parts.baseName;
}

}  // namespace

void CTarvexSetupApp::InitInstance() {
    platform::PrepareProcess();
    std::string errorText;
    if (CAppAction::DoAction(errorText)) platform::ExitProcessNow(0);

    // Read the code right away: anything in between could overwrite it.
    const std::uint32_t code = platform::GetLastErrorCode();
    const std::string systemText = platform::SystemErrorText(code);
    const std::string report = FormatText("%s\n%s", errorText.c_str(), systemText.c_str());
    platform::ShowReport(ApplicationDisplayName(), report);
    platform::ExitProcessNow(1);
}
