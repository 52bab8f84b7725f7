// OS-neutral text rules: multibyte-aware search, upper-casing and path split.
// The lead-byte test is injected so the double-byte (DBCS) handling that
// Windows needs is exercised by tests on every OS.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

using LeadByteTest = bool (*)(unsigned char);

// True for no byte: UTF-8 and single-byte code pages.
bool NoLeadBytes(unsigned char);

enum class PathStyle {
    Windows,  // "\\" and "/" separate, "X:" is a drive
    Posix,    // "/" separates, there is no drive
};

struct TextRules {
    LeadByteTest isLeadByte = NoLeadBytes;
    PathStyle pathStyle = PathStyle::Windows;
};

// Upper-cases a to z, stepping over double-byte characters whole; lengths and
// positions never change.
std::string UpperCase(const std::string& text, const TextRules& rules);

// Position of the first occurrence of `needle` in `haystack` that starts on a
// character boundary, or std::string::npos.
std::size_t FindText(const std::string& haystack, const std::string& needle,
                     const TextRules& rules);

// Position of the last path separator that is a whole character, or npos.
std::size_t FindLastSeparator(const std::string& path, const TextRules& rules);

struct PathParts {
    std::string drive;      // "C:" or empty
    std::string directory;  // keeps its trailing separator
    std::string baseName;
    std::string extension;  // keeps its leading dot; empty when none
};

// The split of _splitpath: the extension starts at the last dot after the
// last separator.
PathParts SplitPath(const std::string& path, const TextRules& rules);

// C-locale white space (space, \t, \n, \v, \f, \r); no byte above 127
// counts as white space.
bool IsAsciiSpace(char c);
std::string TrimLeadingSpace(const std::string& text);
std::string TrimSpace(const std::string& text);

}  // namespace platform
