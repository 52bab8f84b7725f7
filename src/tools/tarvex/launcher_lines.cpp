/*
 * Adds the launcher's system and version to an inspection that is already formatted, without
 * parsing it again: text lines go in front of the last "\nresult " line, and JSON fields go in
 * front of the object's last closing brace. When either anchor is missing, the input comes back
 * unchanged.
 */
#include "tools/tarvex/launcher_lines.h"

#include "tools/tarvex/inspection_output.h"

namespace tarvex {
namespace {

std::string VersionText(const LauncherIdentity& launcher) {
    if (launcher.marked) return "TarvexSetup " + (launcher.version.empty() ? std::string("(no version)") : launcher.version);
    return "unknown (the stub carries no TarvexSetup launcher mark)";
}

}  // namespace

std::string WithLauncherLines(const std::string& text, const LauncherIdentity& launcher, bool known) {
    if (!known) return text;
    // The last "\nresult " is the anchor, so an earlier line that happens to contain that text
    // cannot draw the inserted lines.
    const std::size_t result = text.rfind("\nresult ");
    if (result == std::string::npos) return text;
    std::string lines = "\nsystem         ";
    lines += SystemOfImage(launcher.image);
    lines += "\nlauncher       " + VersionText(launcher);
    return text.substr(0, result) + lines + text.substr(result);
}

std::string WithLauncherFields(const std::string& json, const LauncherIdentity& launcher, bool known) {
    const std::size_t end = json.rfind('}');
    if (end == std::string::npos) return json;
    std::string fields = ",\"system\":";
    // When `known` is false, the JSON still gets both keys, set to null, while the text gets no
    // lines at all.
    fields += known ? JsonString(SystemOfImage(launcher.image)) : "null";
    fields += ",\"launcher_version\":";
    // A marked launcher with an empty version gives "" here, but "(no version)" in the text.
    fields += known && launcher.marked ? JsonString(launcher.version) : "null";
    return json.substr(0, end) + fields + json.substr(end);
}

}  // namespace tarvex
