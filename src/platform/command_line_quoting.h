// Windows command-line quoting and splitting (the rules of
// CommandLineToArgvW), OS-neutral so both directions are tested everywhere.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Quotes `argument` so that SplitCommandLine gives it back unchanged: left as
// it is unless it is empty or holds a blank, tab, line feed, vertical tab or
// double quote; then wrapped in double quotes, with the backslashes before a
// quote (and before the closing quote) doubled and each quote escaped.
std::string QuoteArgument(const std::string& argument);

// The text to write between two double quotes so that SplitCommandLine gives
// `text` back: each quote escaped, the backslashes before a quote and at the
// end doubled. A Windows path (which holds no quote and, naming a file, does
// not end in a backslash) comes back unchanged.
std::string EscapeInsideQuotes(const std::string& text);

// Splits a whole command line the way CommandLineToArgvW does: the first token
// is the program name (a leading quoted part is taken verbatim, backslashes
// included); the rest follow the backslash and quote rules.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// One argument of an argument line: its text (quotes and escapes resolved)
// and where it begins in the line.
struct LineArgument {
    std::string text;
    std::size_t start;
};

// Splits a line of arguments alone (no program name first) by the same rules.
std::vector<LineArgument> SplitArgumentLine(const std::string& argumentLine);

}  // namespace platform
