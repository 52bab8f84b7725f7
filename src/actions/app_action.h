// CAppAction: the program's single entry into its own logic.
#pragma once

#include <string>

#include "platform/error_text.h"

class CAppAction {
public:
    // Takes the pack road ("/COMPRESS") or the install road. May end the
    // process itself with exit code 0 when another launcher is installing.
    static bool DoAction(ErrorText& errorText);
};

// The names the install road uses.
inline constexpr const char* kSingleLauncherEventName = "KZW_APPLICATION_WAIT_EXIT_";
inline constexpr const char* kSetupFileName = "Tarvex.exe";
