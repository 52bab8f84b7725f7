// What a control character is, for every text this system prints, shows or
// stores: identity texts, progress names, messages, JSON and the names
// tarvex extract writes to. One rule, so that a text one of them passes
// cannot drive a terminal through another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// One character of a UTF-8 text.
struct Utf8Character {
    std::size_t length = 1;        // its bytes; 1 for a byte that starts no well-formed sequence
    std::uint32_t codePoint = 0;   // when wellFormed
    bool wellFormed = false;       // false: a stray or missing continuation byte, an overlong
                                   // form, a surrogate, a value past U+10FFFF
};

// The character that starts at `at` (below text.size()).
Utf8Character CharacterAt(std::string_view text, std::size_t at);

// C0 (U+0000 to U+001F), DEL (U+007F) and C1 (U+0080 to U+009F, CSI and NEL
// among them): each of them can drive a terminal or break a line.
constexpr bool IsControlCharacter(std::uint32_t codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

// A character that may be shown or stored as it is: well-formed UTF-8 and no
// control character. A byte that is not UTF-8 is none: a bare 0x9B is CSI
// to some terminals.
bool IsPlain(const Utf8Character& character);

// Whether every character of `text` is plain.
bool IsPlainText(std::string_view text);

// `text` with each character that is not plain replaced by `standIn` (one
// for a control character, one for each byte that is not UTF-8).
std::string PlainText(std::string_view text, char standIn);

}  // namespace platform
