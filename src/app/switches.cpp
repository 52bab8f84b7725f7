/*
 * Reads the launcher's switches from how the process was started, using either the argument list
 * or the raw command-line text, as the platform's switch syntax chooses. Switch names match
 * without regard to letter case under the native text rules. The source and target switches take a
 * value; every other switch is a flag. ReadLaunchRequest always records the launcher's path and
 * command line, and reads the checksum, target and source switches only when the compress switch
 * is present.
 */
#include "app/switches.h"

#include "platform/invocation.h"
#include "platform/path_rules.h"

namespace app {

namespace {

// This is a prefix test, and the caller must already have upper-cased both sides.
bool StartsWithSwitch(const std::string& upperArgument, const std::string& upperSwitch) {
    return upperArgument.compare(0, upperSwitch.size(), upperSwitch) == 0;
}

// The switches that take a value; every other switch is a flag.
bool IsValueSwitch(const std::string& upperName) {
    return upperName == kSourceFileSwitch || upperName == kTargetFileSwitch;
}

// The value switch that `upper` is as a whole argument, or empty.
std::string WholeValueSwitch(const std::string& upper) {
    for (const char* name : {kSourceFileSwitch, kTargetFileSwitch}) {
        if (upper == name) return name;
    }
    return std::string();
}

// The value written attached to a value switch: after "=", or directly
// after the name.
std::string AttachedValue(const std::string& argument, std::size_t nameLength) {
    // An argument made of the name followed by "=a.bin", or by "a.bin" directly, gives "a.bin"
    // either way; only one leading "=" is dropped.
    std::string rest = argument.substr(nameLength);
    if (!rest.empty() && rest[0] == '=') rest.erase(0, 1);
    return rest;
}

}  // namespace

bool FindSwitchInCommandLine(const std::string& commandLine, const std::string& switchName,
                             std::string& value, const platform::TextRules& rules) {
    const std::string upperLine = platform::UpperCase(commandLine, rules);
    const std::string upperName = platform::UpperCase(switchName, rules);
    const size_t found = platform::FindText(upperLine, upperName, rules);
    if (found == std::string::npos) return false;

    // Positions in the upper-case copy are positions in the line itself, so
    // the value is cut from the line and keeps its letter case.
    size_t begin = found + upperName.size();
    while (begin < commandLine.size() && IsAsciiSpace(commandLine[begin])) ++begin;
    // The value runs to the next "/" (where another switch begins) or to the end of the line, so
    // it may hold spaces but no slash. For example, " C:\a b /X" after the name gives "C:\a b".
    size_t end = commandLine.size();
    const size_t slash = platform::FindText(commandLine.substr(begin), "/", rules);
    if (slash != std::string::npos) end = begin + slash;
    value = TrimSpace(commandLine.substr(begin, end - begin));
    return true;
}

bool FindSwitchInArguments(const std::vector<std::string>& arguments,
                           const std::string& switchName, std::string& value,
                           const platform::TextRules& rules) {
    const std::string upperName = platform::UpperCase(switchName, rules);
    // A value switch matches as a prefix so that it may carry an attached value; a flag must be
    // the whole argument.
    const bool wantValue = IsValueSwitch(upperName);
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string upper = platform::UpperCase(arguments[i], rules);
        const std::string whole = WholeValueSwitch(upper);
        if (!whole.empty()) {
            // The next argument is this switch's value, whatever it says.
            if (whole == upperName) {
                // A value switch given as the last argument still counts as found, with an empty
                // value.
                value = i + 1 < arguments.size() ? arguments[i + 1] : std::string();
                return true;
            }
            // The value of a different value switch is stepped over, so a value spelled like the
            // wanted switch is never mistaken for it.
            ++i;
            continue;
        }
        if (wantValue ? StartsWithSwitch(upper, upperName) : upper == upperName) {
            value = wantValue ? AttachedValue(arguments[i], upperName.size()) : std::string();
            return true;
        }
    }
    return false;
}

bool GetSwitchValue(const std::string& switchName, std::string& value) {
    const platform::TextRules rules = platform::NativeTextRules();
    if (platform::NativeSwitchSyntax() == platform::SwitchSyntax::ArgumentList) {
        return FindSwitchInArguments(platform::GetProcessArguments(), switchName, value, rules);
    }
    return FindSwitchInCommandLine(GetCommandLineText(), switchName, value, rules);
}

std::string GetCommandLineText() { return platform::GetProcessCommandLine(); }

std::string GetModulePath() { return platform::GetModuleFilePath(); }

namespace {

std::string ReadPathSwitch(const char* switchName) {
    std::string value;
    GetSwitchValue(switchName, value);
    if (platform::NativeSwitchSyntax() == platform::SwitchSyntax::CommandLineText) {
        // Quotes that the raw command-line text keeps around a path with spaces are removed. An
        // absent switch leaves the value empty.
        std::erase(value, '"');
    }
    return value;
}

}  // namespace

actions::LaunchRequest ReadLaunchRequest() {
    actions::LaunchRequest request;
    request.launcherPath = GetModulePath();
    request.commandLine = GetCommandLineText();
    std::string unused;
    // For a flag only its presence matters, and the value it returns is thrown away.
    request.compress = GetSwitchValue(kCompressSwitch, unused);
    // Without the compress switch, the digest flag and both paths keep their default values.
    if (request.compress) {
        request.storeDigest = GetSwitchValue(kChecksumSwitch, unused);
        request.targetPath = ReadPathSwitch(kTargetFileSwitch);
        request.sourcePath = ReadPathSwitch(kSourceFileSwitch);
    }
    return request;
}

}  // namespace app
