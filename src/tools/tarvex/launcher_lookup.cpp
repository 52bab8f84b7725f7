/*
 * Reads and names target systems through the executable-format table, picks the system tarvex
 * itself runs on, and lists the paths where a launcher may lie, relative to tarvex's own path.
 */
#include "tools/tarvex/launcher_lookup.h"

#include "platform/files.h"
#include "platform/path_rules.h"

namespace tarvex {

bool ReadTargetSystem(const std::string& text, TargetSystem& system) {
    std::string lower = text;
    // Only ASCII letters are lowered, so "Linux" and "LINUX" both match, while any other byte must
    // already match the table's name.
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    for (const package::executable::TargetSystemRule& rule : package::executable::TargetSystems()) {
        if (lower == rule.name) {
            system = rule.system;
            return true;
        }
    }
    return false;
}

const char* TargetSystemName(TargetSystem system) { return package::executable::RuleOf(system).name; }

TargetSystem ThisSystem() {
    // Any native path style other than Windows is taken to mean Linux.
    return platform::NativeTextRules().pathStyle == platform::PathStyle::Windows ? TargetSystem::Windows
                                                                                 : TargetSystem::Linux;
}

std::vector<std::string> LauncherCandidates(const std::string& ownPath, TargetSystem system) {
    const std::string separator = platform::PathSeparator();
    const std::size_t last = platform::FindLastSeparator(ownPath, platform::NativeTextRules());
    // A path with no separator, such as a bare "tarvex", gives the current folder ".".
    const std::string folder = last == std::string::npos ? "." : ownPath.substr(0, last);
    const std::string name = package::executable::RuleOf(system).launcherName;
    const std::string preset = package::executable::RuleOf(system).buildTree;
    const std::string up = folder + separator + "..";
    // Example on Linux: for "/opt/t/bin/tarvex" the candidates are /opt/t/bin/NAME, then
    // /opt/t/bin/../lib/tarvexsetup/NAME, then /opt/t/bin/../PRESET/NAME.
    return {folder + separator + name,
            up + separator + "lib" + separator + "tarvexsetup" + separator + name,
            up + separator + preset + separator + name};
}

}  // namespace tarvex
