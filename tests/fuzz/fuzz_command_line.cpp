// The command-line readers on arbitrary text: quoting must split back to the
// same arguments, the switch readers must never read out of bounds, and the
// removal of the launcher's own path from the front of the installer's
// argument line must take off exactly that path and nothing of the rest.
//
// Input: NUL-separated parts. The first part stands for the launcher's path,
// the others for arguments; the whole input is also read as a command line.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "actions/setup_params.h"
#include "app/switches.h"
#include "platform/command_line_quoting.h"

using actions::BuildSetupParamsFrom;
using actions::InstallFolderArgument;
using actions::LogTimeStamp;
using actions::NamesLauncher;
using actions::StripOwnPath;
using actions::kLogSwitch;
using app::FindSwitchInArguments;
using app::FindSwitchInCommandLine;
using platform::IsAsciiSpace;
using platform::TrimLeadingSpace;
using app::kCompressSwitch;
using app::kSourceFileSwitch;
using app::kTargetFileSwitch;

namespace {

bool DoubleByteLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

std::vector<std::string> SplitOnNul(const std::string& text) {
    std::vector<std::string> parts;
    size_t begin = 0;
    while (true) {
        const size_t end = text.find('\0', begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return parts;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The own-path removal on lines built from the input: whatever it returns is
// a tail of the line without leading white space, and a line made of the
// quoted or plain path, blanks and a rest gives back exactly that rest.
void CheckOwnPathRemoval(const std::string& launcherPath, const std::string& rest,
                         const std::string& wholeInput, const platform::TextRules& rules) {
    // Some first tokens name the launcher's file, others do not: both
    // branches run.
    const NamesLauncher namesLauncher = [](const std::string& name, const std::string&) {
        return name.size() % 2 == 0;
    };
    const auto check = [&](const std::string& line) {
        const std::string stripped = StripOwnPath(line, launcherPath, rules, namesLauncher);
        if (!EndsWith(line, stripped)) std::abort();
        if (!stripped.empty() && IsAsciiSpace(stripped.front())) std::abort();
        return stripped;
    };
    check(wholeInput);
    check(rest);

    // Only a path that does not itself begin with white space can be told
    // apart from the blanks that follow it.
    const bool pathStandsApart = !launcherPath.empty() && !IsAsciiSpace(launcherPath.front());
    const std::string trimmedRest = TrimLeadingSpace(rest);
    for (const std::string& head : {"\"" + launcherPath + "\"", launcherPath}) {
        const std::string line = head + " " + rest;
        const std::string stripped = check(line);
        if (pathStandsApart && stripped != trimmedRest) std::abort();
    }
    // The same path in other letter case is still the launcher's own.
    std::string otherCase = launcherPath;
    for (char& c : otherCase) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (rules.isLeadByte == platform::NoLeadBytes && pathStandsApart &&
        check("\"" + otherCase + "\" " + rest) != trimmedRest) {
        std::abort();
    }

    // The whole argument line: the stripped text, then at most the log
    // argument, which names the log folder under the documents folder.
    const LogTimeStamp stamp{2024, 3, 5, 14, 7, 9};
    for (const auto syntax : {platform::SwitchSyntax::CommandLineText, platform::SwitchSyntax::ArgumentList}) {
        for (const std::optional<std::string>& documents :
             {std::optional<std::string>(), std::optional<std::string>(rest)}) {
            const std::vector<std::string> arguments = platform::SplitCommandLine(rest);
            const std::string line = "\"" + launcherPath + "\" " + rest;
            const std::string params =
                BuildSetupParamsFrom(line, arguments, launcherPath, syntax, rules, "\\", documents, stamp,
                                     namesLauncher);
            const std::string stripped = StripOwnPath(line, launcherPath, rules, namesLauncher);
            if (params != stripped) {
                if (!documents) std::abort();
                // The log path is written between quotes, escaped so that
                // the installer's own split gives it back.
                const std::string logPath =
                    *documents + "\\Tarvex\\log\\TarvexSetupLog\\TarvexSetupLog(2024-03-05 14_07_09).log";
                const std::string logArgument = " /LOG=\"" + platform::EscapeInsideQuotes(logPath) + "\"";
                if (platform::SplitCommandLine(logArgument).back() != "/LOG=" + logPath) std::abort();
                // Appended, or put in front of NSIS's /D=, which stays last;
                // nothing else of the stripped text changes.
                std::string expected = stripped + logArgument;
                if (const std::optional<std::size_t> folder = InstallFolderArgument(stripped, syntax)) {
                    std::string head = stripped.substr(0, *folder);
                    head.erase(head.find_last_not_of(" \t") + 1);
                    expected = head + logArgument + " " + stripped.substr(*folder);
                }
                if (params != expected) std::abort();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> parts = SplitOnNul(text);
    const std::vector<std::string> arguments = parts;

    // Quoting round trip: a program name without quotes, then the arguments.
    std::string line = "\"C:\\Program Files\\TarvexSetup.exe\"";
    for (const std::string& argument : arguments) line += " " + platform::QuoteArgument(argument);
    const std::vector<std::string> split = platform::SplitCommandLine(line);
    if (split.size() != arguments.size() + 1) std::abort();
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (split[i + 1] != arguments[i]) std::abort();
    }
    platform::SplitCommandLine(text);

    // The launcher's path and, after it, the rest of the input as typed.
    const std::string launcherPath = parts.front();
    const std::string rest = parts.size() > 1 ? text.substr(launcherPath.size() + 1) : std::string();

    for (const platform::TextRules rules :
         {platform::TextRules{platform::NoLeadBytes, platform::PathStyle::Windows},
          platform::TextRules{DoubleByteLead, platform::PathStyle::Windows},
          platform::TextRules{platform::NoLeadBytes, platform::PathStyle::Posix}}) {
        for (const char* name : {kCompressSwitch, kSourceFileSwitch, kTargetFileSwitch, kLogSwitch}) {
            std::string value = "untouched";
            if (!FindSwitchInCommandLine(text, name, value, rules) && value != "untouched") std::abort();
            if (value.size() > text.size() && value != "untouched") std::abort();
            value = "untouched";
            if (!FindSwitchInArguments(arguments, name, value, rules) && value != "untouched") std::abort();
        }
        platform::SplitPath(text, rules);
        if (platform::UpperCase(text, rules).size() != text.size()) std::abort();
        CheckOwnPathRemoval(launcherPath, rest, text, rules);
    }
    return 0;
}
