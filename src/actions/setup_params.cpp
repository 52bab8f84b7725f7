/*
 * Turns the launcher's own command line into the installer's argument line. BuildSetupParams
 * gathers the platform's text rules, switch syntax, separator, process arguments, documents folder
 * and local time, and creates the log folder chain. It then hands everything to
 * BuildSetupParamsFrom, which does only text work. There StripOwnPath removes the launcher's name,
 * ArgumentsHoldLog decides whether a /LOG= is added, and InstallFolderArgument decides where it
 * goes, so that NSIS's /D= stays last.
 */
#include "actions/setup_params.h"

#include "platform/error_text.h"
#include "platform/command_line_quoting.h"
#include "platform/folders.h"
#include "platform/path_rules.h"
#include "platform/program_lookup.h"

namespace actions {

namespace {

// Nested under the documents folder in this order; LogFolderChain appends each name followed by a
// separator.
constexpr const char* kLogFolderNames[] = {"Tarvex", "log", "TarvexSetupLog"};

// Drops `prefix` from the front of `line` when the line begins with it,
// letter case aside. Only the compared copies are upper-cased.
std::string DropPrefixIgnoringCase(const std::string& line, const std::string& prefix,
                                   const platform::TextRules& rules) {
    // A line shorter than the prefix cannot begin with it and is returned unchanged.
    if (line.size() < prefix.size()) return line;
    const std::string upperLine = platform::UpperCase(line, rules);
    const std::string upperPrefix = platform::UpperCase(prefix, rules);
    if (upperLine.compare(0, upperPrefix.size(), upperPrefix) != 0) return line;
    return line.substr(prefix.size());
}

}  // namespace

// The input counts years from 1900 and months from 0: a year field of 125 and month 11 become 2025
// and 12.
LogTimeStamp LogTimeStampFrom(const std::optional<platform::LocalTimeFields>& localTime) {
    if (!localTime) return LogTimeStamp{0, 0, 0, -1, -1, -1};
    return LogTimeStamp{localTime->year + 1900, localTime->month + 1, localTime->day,
                        localTime->hour,        localTime->minute,    localTime->second};
}

// The -1 sentinels print as "-1" under %02d, so a missing time gives "TarvexSetupLog(0000-00-00
// -1_-1_-1).log".
std::string FormatLogFileName(const LogTimeStamp& stamp) {
    return FormatText("TarvexSetupLog(%04d-%02d-%02d %02d_%02d_%02d).log", stamp.year, stamp.month,
                      stamp.day, stamp.hour, stamp.minute, stamp.second);
}

// For "\"a b.exe\" /S" this gives "a b.exe", since the length close - 1 stops just before the
// closing quote. For "x.exe /S" it gives "x.exe". An unclosed quote runs to the line's end.
std::string FirstToken(const std::string& line) {
    if (!line.empty() && line[0] == '"') {
        const size_t close = line.find('"', 1);
        return line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    return line.substr(0, line.find_first_of(" \t"));
}

// Unquoted, the blank after the token is kept ("x.exe /S" gives " /S"); StripOwnPath trims it
// afterwards.
std::string DropFirstToken(const std::string& line) {
    if (!line.empty() && line[0] == '"') {
        const size_t close = line.find('"', 1);
        return close == std::string::npos ? std::string() : line.substr(close + 1);
    }
    const size_t blank = line.find_first_of(" \t");
    return blank == std::string::npos ? std::string() : line.substr(blank);
}

std::string StripOwnPath(const std::string& commandLine, const std::string& launcherPath,
                         const platform::TextRules& rules, const NamesLauncher& namesLauncher) {
    std::string line = DropPrefixIgnoringCase(commandLine, "\"" + launcherPath + "\"", rules);
    line = DropPrefixIgnoringCase(line, launcherPath, rules);
    // Started through a relative path or a short name, the line begins with
    // some other spelling of the launcher; a line without a program name
    // begins with the first argument, which stays.
    if (line.size() == commandLine.size() && namesLauncher != nullptr && namesLauncher(FirstToken(line), launcherPath)) {
        line = DropFirstToken(line);
    }
    return platform::TrimLeadingSpace(line);
}

// The "/D=" test is case-sensitive, with no upper-casing. For example, "/S /D=C:\Program
// Files\App" in command-line syntax yields 3.
std::optional<std::size_t> InstallFolderArgument(const std::string& argumentLine, platform::SwitchSyntax syntax) {
    const std::vector<platform::LineArgument> split = platform::SplitArgumentLine(argumentLine);
    const auto isFolderSwitch = [](const platform::LineArgument& argument) {
        return argument.text.starts_with(kInstallFolderSwitch);
    };
    // In argument-list syntax only the final argument counts; a /D= earlier in the line is
    // ignored.
    if (syntax == platform::SwitchSyntax::ArgumentList) {
        if (!split.empty() && isFolderSwitch(split.back())) return split.back().start;
        return std::nullopt;
    }
    for (const platform::LineArgument& argument : split) {
        if (isFolderSwitch(argument)) return argument.start;
    }
    return std::nullopt;
}

bool ArgumentsHoldLog(const std::string& argumentLine, const std::vector<std::string>& arguments,
                      platform::SwitchSyntax syntax, const platform::TextRules& rules) {
    // Argument-list syntax tests each process argument as a prefix, so "/LOGFILE" counts too;
    // `argumentLine` is not read on this path.
    if (syntax == platform::SwitchSyntax::ArgumentList) {
        for (const std::string& argument : arguments) {
            if (platform::UpperCase(argument, rules).rfind(kLogSwitch, 0) == 0) return true;
        }
        return false;
    }
    // Command-line syntax matches anywhere, so "/LOG" inside a path or another argument's value
    // also counts.
    return platform::FindText(platform::UpperCase(argumentLine, rules), kLogSwitch, rules) !=
           std::string::npos;
}

// With documents "D" and separator "/", the chain is "D/", "D/Tarvex/", "D/Tarvex/log/",
// "D/Tarvex/log/TarvexSetupLog/".
std::vector<std::string> LogFolderChain(const std::string& documentsFolder, const char* separator) {
    std::vector<std::string> chain;
    std::string folder = documentsFolder + separator;
    chain.push_back(folder);
    for (const char* name : kLogFolderNames) {
        folder += name;
        folder += separator;
        chain.push_back(folder);
    }
    return chain;
}

std::string BuildSetupParamsFrom(const std::string& commandLine,
                                 const std::vector<std::string>& arguments,
                                 const std::string& launcherPath, platform::SwitchSyntax syntax,
                                 const platform::TextRules& rules, const char* separator,
                                 const std::optional<std::string>& documentsFolder,
                                 const LogTimeStamp& stamp, const NamesLauncher& namesLauncher) {
    const std::string line = StripOwnPath(commandLine, launcherPath, rules, namesLauncher);
    // The stamp is not used on this early return, so a caller can pass one that is zeroed.
    if (ArgumentsHoldLog(line, arguments, syntax, rules) || !documentsFolder) return line;
    const std::string logFolder = LogFolderChain(*documentsFolder, separator).back();
    // A quote in a POSIX folder name must reach the installer as itself.
    std::string logArgument = " /LOG=\"";
    // Only the path is escaped; the quotes around it are added here.
    logArgument += platform::EscapeInsideQuotes(logFolder + FormatLogFileName(stamp));
    logArgument += '"';
    const std::optional<std::size_t> folderArgument = InstallFolderArgument(line, syntax);
    if (!folderArgument) return line + logArgument;
    // For "/S  /D=C:\App" at offset 4, the head "/S  " is trimmed to "/S", giving "/S /LOG=\"…\"
    // /D=C:\App". At offset 0 the head is empty (npos + 1 is 0), so the result begins with "
    // /LOG=".
    std::string head = line.substr(0, *folderArgument);
    head.erase(head.find_last_not_of(" \t") + 1);
    return head + logArgument + " " + line.substr(*folderArgument);
}

std::string BuildSetupParams(std::string launcherPath, const std::string& commandLine) {
    const platform::TextRules rules = platform::NativeTextRules();
    const platform::SwitchSyntax syntax = platform::NativeSwitchSyntax();
    const char* separator = platform::PathSeparator();
    std::vector<std::string> arguments;
    // Command-line syntax leaves `arguments` empty.
    if (syntax == platform::SwitchSyntax::ArgumentList) arguments = platform::GetProcessArguments();

    const NamesLauncher namesLauncher = platform::ProgramNameIsFile;
    std::optional<std::string> documentsFolder;
    LogTimeStamp stamp{};
    // Stripped here only to decide whether to create folders; BuildSetupParamsFrom strips again
    // from the same inputs.
    const std::string line = StripOwnPath(commandLine, launcherPath, rules, namesLauncher);
    std::string folder;
    // When a log is already named or the documents folder is unknown, `documentsFolder` stays
    // empty and the zeroed stamp goes unused.
    if (!ArgumentsHoldLog(line, arguments, syntax, rules) &&
        platform::GetSpecialFolderPath(platform::SpecialFolder::Documents, folder)) {
        documentsFolder = folder;
        // Existing folders are no obstacle: every result is ignored.
        for (const std::string& step : LogFolderChain(folder, separator)) {
            platform::CreateOneDirectory(step);
        }
        // One reading of the clock for all six fields.
        platform::LocalTimeFields fields{};
        std::optional<platform::LocalTimeFields> localTime;
        // If the conversion fails, `localTime` stays empty and LogTimeStampFrom returns the
        // sentinel stamp.
        if (platform::ToLocalTime(platform::CalendarTime(), fields)) localTime = fields;
        stamp = LogTimeStampFrom(localTime);
    }
    return BuildSetupParamsFrom(commandLine, arguments, launcherPath, syntax, rules, separator,
                                documentsFolder, stamp, namesLauncher);
}

}  // namespace actions
