// Starting the installer and waiting for it.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Starts the program named by the first token of `commandLine` (Windows
// command-line syntax) and blocks until it has ended, whatever its exit code.
// Windows: CreateProcessA(NULL, commandLine, ..., CREATE_NEW_CONSOLE, ...)
// with the inherited start-up record and wShowWindow = SW_SHOWNORMAL.
// POSIX: the line is split by the Windows rules and started with posix_spawn.
// False when the start failed; the last-error code then holds its cause.
// `started`, when given, is called once the start has returned, successful or
// not, before the wait (with the last-error code kept).
// `programPath`, when given and the line begins with it in double quotes, is
// the program's path exactly (POSIX: started as it stands, whatever quotes it
// holds, with the arguments split from the rest of the line); Windows starts
// the line as it stands in any case.
bool StartProcessAndWait(const std::string& commandLine,
                         const std::function<void()>& started = {},
                         const std::string& programPath = {});

}  // namespace platform
