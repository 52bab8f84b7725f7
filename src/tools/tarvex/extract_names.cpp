/*
 * Turns the payload name a package record carries into a name for the current folder, and judges
 * whether writing to it needs an explicit -o. BareFileName drops the folders and refuses dot-only
 * or non-plain names; WhyNameNeedsAsking then judges the bare name that results.
 */
#include "tools/tarvex/extract_names.h"

#include "platform/control_characters.h"
#include "platform/path_rules.h"
#include "platform/reserved_names.h"
#include "tools/tarvex/tool_output.h"

namespace tarvex {

std::string BareFileName(const std::string& recorded) {
    const bool windows = platform::NativeTextRules().pathStyle == platform::PathStyle::Windows;
    std::string name = recorded;
    // On Windows a colon also cuts, so "C:evil.exe" gives "evil.exe"; on any system "a/b\\c.txt"
    // gives "c.txt".
    const std::size_t cut = name.find_last_of(windows ? "/\\:" : "/\\");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    if (!platform::IsPlainText(name)) return {};
    if (name == "." || name == "..") return {};
    return name;
}

std::string WhyNameNeedsAsking(const std::string& name) {
    std::string shown = "\"";
    shown += OneLine(name);
    shown += '"';
    // Expects a non-empty name, because front() and back() are read without a check.
    if (name.front() == '.') {
        return "the record names " + shown +
               ", a hidden file (a login script, a configuration file), which is not written unasked; "
               "to write it, give -o ./" + OneLine(name) + ", or another name with -o";
    }
    if (platform::IsWindowsReservedName(name) || name.back() == '.' || name.back() == ' ') {
        return "the record names " + shown +
               ", which Windows treats as a device or another name; give the file name with -o "
               "(for example -o payload.exe)";
    }
    return {};
}

}  // namespace tarvex
