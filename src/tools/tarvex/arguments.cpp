/*
 * Splits one command's words into flags, option values and operands, checking them against a table
 * of option rules. ParseArguments reads the words left to right and stops at the first error.
 * FindOption matches a word against each rule's long or short name.
 */
#include "tools/tarvex/arguments.h"

namespace tarvex {
namespace {

const OptionRule* FindOption(const std::vector<OptionRule>& options, const std::string& word) {
    for (const OptionRule& option : options) {
        if (word == option.name || (!option.shortName.empty() && word == option.shortName)) return &option;
    }
    return nullptr;
}

}  // namespace

ParsedArguments ParseArguments(const std::vector<std::string>& args,
                               const std::vector<OptionRule>& options) {
    ParsedArguments parsed;
    bool optionsEnded = false;
    // The loop ends as soon as an error is set, so the words after a bad option are never read.
    for (std::size_t i = 0; i < args.size() && parsed.error.empty(); ++i) {
        const std::string& word = args[i];
        // An empty word, a lone "-" and every word after "--" are operands.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            parsed.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // Only words starting with "--" are split at '=': "--stub=PATH" gives equals 6, name
        // "--stub" and value "PATH". "-o=x" stays whole and is reported as an unknown option.
        const std::size_t equals = word.rfind("--", 0) == 0 ? word.find('=') : std::string::npos;
        const std::string name = word.substr(0, equals);
        const OptionRule* option = FindOption(options, name);
        if (option == nullptr) {
            parsed.error = "unknown option '" + name + "'";
        } else if (parsed.flags.count(option->name) != 0 || parsed.values.count(option->name) != 0) {
            parsed.error = option->name + " given twice";
        } else if (!option->takesValue) {
            if (equals != std::string::npos) parsed.error = option->name + " takes no value, not '" + word.substr(equals + 1) + "'";
            parsed.flags.insert(option->name);
        } else if (equals != std::string::npos) {
            parsed.values[option->name] = word.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next word is taken even when it starts with '-', so "-o -" gives the value "-".
            parsed.values[option->name] = args[++i];
        } else {
            parsed.error = option->name + " needs a value";
        }
    }
    return parsed;
}

}  // namespace tarvex
