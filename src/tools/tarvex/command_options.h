// The one table of tarvex's commands and their options: the option rules
// each command parses with, its usage line and option lines in --help, and
// the summary of `tarvex --help` are all made from it (the pack identity
// options from the table of identity fields), so none can miss an option.
#pragma once

#include <string>
#include <vector>

#include "tools/tarvex/arguments.h"

namespace tarvex {

struct OptionEntry {
    std::string name;       // "--stub"
    std::string shortName;  // "-o", or empty
    std::string valueName;  // "LAUNCHER"; empty for a flag
    std::string help;       // its lines in --help, '\n' between them
    std::string heading;    // a paragraph --help shows before it; may be empty
};

struct CommandEntry {
    std::string name;      // "pack"
    std::string operands;  // "SOURCE TARGET"
    std::string summary;   // what it does, for tarvex --help
    std::vector<OptionEntry> options;  // --help (-h) not among them: every command takes it
};

const std::vector<CommandEntry>& Commands();
// The command named `name`; nullptr for none.
const CommandEntry* FindCommand(const std::string& name);

// What the command's line is parsed with: its options and --help (-h).
std::vector<OptionRule> OptionRules(const CommandEntry& command);

// "usage: tarvex pack [--for windows|linux] ... SOURCE TARGET", wrapped to
// 80 columns.
std::string UsageLine(const CommandEntry& command, const std::string& lead = "usage: ");

// Each option with its help, two columns.
std::string OptionLines(const CommandEntry& command);

}  // namespace tarvex
