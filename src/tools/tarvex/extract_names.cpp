#include "tools/tarvex/extract_names.h"

#include <algorithm>
#include <cctype>

#include "platform/path_rules.h"
#include "tools/tarvex/tool_output.h"

namespace tarvex {
namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, with any extension:
// Windows opens the device, not a file.
bool IsWindowsDeviceName(const std::string& name) {
    const std::string stem = Upper(name.substr(0, name.find('.')));
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (stem == device) return true;
    }
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
           std::isdigit(static_cast<unsigned char>(stem[3]));
}

}  // namespace

std::string BareFileName(const std::string& recorded) {
    const bool windows = platform::NativeTextRules().pathStyle == platform::PathStyle::Windows;
    std::string name = recorded;
    const std::size_t cut = name.find_last_of(windows ? "/\\:" : "/\\");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
    }
    if (name == "." || name == "..") return {};
    return name;
}

std::string WhyNameNeedsAsking(const std::string& name) {
    std::string shown = "\"";
    shown += OneLine(name);
    shown += '"';
    if (name.front() == '.') {
        return "the record names " + shown +
               ", a hidden file (a login script, a configuration file), which is not written unasked; "
               "to write it, give -o ./" + OneLine(name) + ", or another name with -o";
    }
    if (IsWindowsDeviceName(name) || name.back() == '.' || name.back() == ' ') {
        return "the record names " + shown +
               ", which Windows treats as a device or another name; give the file name with -o "
               "(for example -o payload.exe)";
    }
    return {};
}

}  // namespace tarvex
