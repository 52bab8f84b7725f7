/*
 * Builds the single table of tarvex's commands and options, and derives from it the parser's rules
 * and the --help texts. MakeCommands assembles the table, and PackOptions appends one option for
 * each identity field after pack's six fixed options. Commands keeps the table in a function-local
 * static, and FindCommand, OptionRules, UsageLine and OptionLines all read that same table.
 */
#include "tools/tarvex/command_options.h"

#include <algorithm>

#include "package/product_identity.h"

namespace tarvex {
namespace {

// Usage lines wrap before they pass 80 columns, and option help text starts at column 27.
constexpr std::size_t kWidth = 80;
constexpr std::size_t kHelpColumn = 27;

const char* const kIdentityHeading =
    "A Windows package can carry the product's identity instead of the launcher's\n"
    "(the icon Explorer shows, the texts in its properties, the progress window's\n"
    "name and icon) and ask for other rights. Texts are UTF-8, at most 256\n"
    "characters, no control characters. A linux package takes none of these.";

std::vector<OptionEntry> PackOptions() {
    std::vector<OptionEntry> options = {
        {"--for", "", "windows|linux",
         "the launcher of that system from this installation\n(any letter case; default: this system's)", ""},
        {"--stub", "", "LAUNCHER", "this launcher (or a package made with one) instead", ""},
        {"--checksum", "", "", "store the payload digest (the default)", ""},
        {"--no-checksum", "", "", "store no payload digest", ""},
        {"--force", "", "", "replace a TARGET that is no TarvexSetup package", ""},
        {"--json", "", "", "the success line as one JSON object", ""},
    };
    // Only the first identity field is added while the list still holds the six fixed options, so
    // the heading appears once, before that field. If there are no identity fields, there is no
    // heading.
    for (const package::IdentityField& field : package::IdentityFields()) {
        options.push_back({std::string("--") + field.name, "", field.valueName, field.help,
                           options.size() == 6 ? kIdentityHeading : ""});
    }
    options.push_back({"--identity", "", "FILE.json",
                       "all of these as one JSON object of texts, named as the\noptions without their dashes in "
                       "front; an \"icon\" path\nis taken relative to the JSON file's folder",
                       ""});
    return options;
}

std::vector<CommandEntry> MakeCommands() {
    return {
        {"pack", "SOURCE TARGET", "make a self-extracting package of the installer SOURCE", PackOptions()},
        {"inspect", "PACKAGE...", "tell what packages hold",
         {{"--json", "", "", "one JSON object per package, one per line", ""}}},
        {"verify", "PACKAGE...", "check packages; exit code 1 when one is not sound",
         {{"--json", "", "", "one JSON object per package, one per line (as inspect --json)", ""}}},
        {"extract", "PACKAGE", "write a package's payload to a file",
         {{"--output", "-o", "FILE", "where to write the payload; - for standard output", ""},
          {"--force", "", "", "replace an existing FILE", ""}}},
    };
}

// "[--stub LAUNCHER]", "[-o|--output FILE]"; --checksum and --no-checksum
// as one choice.
std::vector<std::string> UsageWords(const CommandEntry& command) {
    std::vector<std::string> words;
    for (const OptionEntry& option : command.options) {
        if (option.name == "--no-checksum") continue;
        std::string word = "[";
        if (!option.shortName.empty()) word += option.shortName + "|";
        word += option.name;
        if (option.name == "--checksum") word += "|--no-checksum";
        if (!option.valueName.empty()) word += " " + option.valueName;
        words.push_back(word + "]");
    }
    // The operands close the usage, e.g. "SOURCE TARGET" for pack.
    words.push_back(command.operands);
    return words;
}

}  // namespace

const std::vector<CommandEntry>& Commands() {
    // The table is built on the first call and kept for the rest of the run, so the pointers
    // FindCommand returns stay valid.
    static const std::vector<CommandEntry> commands = MakeCommands();
    return commands;
}

const CommandEntry* FindCommand(const std::string& name) {
    for (const CommandEntry& command : Commands()) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

std::vector<OptionRule> OptionRules(const CommandEntry& command) {
    std::vector<OptionRule> rules;
    for (const OptionEntry& option : command.options) {
        // An option takes a value exactly when it names one: --stub LAUNCHER does, --force does
        // not.
        rules.push_back({option.name, option.shortName, !option.valueName.empty()});
    }
    rules.push_back({"--help", "-h", false});
    return rules;
}

std::string UsageLine(const CommandEntry& command, const std::string& lead) {
    std::string text = lead + "tarvex " + command.name;
    const std::size_t indent = text.size() + 1;
    std::size_t lineStart = 0;
    for (const std::string& word : UsageWords(command)) {
        // A word moves to a new line when the current line's length, one blank and the word would
        // exceed 80. For "usage: tarvex pack" (18 characters) the indent is 19, so a wrapped line
        // gets 18 blanks and then " word", lining up with the first word.
        if (text.size() - lineStart + 1 + word.size() > kWidth) {
            text += "\n";
            lineStart = text.size();
            text += std::string(indent - 1, ' ');
        }
        text += " " + word;
    }
    return text + "\n";
}

std::string OptionLines(const CommandEntry& command) {
    std::string text;
    for (const OptionEntry& option : command.options) {
        if (!option.heading.empty()) text += "\n" + option.heading + "\n";
        std::string line = "  ";
        if (!option.shortName.empty()) line += option.shortName + ", ";
        line += option.name;
        if (!option.valueName.empty()) line += " " + option.valueName;
        // The name column is padded to 27, or to two blanks past a longer name; "  --stub
        // LAUNCHER" (17 characters) grows to 27. Each later help line is indented by the same 27
        // after its '\n'.
        line.resize(std::max(line.size() + 2, kHelpColumn), ' ');
        for (const char c : option.help) {
            line += c;
            if (c == '\n') line.append(kHelpColumn, ' ');
        }
        text += line + "\n";
    }
    return text;
}

}  // namespace tarvex
