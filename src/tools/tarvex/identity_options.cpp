#include "tools/tarvex/identity_options.h"

#include <array>
#include <map>

#include "package/icon_file.h"
#include "package/version_resource.h"
#include "platform/files.h"
#include "platform/path_rules.h"
#include "platform/text_rules.h"
#include "tools/tarvex/identity_file.h"
#include "tools/tarvex/input_files.h"
#include "tools/tarvex/tool_output.h"

namespace tarvex {

const char* const kIdentityHelp =
    "\n"
    "A Windows package can carry the product's identity instead of the launcher's\n"
    "(the icon Explorer shows, the texts in its properties, the progress window's\n"
    "name and icon). Texts are UTF-8, at most 256 characters, no control characters:\n"
    "  --icon FILE.ico          the product's icon (an .ico file, PNG images too)\n"
    "  --product-name TEXT      ProductName, and FileDescription without --description\n"
    "  --product-version TEXT   ProductVersion and FileVersion; its leading numbers\n"
    "                           (up to four, each at most 65535) the numeric version\n"
    "  --company TEXT           CompanyName\n"
    "  --description TEXT       FileDescription\n"
    "  --copyright TEXT         LegalCopyright\n"
    "  --identity FILE.json     all of these as one JSON object of texts, named as the\n"
    "                           options without their dashes in front; an \"icon\" path\n"
    "                           is taken relative to the JSON file's folder\n";

namespace {

constexpr std::uint64_t kMostFileSize = std::uint64_t{16} << 20;

struct Field {
    const char* name;  // the option without "--", and the JSON member
    std::string ProductIdentity::*text;
};

const Field kFields[] = {
    {"product-name", &ProductIdentity::productName}, {"product-version", &ProductIdentity::productVersion},
    {"company", &ProductIdentity::company},          {"description", &ProductIdentity::description},
    {"copyright", &ProductIdentity::copyright},
};

bool ReadWholeFile(const std::string& path, const char* what, std::string& bytes, int& exitCode) {
    platform::File file;
    std::string problem;
    if (!OpenInputFile(path, what, file, problem)) {
        exitCode = Fail(path, problem);
        return false;
    }
    try {
        const std::uint64_t length = file.Length();
        if (length > kMostFileSize) {
            exitCode = Fail(path, "is larger than 16 MiB");
            return false;
        }
        bytes.assign(static_cast<std::size_t>(length), '\0');
        if (file.Read(bytes.data(), bytes.size()) != bytes.size()) {
            exitCode = Fail(path, "changed while it was read");
            return false;
        }
    } catch (const platform::FileError& error) {
        exitCode = Fail(path, "cannot read: " + CauseOf(error.SystemCode()));
        return false;
    }
    return true;
}

bool IsAbsolute(const std::string& path) {
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

// The --identity file's members; an icon path made relative to its folder.
bool ReadIdentityFile(const std::string& path, std::map<std::string, std::string>& members, int& exitCode) {
    std::string text;
    if (!ReadWholeFile(path, "identity file", text, exitCode)) return false;
    std::string problem;
    if (!ReadIdentityJson(text, members, problem)) {
        exitCode = Fail(path, "is no identity file: " + problem);
        return false;
    }
    for (const auto& [name, value] : members) {
        bool known = name == "icon";
        for (const Field& field : kFields) known = known || name == field.name;
        if (!known) {
            exitCode = Fail(path, "names '" + name + "', which is no identity option");
            return false;
        }
    }
    const auto icon = members.find("icon");
    if (icon != members.end() && !IsAbsolute(icon->second)) {
        const std::size_t separator = platform::FindLastSeparator(path, platform::NativeTextRules());
        if (separator != std::string::npos) icon->second = path.substr(0, separator + 1) + icon->second;
    }
    return true;
}

}  // namespace

std::vector<OptionRule> IdentityOptionRules() {
    std::vector<OptionRule> rules{{"--icon", "", true}, {"--identity", "", true}};
    for (const Field& field : kFields) rules.push_back({std::string("--") + field.name, "", true});
    return rules;
}

bool AnyIdentityOption(const ParsedArguments& parsed) {
    for (const OptionRule& rule : IdentityOptionRules()) {
        if (parsed.values.count(rule.name) != 0) return true;
    }
    return false;
}

bool ReadIdentityOptions(const ParsedArguments& parsed, const std::string& target, ProductIdentity& identity,
                         int& exitCode) {
    std::map<std::string, std::string> members;
    const auto file = parsed.values.find("--identity");
    if (file != parsed.values.end() && !ReadIdentityFile(file->second, members, exitCode)) return false;
    for (const OptionRule& rule : IdentityOptionRules()) {
        const auto given = parsed.values.find(rule.name);
        if (rule.name != "--identity" && given != parsed.values.end()) members[rule.name.substr(2)] = given->second;
    }
    for (const Field& field : kFields) {
        const auto given = members.find(field.name);
        if (given == members.end()) continue;
        if (given->second.empty()) {
            exitCode = UsageError("pack", std::string("--") + field.name + " cannot be empty");
            return false;
        }
        identity.*field.text = given->second;
    }
    const platform::PathParts parts = platform::SplitPath(target, platform::NativeTextRules());
    identity.fileName = parts.baseName + parts.extension;
    std::string problem;
    std::array<std::uint16_t, 4> numbers{};
    if (!CheckIdentityTexts(identity, problem) || !ParseVersionNumbers(identity.productVersion, numbers)) {
        if (problem.empty()) problem = "the product version has a number over 65535";
        exitCode = UsageError("pack", problem);
        return false;
    }
    const auto icon = members.find("icon");
    if (icon == members.end()) return true;
    if (!ReadWholeFile(icon->second, "icon file", identity.icon, exitCode)) return false;
    std::vector<IconImage> images;
    if (!ReadIconFile(identity.icon, images, problem)) {
        exitCode = Fail(icon->second, problem);
        return false;
    }
    return true;
}

}  // namespace tarvex
