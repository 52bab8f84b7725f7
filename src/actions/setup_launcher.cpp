#include "actions/setup_launcher.h"

#include "actions/stage_payload.h"
#include "platform/error_text.h"
#include "platform/last_error.h"
#include "platform/own_image.h"
#include "platform/process.h"

std::string FormatSetupCommandLine(const std::string& setupPath, const std::string& params) {
    return FormatText("\"%s\" %s", setupPath.c_str(), params.c_str());
}

bool RunSetupAndWait(std::string setupPath, std::string params,
                     platform::FileHold* stagedFileHold, const WrittenPayload* written,
                     std::uint32_t* installerExitCode) {
    if (stagedFileHold != nullptr && written != nullptr &&
        (!HeldFileIsTheOneWritten(*stagedFileHold, *written) ||
         !platform::PathLeadsToHeldFile(setupPath, *stagedFileHold))) {
        platform::SetLastErrorCode(platform::FileChangedErrorCode());
        return false;
    }
    return platform::StartProcessAndWait(
        FormatSetupCommandLine(setupPath, params),
        [&] {
            if (stagedFileHold != nullptr) stagedFileHold->Release();
        },
        setupPath, installerExitCode);
}
