// Starting the installer and waiting for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/result.h"

namespace platform {

// Starts the program named by the first token of `commandLine` (Windows
// command-line syntax) and blocks until it has ended.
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
// `exitCode`, when given, receives the program's exit code once it has ended
// (Windows: GetExitCodeProcess, all 32 bits; POSIX: the exit status, or 128
// plus the signal's number for a program a signal ended, as shells report it).
bool StartProcessAndWait(const std::string& commandLine,
                         const std::function<void()>& started = {},
                         const std::string& programPath = {},
                         std::uint32_t* exitCode = nullptr);

// The same, the failure to start (FailureKind::Start, `programPath`, the
// start's code) as a value.
Status StartProgramAndWait(const std::string& commandLine, const std::function<void()>& started,
                           const std::string& programPath, std::uint32_t& exitCode);

}  // namespace platform
