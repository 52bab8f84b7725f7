// The application object: the program's whole run takes place in its
// start-up hook, which ends the process on every path.
#pragma once

#include <string>

#include "platform/error_text.h"

namespace app {

// The report of a failure: the message, then (when a system call caused it)
// the system's own description of that call's error code on a second line.
std::string FormatReport(const ErrorText& errorText);

class CTarvexSetupApp {
public:
    [[noreturn]] void InitInstance();
};

}  // namespace app
