// The command line of one tarvex command: options (with or without a value)
// and operands, "--" ending the options.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarvex {

struct ParsedArguments {
    std::set<std::string> flags;                  // given flags, by long name
    std::map<std::string, std::string> values;    // given value options
    std::vector<std::string> operands;
    std::string error;                            // empty when the line is good
};

struct OptionRule {
    std::string name;       // "--stub"
    std::string shortName;  // "-o", or empty
    bool takesValue = false;
};

// Reads `args` (the words after the command). A value is the next word or
// follows "=" ("--stub=PATH"); an option given twice is an error.
ParsedArguments ParseArguments(const std::vector<std::string>& args,
                               const std::vector<OptionRule>& options);

}  // namespace tarvex
