// How the process was invoked: its command line and its own file.
#pragma once

#include <string>
#include <vector>

namespace platform {

// GetCommandLineA. POSIX: the own path (GetModuleFilePath) in double quotes,
// then each argument after one blank, quoted by the Windows rules.
std::string GetProcessCommandLine();

// The arguments after the program itself, as a list (POSIX: argv[1..];
// Windows: the command line split by the Windows rules).
std::vector<std::string> GetProcessArguments();

// GetModuleFileNameW into 1,024 UTF-16 units, in the process code page
// (UTF-8): a path of up to 1,023 characters, whatever the script, is
// returned, a longer one (cut short) is not. POSIX: the
// whole /proc/self/exe link. Empty, the cause in the last-error code, when
// the path cannot be had whole.
std::string GetModuleFilePath();

// Which switch syntax this platform reads (see app/switches.h).
enum class SwitchSyntax { CommandLineText, ArgumentList };
SwitchSyntax NativeSwitchSyntax();

}  // namespace platform
