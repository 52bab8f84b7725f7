/*
 * Byte-string helpers that walk text one character at a time, where a character is one byte or,
 * when the injected lead-byte test accepts a byte, that byte and the next. Every scan advances by
 * CharLength, so a trail byte that happens to equal a letter, a dot or a separator is never looked
 * at on its own. SplitPath builds on FindLastSeparator and the same stepping to find the
 * extension's dot, while the space helpers look at single bytes only.
 */
#include "platform/text_rules.h"

namespace platform {
namespace {

// Length in bytes of the character that starts at `pos`: 2 for a lead byte
// followed by a trail byte, else 1.
size_t CharLength(const std::string& text, size_t pos, const TextRules& rules) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    // A lead byte that is the last byte has no trail byte to take, so it counts as one byte and no
    // scan steps past the end.
    if (rules.isLeadByte(c) && pos + 1 < text.size()) return 2;
    return 1;
}

bool IsSeparator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

}  // namespace

bool NoLeadBytes(unsigned char) { return false; }

std::string UpperCase(const std::string& text, const TextRules& rules) {
    std::string upper = text;
    for (size_t pos = 0; pos < upper.size(); pos += CharLength(upper, pos, rules)) {
        if (upper[pos] >= 'a' && upper[pos] <= 'z') upper[pos] = static_cast<char>(upper[pos] - 'a' + 'A');
    }
    return upper;
}

size_t FindText(const std::string& haystack, const std::string& needle, const TextRules& rules) {
    if (needle.empty()) return 0;
    // Stepping by characters keeps a match from starting on a trail byte; the bound stops once
    // fewer than needle.size() bytes remain.
    for (size_t pos = 0; pos + needle.size() <= haystack.size();
         pos += CharLength(haystack, pos, rules)) {
        if (haystack.compare(pos, needle.size(), needle) == 0) return pos;
    }
    return std::string::npos;
}

size_t FindLastSeparator(const std::string& path, const TextRules& rules) {
    size_t last = std::string::npos;
    for (size_t pos = 0; pos < path.size(); pos += CharLength(path, pos, rules)) {
        if (IsSeparator(path[pos], rules.pathStyle)) last = pos;
    }
    return last;
}

PathParts SplitPath(const std::string& path, const TextRules& rules) {
    PathParts parts;
    size_t begin = 0;
    // When the first byte is a lead byte, the ':' is its trail byte and not a drive colon.
    if (rules.pathStyle == PathStyle::Windows && path.size() >= 2 && path[1] == ':' &&
        !rules.isLeadByte(static_cast<unsigned char>(path[0]))) {
        parts.drive = path.substr(0, 2);
        begin = 2;
    }
    const std::string rest = path.substr(begin);
    const size_t separator = FindLastSeparator(rest, rules);
    const size_t nameBegin = separator == std::string::npos ? 0 : separator + 1;
    parts.directory = rest.substr(0, nameBegin);
    const std::string name = rest.substr(nameBegin);

    size_t lastDot = std::string::npos;
    for (size_t pos = 0; pos < name.size(); pos += CharLength(name, pos, rules)) {
        if (name[pos] == '.') lastDot = pos;
    }
    // "a.tar.gz" gives baseName "a.tar" and extension ".gz", while "archive" keeps its whole name
    // as baseName and an empty extension.
    if (lastDot == std::string::npos) {
        parts.baseName = name;
    } else {
        parts.baseName = name.substr(0, lastDot);
        parts.extension = name.substr(lastDot);
    }
    return parts;
}

bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string TrimLeadingSpace(const std::string& text) {
    size_t begin = 0;
    while (begin < text.size() && IsAsciiSpace(text[begin])) ++begin;
    return text.substr(begin);
}

std::string TrimSpace(const std::string& text) {
    std::string trimmed = TrimLeadingSpace(text);
    size_t end = trimmed.size();
    while (end > 0 && IsAsciiSpace(trimmed[end - 1])) --end;
    trimmed.resize(end);
    return trimmed;
}

}  // namespace platform
