#include "platform/path_rules.h"

#include <windows.h>

namespace platform {
namespace {

// Lead bytes of the process's ANSI code page: none under UTF-8, the first
// bytes of double-byte characters under a legacy code page such as 936.
bool IsAnsiLeadByte(unsigned char c) { return ::IsDBCSLeadByte(c) != FALSE; }

}  // namespace

const char* PathSeparator() { return "\\"; }

TextRules NativeTextRules() { return TextRules{IsAnsiLeadByte, PathStyle::Windows}; }

}  // namespace platform
