#include "platform/reserved_names.h"

namespace platform {
namespace {

std::string AsciiUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string WithoutTrailing(std::string text, const char* dropped) {
    const std::size_t end = text.find_last_not_of(dropped);
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

// A port number Windows reserves after COM or LPT: 0-9, or the superscript
// digits ¹ ² ³ (U+00B9, U+00B2, U+00B3), which it takes for 1, 2 and 3.
bool IsPortDigit(const std::string& text) {
    if (text.size() == 1) return text[0] >= '0' && text[0] <= '9';
    return text == "\xC2\xB9" || text == "\xC2\xB2" || text == "\xC2\xB3";
}

}  // namespace

bool IsWindowsReservedName(const std::string& name) {
    const std::string whole = WithoutTrailing(name, ". ");
    const std::string stem = AsciiUpper(WithoutTrailing(whole.substr(0, whole.find('.')), " "));
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (stem == device) return true;
    }
    return stem.size() > 3 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           IsPortDigit(stem.substr(3));
}

}  // namespace platform
