// The text rules the tests run the OS-neutral logic under: Windows with a
// single-byte or UTF-8 code page, Windows with a double-byte code page like
// 936 (lead bytes 0x81..0xFE), and POSIX.
#pragma once

#include "platform/text_rules.h"

namespace tarvex_test {

inline bool GbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

inline const platform::TextRules kWindows{platform::NoLeadBytes, platform::PathStyle::Windows};
inline const platform::TextRules kGbk{GbkLeadByte, platform::PathStyle::Windows};
inline const platform::TextRules kPosix{platform::NoLeadBytes, platform::PathStyle::Posix};

}  // namespace tarvex_test
