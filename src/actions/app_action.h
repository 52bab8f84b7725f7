// CAppAction: the program's single entry into its own logic.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error_text.h"

namespace actions {

// What the launcher was asked to do, as the application shell read it from
// the launcher's invocation: the actions read no command line themselves.
struct LaunchRequest {
    // The launcher's own file, read whole; empty when it could not be.
    std::string launcherPath;
    // The whole process command line, unchanged.
    std::string commandLine;
    // "/COMPRESS": the pack road; "/CHECKSUM": store the payload's digest.
    bool compress = false;
    bool storeDigest = false;
    // The "/SOURCE_FILE" and "/TARGET_FILE" values as the paths they name
    // (empty when absent).
    std::string sourcePath;
    std::string targetPath;
};

class CAppAction {
public:
    // Takes the pack road ("/COMPRESS") or the install road. True when the
    // run ends without a report, with `exitCode`: 0 after a pack, the
    // installer's own code after an install, or the code of a run that
    // another launcher turned away (platform::AlreadyRunningExitCode) or
    // that the user stopped (platform::StoppedExitCode). False when the road
    // failed: the error text says why.
    static bool DoAction(ErrorText& errorText, const LaunchRequest& request, std::uint32_t& exitCode);
};

// The names the install road uses.
inline constexpr const char* kSingleLauncherEventName = "KZW_APPLICATION_WAIT_EXIT_";
inline constexpr const char* kSetupFileName = "Tarvex.exe";

}  // namespace actions
