// The installer's argument line: the launcher's own arguments plus a dated
// /LOG= file under the documents folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/invocation.h"
#include "platform/text_rules.h"

namespace actions {

// The switch that names the installer's log; the launcher adds one unless
// its own arguments already do.
inline constexpr const char* kLogSwitch = "/LOG";

// The argument line for the launcher's own `commandLine` (the whole process
// command line, unchanged). Never fails.
std::string BuildSetupParams(std::string launcherPath, const std::string& commandLine);

// The fields of the log file name as they are printed: the full year, the
// month from 1 to 12. A local time that could not be had reads 0, 0, 0 and
// -1, -1, -1.
struct LogTimeStamp {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};
LogTimeStamp LogTimeStampFrom(const std::optional<platform::LocalTimeFields>& localTime);

// "TarvexSetupLog(YYYY-MM-DD hh_mm_ss).log".
std::string FormatLogFileName(const LogTimeStamp& stamp);

// Whether a program name (a command line's first token, its quotes
// removed) names the launcher's file at `launcherPath`;
// platform::ProgramNameIsFile in a real run.
using NamesLauncher = bool (*)(const std::string& programName, const std::string& launcherPath);

// The command line with the launcher's own path taken off its front (first
// in double quotes, then plain, each compared without regard to letter
// case), then the leading white space. When neither matches, the line's
// first token, read as the C runtime reads argv[0], is taken off only when
// `namesLauncher` says it names the launcher's file (a relative path, a
// short name, the name without ".exe"): a caller may start the launcher
// with a line that holds its arguments alone.
std::string StripOwnPath(const std::string& commandLine, const std::string& launcherPath,
                         const platform::TextRules& rules, const NamesLauncher& namesLauncher);

// The first token of `line` as the C runtime reads argv[0]: from a leading
// double quote up to the next one (quotes removed), else up to the first
// blank or tab.
std::string FirstToken(const std::string& line);

// `line` without its first token. Empty when the token runs to the end.
std::string DropFirstToken(const std::string& line);

// NSIS's switch for the install folder, which NSIS takes only as the last
// argument and reads to the end of the line, blanks included.
inline constexpr const char* kInstallFolderSwitch = "/D=";

// Where the end user's last argument, when it is NSIS's /D=, begins in
// `argumentLine` (quoted or not): the log argument goes in front of it, so
// that it stays last. Command-line syntax: the first argument that begins
// with "/D=" (NSIS reads everything from there on as the folder, so it is
// the last argument however many blanks follow). Argument-list syntax: the
// last argument, when it begins with "/D=". None otherwise.
std::optional<std::size_t> InstallFolderArgument(const std::string& argumentLine, platform::SwitchSyntax syntax);

// Whether the arguments already name a log. Command-line syntax: "/LOG"
// anywhere in the argument line, in any letter case. Argument-list syntax:
// an argument that begins with "/LOG" in any letter case.
bool ArgumentsHoldLog(const std::string& argumentLine, const std::vector<std::string>& arguments,
                      platform::SwitchSyntax syntax, const platform::TextRules& rules);

// The folders to create, in order, for the log folder under `documentsFolder`:
// documents + sep, + "Tarvex" + sep, + "log" + sep, + "TarvexSetupLog" + sep.
// The last one is the log folder itself.
std::vector<std::string> LogFolderChain(const std::string& documentsFolder, const char* separator);

// The argument line BuildSetupParams returns for this invocation: the own
// path stripped, and unless the arguments hold a log and when the documents
// folder is known, " /LOG=\"<log folder><log file name>\"" appended, or put
// in front of a last argument that is NSIS's /D= (InstallFolderArgument).
// Creates nothing.
std::string BuildSetupParamsFrom(const std::string& commandLine,
                                 const std::vector<std::string>& arguments,
                                 const std::string& launcherPath, platform::SwitchSyntax syntax,
                                 const platform::TextRules& rules, const char* separator,
                                 const std::optional<std::string>& documentsFolder,
                                 const LogTimeStamp& stamp, const NamesLauncher& namesLauncher);

}  // namespace actions
