/*
 * Turns a list of arguments into Windows command-line text and a command line back into its
 * arguments, following the rules of CommandLineToArgvW. QuoteArgument and EscapeInsideQuotes build
 * the text; SplitCommandLine reads it back. The program name is split on its own because it takes
 * no escapes. The rest of the line goes through SplitArgumentsFrom, which SplitArgumentLine also
 * uses for a line that has no program name.
 */
#include "platform/command_line_quoting.h"

#include <utility>

namespace platform {
namespace {

// An empty argument is quoted so that it comes back as "" instead of disappearing between blanks.
bool NeedsQuotes(const std::string& argument) {
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string::npos;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The program name: a leading quoted part runs to the next quote with no
// escapes at all; otherwise the name runs to the first blank.
size_t SplitProgramName(const std::string& line, std::string& name) {
    size_t pos = 0;
    // A quote with no closing quote takes the rest of the line as the name. For "C:\a b\x.exe" -v
    // the name is C:\a b\x.exe, backslashes kept, and pos points just past the closing quote.
    if (!line.empty() && line[0] == '"') {
        const size_t close = line.find('"', 1);
        const size_t end = close == std::string::npos ? line.size() : close;
        name = line.substr(1, end - 1);
        pos = close == std::string::npos ? line.size() : close + 1;
    } else {
        while (pos < line.size() && !IsBlank(line[pos])) ++pos;
        name = line.substr(0, pos);
    }
    return pos;
}

// The arguments of `line` from `pos` on, by the backslash and quote rules.
std::vector<LineArgument> SplitArgumentsFrom(const std::string& commandLine, size_t pos) {
    std::vector<LineArgument> arguments;
    while (true) {
        while (pos < commandLine.size() && IsBlank(commandLine[pos])) ++pos;
        if (pos >= commandLine.size()) break;

        // start is where the argument's first non-blank character lies in the line, before any
        // quote or escape is resolved.
        LineArgument found{std::string(), pos};
        std::string& argument = found.text;
        bool inQuotes = false;
        // Blanks end an argument only outside quotes; a quote toggles that state and is not
        // copied.
        while (pos < commandLine.size() && (inQuotes || !IsBlank(commandLine[pos]))) {
            size_t backslashes = 0;
            while (pos < commandLine.size() && commandLine[pos] == '\\') {
                ++backslashes;
                ++pos;
            }
            // Backslashes before a quote are halved. With 3 before it, one backslash and a literal
            // quote are kept; with 2, one backslash is kept and the quote opens or closes quoting.
            if (pos < commandLine.size() && commandLine[pos] == '"') {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';  // an escaped quote
                    ++pos;
                } else if (inQuotes && pos + 1 < commandLine.size() && commandLine[pos + 1] == '"') {
                    argument += '"';  // "" inside quotes is a literal quote
                    pos += 2;
                } else {
                    inQuotes = !inQuotes;
                    ++pos;
                }
            } else {
                // Backslashes that are not followed by a quote are kept as they are. The check
                // below stops at the end of the line or at a blank outside quotes, which ends the
                // argument.
                argument.append(backslashes, '\\');
                if (pos < commandLine.size() && (inQuotes || !IsBlank(commandLine[pos]))) {
                    argument += commandLine[pos];
                    ++pos;
                }
            }
        }
        arguments.push_back(std::move(found));
    }
    return arguments;
}

}  // namespace

std::string EscapeInsideQuotes(const std::string& text) {
    std::string escaped;
    size_t backslashes = 0;
    // Backslashes are counted until the next other character shows whether they stand before a
    // quote. For a\"b the result is a\\\"b.
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            escaped.append(backslashes * 2 + 1, '\\');
        } else {
            escaped.append(backslashes, '\\');
        }
        backslashes = 0;
        escaped += c;
    }
    // Backslashes at the end are doubled because the caller's closing quote follows them.
    escaped.append(backslashes * 2, '\\');
    return escaped;
}

std::string QuoteArgument(const std::string& argument) {
    if (!NeedsQuotes(argument)) return argument;
    std::string quoted(1, '"');
    quoted += EscapeInsideQuotes(argument);
    quoted += '"';
    return quoted;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> arguments;
    std::string program;
    size_t pos = SplitProgramName(commandLine, program);
    arguments.push_back(program);
    // The program name always comes first, even when it is empty.
    for (LineArgument& argument : SplitArgumentsFrom(commandLine, pos)) arguments.push_back(std::move(argument.text));
    return arguments;
}

std::vector<LineArgument> SplitArgumentLine(const std::string& argumentLine) {
    return SplitArgumentsFrom(argumentLine, 0);
}

}  // namespace platform
