#include "platform/terminal_columns.h"

#include <cstdint>

#include "platform/control_characters.h"

namespace platform {
namespace {

struct Range {
    std::uint32_t first;
    std::uint32_t last;
};

// The wide (W) and fullwidth (F) blocks of Unicode's East Asian Width that
// terminals draw two columns wide: Hangul Jamo, CJK symbols, kana, Bopomofo,
// the CJK ideographs and their extensions, Yi, Hangul syllables,
// compatibility ideographs and forms, fullwidth forms, and the emoji blocks.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

bool IsWide(std::uint32_t codePoint) {
    for (const Range& range : kWide) {
        if (codePoint >= range.first && codePoint <= range.last) return true;
    }
    return false;
}

// The character at `at`: its length in bytes (1 for a byte that starts no
// well-formed sequence) and its width in columns.
struct Columns {
    std::size_t bytes;
    std::size_t columns;
};

Columns ColumnsAt(const std::string& text, std::size_t at) {
    const Utf8Character character = CharacterAt(text, at);
    if (!character.wellFormed) return {1, 1};
    return {character.length, IsWide(character.codePoint) ? std::size_t{2} : std::size_t{1}};
}

}  // namespace

std::size_t TerminalColumns(const std::string& text) {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Columns character = ColumnsAt(text, at);
        columns += character.columns;
        at += character.bytes;
    }
    return columns;
}

std::string FirstColumns(const std::string& text, std::size_t columns) {
    std::size_t used = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Columns character = ColumnsAt(text, at);
        if (used + character.columns > columns) return text.substr(0, at);
        used += character.columns;
        at += character.bytes;
    }
    return text;
}

std::string ShortenedToColumns(const std::string& text, std::size_t columns) {
    if (TerminalColumns(text) <= columns) return text;
    if (columns == 0) return std::string();
    return FirstColumns(text, columns - 1) + "\xE2\x80\xA6";
}

}  // namespace platform
