// Reading the launcher's own invocation: switches, the command line, the
// launcher's own file.
#pragma once

#include <string>
#include <vector>

#include "actions/app_action.h"
#include "platform/text_rules.h"

namespace app {

// The switches the launcher itself understands.
inline constexpr const char* kCompressSwitch = "/COMPRESS";
inline constexpr const char* kSourceFileSwitch = "/SOURCE_FILE";
inline constexpr const char* kTargetFileSwitch = "/TARGET_FILE";
// Pack road: store the payload's digest in the record.
inline constexpr const char* kChecksumSwitch = "/CHECKSUM";

// The launcher's invocation as the actions take it: its own path, its
// command line and the values of its switches. A Windows command line is one
// text in which quotes group blanks, so every double quote is removed from
// the path values there; a Linux argument carries no quoting and is used
// exactly as given.
actions::LaunchRequest ReadLaunchRequest();

// True when `switchName` occurs; `value` then holds its value (possibly
// empty). False leaves `value` untouched. Uses the platform's syntax.
bool GetSwitchValue(const std::string& switchName, std::string& value);

// The whole process command line, unchanged.
std::string GetCommandLineText();

// The full path of the launcher's own executable file.
std::string GetModulePath();

// Windows syntax: the switch is found anywhere in the command line,
// case-insensitively; its value runs to the next "/" or the end of the line,
// white space trimmed.
bool FindSwitchInCommandLine(const std::string& commandLine,
                             const std::string& switchName, std::string& value,
                             const platform::TextRules& rules);

// POSIX syntax, over the argument list as given (no quote is removed): a
// flag ("/COMPRESS", "/CHECKSUM") counts only as a whole argument, in any
// letter case, and has an empty value. A value switch ("/SOURCE_FILE",
// "/TARGET_FILE") is either a whole argument whose value is the next
// argument, whatever that begins with (empty when none follows), or written
// with its value attached ("/SOURCE_FILE=PATH", "/SOURCE_FILEPATH"). An
// argument taken as a value is never a switch. The first occurrence counts.
bool FindSwitchInArguments(const std::vector<std::string>& arguments,
                           const std::string& switchName, std::string& value,
                           const platform::TextRules& rules);

// Part of both syntaxes: C-locale white space (space, \t, \n, \v, \f, \r).
using platform::IsAsciiSpace;
using platform::TrimLeadingSpace;
using platform::TrimSpace;

}  // namespace app
