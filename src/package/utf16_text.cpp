/*
 * Converts text between UTF-8 and UTF-16LE, two bytes a unit with the low byte first. Encoding
 * takes the UTF-8 text one code point at a time through platform::CharacterAt and splits points
 * above U+FFFF into a surrogate pair. Decoding joins a high surrogate with a following low one,
 * turns any other surrogate into U+FFFD, and writes each point out through AppendUtf8.
 */
#include "package/utf16_text.h"

#include <cstdint>

#include "platform/control_characters.h"

namespace package {

namespace {

// The code point that starts at `at`, advancing `at`; false for bytes that
// are no valid UTF-8 there.
bool NextCodePoint(const std::string& text, std::size_t& at, std::uint32_t& point) {
    const platform::Utf8Character character = platform::CharacterAt(text, at);
    if (!character.wellFormed) return false;
    point = character.codePoint;
    at += character.length;
    return true;
}

// Callers pass at most 0xFFFF, so the two bytes hold the whole unit.
void AppendUnit(std::string& out, std::uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

}  // namespace

bool AppendUtf16(const std::string& utf8, std::string& out) {
    // Units gather here first, so `out` stays unchanged when a bad byte turns up midway.
    std::string units;
    std::uint32_t point = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        if (!NextCodePoint(utf8, at, point)) return false;
        // U+1F600 gives 0xF600 after the subtraction: 0xD800|0x3D = 0xD83D, then 0xDC00|0x200 =
        // 0xDE00.
        if (point >= 0x10000) {
            AppendUnit(units, 0xD800 | ((point - 0x10000) >> 10));
            AppendUnit(units, 0xDC00 | ((point - 0x10000) & 0x3FF));
        } else {
            AppendUnit(units, point);
        }
    }
    out += units;
    return true;
}

std::size_t Utf16Length(const std::string& utf8) {
    std::string units;
    // On invalid UTF-8 nothing is appended, so the result is 0.
    AppendUtf16(utf8, units);
    return units.size() / 2;
}

std::string Utf8FromUtf16(const std::string& utf16) {
    std::string out;
    const auto unit = [&utf16](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(utf16[i]) |
                                          static_cast<unsigned char>(utf16[i + 1]) << 8);
    };
    // A last odd byte is dropped, since each step needs two.
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
        std::uint32_t point = unit(i);
        // Joining needs a whole second unit: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        if (point >= 0xD800 && point <= 0xDBFF && i + 3 < utf16.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) <= 0xDFFF) {
            point = 0x10000 + ((point - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (point >= 0xD800 && point <= 0xDFFF) {
            point = 0xFFFD;
        }
        AppendUtf8(out, point);
    }
    return out;
}

void AppendUtf8(std::string& out, std::uint32_t point) {
    // U+00E9 takes the two-byte branch: 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | point >> 6);
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | point >> 12);
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | point >> 18);
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

}  // namespace package
