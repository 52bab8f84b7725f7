#include "platform/control_characters.h"

namespace platform {
namespace {

// The length of the sequence `lead` starts; 0 for a byte no well-formed
// sequence starts with (a continuation byte, C0, C1, F5 to FF).
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The smallest code point a sequence of `length` bytes may carry: a smaller
// one is an overlong form.
std::uint32_t LeastCodePoint(std::size_t length) {
    return length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
}

}  // namespace

Utf8Character CharacterAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const std::size_t length = SequenceLength(byte(at));
    if (length == 1) return {1, byte(at), true};
    if (length == 0 || text.size() - at < length) return {};
    std::uint32_t point = byte(at) & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {};
        point = point << 6 | (byte(at + i) & 0x3F);
    }
    if (point < LeastCodePoint(length) || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {};
    return {length, point, true};
}

bool IsPlain(const Utf8Character& character) {
    return character.wellFormed && !IsControlCharacter(character.codePoint);
}

bool IsPlainText(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Character character = CharacterAt(text, at);
        if (!IsPlain(character)) return false;
        at += character.length;
    }
    return true;
}

std::string PlainText(std::string_view text, char standIn) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Character character = CharacterAt(text, at);
        if (IsPlain(character)) {
            plain.append(text, at, character.length);
        } else {
            plain += standIn;
        }
        at += character.length;
    }
    return plain;
}

}  // namespace platform
