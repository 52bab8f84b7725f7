// Windows command-line quoting and splitting (the rules of
// CommandLineToArgvW), OS-neutral so both directions are tested everywhere.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Quotes `argument` so that SplitCommandLine gives it back unchanged: left as
// it is unless it is empty or holds a blank, tab, line feed, vertical tab or
// double quote; then wrapped in double quotes, with the backslashes before a
// quote (and before the closing quote) doubled and each quote escaped.
std::string QuoteArgument(const std::string& argument);

// Splits a whole command line the way CommandLineToArgvW does: the first token
// is the program name (a leading quoted part is taken verbatim, backslashes
// included); the rest follow the backslash and quote rules.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

}  // namespace platform
