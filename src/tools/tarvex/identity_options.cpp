/*
 * Builds the product identity for pack from an optional JSON identity file and the per-field
 * options, then validates it. ReadIdentityOptions gathers each field's value into one map of
 * Given, file members first and options overwriting them, and remembers where each value came from
 * so that Refuse can report a bad value either as a usage error or against its file member. It
 * takes the texts and the elevation level, adds the target's file name and runs CheckIdentity once
 * over everything; icon files are read only after that check passes.
 */
#include "tools/tarvex/identity_options.h"

#include <map>

#include "package/icon_file.h"
#include "package/input_problem.h"
#include "platform/files.h"
#include "platform/path_rules.h"
#include "platform/text_rules.h"
#include "tools/tarvex/identity_file.h"
#include "tools/tarvex/input_files.h"
#include "tools/tarvex/tool_output.h"

namespace tarvex {
namespace {

// 16 MiB (16 << 20 = 16777216 bytes), the largest identity or icon file that is read.
constexpr std::uint64_t kMostFileSize = std::uint64_t{16} << 20;

// The whole file, opened by the one open-and-check for inputs; an
// InputProblem when it cannot be read. `what` names what the file should be.
platform::Result<std::string> ReadWholeFile(const std::string& path, const char* what) {
    platform::Result<platform::File> file = OpenInputFile(path, what);
    if (!file) return file.failure();
    const platform::Result<std::string> read = platform::Guard([&]() -> platform::Result<std::string> {
        const std::uint64_t length = file->Length();
        if (length > kMostFileSize) return package::InputProblem("is larger than 16 MiB");
        std::string bytes(static_cast<std::size_t>(length), '\0');
        // A read shorter than the length taken just before means the file shrank in between.
        if (file->Read(bytes.data(), bytes.size()) != bytes.size()) {
            return package::InputProblem("changed while it was read");
        }
        return bytes;
    });
    // BadInput failures, such as the two InputProblems above, pass through unchanged; a failure of
    // any other kind becomes an InputProblem naming its cause.
    if (!read && read.failure().kind != platform::FailureKind::BadInput) {
        return package::InputProblem("cannot read: " + CauseOf(read.failure()));
    }
    return read;
}

bool IsAbsolute(const std::string& path) {
    // A leading slash or backslash, or a colon as the second character, makes a path absolute:
    // "/x", "\\x" and "C:x" count, "icons/x.ico" does not.
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

std::string PlaceIn(const std::string& path, const JsonPlace& place) {
    return path + ":" + std::to_string(place.line) + ":" + std::to_string(place.column);
}

std::string FieldNames() {
    std::string names;
    for (const package::IdentityField& field : package::IdentityFields()) {
        names += std::string(names.empty() ? "" : ", ") + field.name;
    }
    return names;
}

// One field's value and where it came from: an option, or a member of the
// identity file.
struct Given {
    std::string value;
    std::string file;          // the identity file; empty for an option
    bool fromFolder = false;   // a relative path put in the identity file's folder
};

// Reports a bad value where it came from: an option's as a usage error, a
// file's as "FILE: "member": ...". Returns the exit code.
int Refuse(const package::IdentityField& field, const Given& given, const std::string& optionWhy,
           const std::string& fileWhy) {
    if (given.file.empty()) return UsageError("pack", optionWhy);
    return Fail(given.file, std::string("\"") + field.name + "\": " + fileWhy);
}

// The --identity file's members by field name; an icon path made relative
// to its folder.
bool ReadIdentityFile(const std::string& path, std::map<std::string, Given>& given, int& exitCode) {
    const platform::Result<std::string> text = ReadWholeFile(path, "identity file");
    if (!text) {
        exitCode = Fail(path, package::ProblemText(text.failure()));
        return false;
    }
    std::map<std::string, JsonMember> members;
    JsonProblem bad;
    if (!ReadIdentityJson(*text, members, bad)) {
        exitCode = Fail(PlaceIn(path, bad.place), bad.what);
        return false;
    }
    // `members` is ordered by name, so when several members are unknown, the one first in name
    // order is reported, at its own line and column.
    for (const auto& [name, member] : members) {
        bool known = false;
        for (const package::IdentityField& field : package::IdentityFields()) known = known || name == field.name;
        if (!known) {
            exitCode = Fail(PlaceIn(path, member.place),
                            "\"" + name + "\" is no identity member (" + FieldNames() + ")");
            return false;
        }
        given[name] = Given{member.value, path};
    }
    const auto icon = given.find("icon");
    // A relative icon path is joined to the identity file's folder, separator included:
    // "conf/id.json" with "app.ico" gives "conf/app.ico". An identity file with no folder in its
    // path leaves the icon path as it is but still marks it, for the hint in TakeIcon.
    if (icon != given.end() && !IsAbsolute(icon->second.value)) {
        const std::size_t separator = platform::FindLastSeparator(path, platform::NativeTextRules());
        if (separator != std::string::npos) icon->second.value = path.substr(0, separator + 1) + icon->second.value;
        icon->second.fromFolder = true;
    }
    return true;
}

// A text is taken as it is given (CheckIdentity checks it with the others).
bool TakeText(const package::IdentityField& field, const Given& given, package::ProductIdentity& identity,
              int& exitCode) {
    // Only emptiness is refused at this point.
    if (!given.value.empty()) {
        identity.texts[field.name] = given.value;
        return true;
    }
    exitCode = Refuse(field, given, std::string("--") + field.name + " cannot be empty",
                      "is empty: give a text or leave the member out");
    return false;
}

bool TakeLevel(const package::IdentityField& field, const Given& given, package::ProductIdentity& identity,
               int& exitCode) {
    // ElevationLevel gives an empty result for an unknown name; the message then lists every entry
    // of kElevationLevels, separated by commas.
    identity.elevation = package::ElevationLevel(given.value);
    if (!identity.elevation.empty()) return true;
    std::string levels;
    for (const char* level : package::kElevationLevels) levels += std::string(levels.empty() ? "" : ", ") + level;
    const std::string why = "unknown level '" + OneLine(given.value) + "'";
    exitCode = Refuse(field, given, why + " for --" + field.name + " (" + levels + ")", why + " (" + levels + ")");
    return false;
}

bool TakeIcon(const package::IdentityField& field, const Given& given, package::ProductIdentity& identity,
              int& exitCode) {
    platform::Result<std::string> bytes = ReadWholeFile(given.value, "icon file");
    std::string problem;
    if (!bytes) {
        problem = package::ProblemText(bytes.failure());
    } else if (const auto images = package::ReadIconFile(*bytes); !images) {
        problem = package::ProblemText(images.failure());
    } else {
        // Only the raw bytes are kept; parsing the images serves just as a check.
        identity.icon = std::move(*bytes);
        return true;
    }
    if (given.file.empty()) {
        exitCode = Fail(given.value, problem);
    } else {
        // The folder hint is added only when the path was joined in ReadIdentityFile and could not
        // be opened, which is recognised by the problem text beginning with "cannot open".
        const bool missing = given.fromFolder && problem.rfind("cannot open", 0) == 0;
        exitCode = Fail(given.file, std::string("\"") + field.name + "\": " + given.value + ": " + problem +
                                        (missing ? " (a relative path is taken from the identity file's folder)" : ""));
    }
    return false;
}

}  // namespace

// One rule per identity field, named with "--" in front, and --identity last.
std::vector<OptionRule> IdentityOptionRules() {
    std::vector<OptionRule> rules;
    for (const package::IdentityField& field : package::IdentityFields()) {
        rules.push_back({std::string("--") + field.name, "", true});
    }
    rules.push_back({"--identity", "", true});
    return rules;
}

// Takes the first option in rule order, not command-line order: if a field option and --identity
// are both given, the field option is returned, since --identity comes last.
std::string FirstIdentityOption(const ParsedArguments& parsed) {
    for (const OptionRule& rule : IdentityOptionRules()) {
        if (parsed.values.count(rule.name) != 0) return rule.name;
    }
    return {};
}

bool ReadIdentityOptions(const ParsedArguments& parsed, const std::string& target, package::ProductIdentity& identity,
                         int& exitCode) {
    std::map<std::string, Given> given;
    const auto file = parsed.values.find("--identity");
    // The file is read first so that the options in the loop below overwrite its members.
    if (file != parsed.values.end() && !ReadIdentityFile(file->second, given, exitCode)) return false;
    for (const package::IdentityField& field : package::IdentityFields()) {
        const auto option = parsed.values.find(std::string("--") + field.name);
        if (option != parsed.values.end()) given[field.name] = Given{option->second, ""};
    }
    for (const package::IdentityField& field : package::IdentityFields()) {
        const auto value = given.find(field.name);
        if (value == given.end()) continue;
        // Icon fields are passed over here with true and are read after CheckIdentity.
        const bool taken = field.kind == package::IdentityValue::Text
                               ? TakeText(field, value->second, identity, exitCode)
                           : field.kind == package::IdentityValue::Level
                               ? TakeLevel(field, value->second, identity, exitCode)
                               : true;
        if (!taken) return false;
    }
    const platform::PathParts parts = platform::SplitPath(target, platform::NativeTextRules());
    identity.fileName = parts.baseName + parts.extension;
    // Every value as it goes into the package, checked once; a problem is
    // told where its value came from (TARGET's name: the command line).
    if (const std::optional<package::IdentityProblem> problem = package::CheckIdentity(identity)) {
        // A problem without a field concerns the file name taken from TARGET, so it is a usage
        // error; a problem with a field is reported where that field's value came from.
        exitCode = problem->field == nullptr
                       ? UsageError("pack", problem->Text())
                       : Refuse(*problem->field, given[problem->field->name], problem->Text(),
                                problem->why + problem->advice);
        return false;
    }
    // Icons are read last, so an icon file is opened only once every other value has passed.
    for (const package::IdentityField& field : package::IdentityFields()) {
        const auto value = given.find(field.name);
        if (field.kind == package::IdentityValue::IconFile && value != given.end() &&
            !TakeIcon(field, value->second, identity, exitCode)) {
            return false;
        }
    }
    return true;
}

}  // namespace tarvex
