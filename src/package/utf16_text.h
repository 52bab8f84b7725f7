// UTF-8 to UTF-16 (little-endian) for texts that go into Windows resources.
#pragma once

#include <cstdint>
#include <string>

namespace package {

// Appends the UTF-16LE form of `utf8` to `out`; false (with `out` unchanged)
// when `utf8` is no valid UTF-8: a stray or missing continuation byte, an
// overlong form, a surrogate or a value past U+10FFFF.
bool AppendUtf16(const std::string& utf8, std::string& out);

// The number of UTF-16 units of a valid UTF-8 text.
std::size_t Utf16Length(const std::string& utf8);

// The UTF-8 form of UTF-16LE units (`utf16` holds 2 bytes a unit); an
// unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const std::string& utf16);

// Appends the UTF-8 form of the code point `point` (at most U+10FFFF).
void AppendUtf8(std::string& out, std::uint32_t point);

}  // namespace package
