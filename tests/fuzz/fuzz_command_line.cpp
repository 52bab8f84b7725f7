// The command-line readers on arbitrary text: quoting must split back to the
// same arguments, and the switch readers must never read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/switches.h"
#include "platform/command_line_quoting.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> arguments = SplitOnNul(text);

    // Quoting round trip: a program name without quotes, then the arguments.
    std::string line = "\"C:\\Program Files\\TarvexSetup.exe\"";
    for (const std::string& argument : arguments) line += " " + platform::QuoteArgument(argument);
    const std::vector<std::string> split = platform::SplitCommandLine(line);
    if (split.size() != arguments.size() + 1) std::abort();
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (split[i + 1] != arguments[i]) std::abort();
    }
    platform::SplitCommandLine(text);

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
        platform::UpperCase(text, rules);
    }
    return 0;
}
