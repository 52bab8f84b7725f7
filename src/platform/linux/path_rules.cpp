#include "platform/path_rules.h"

namespace platform {

const char* PathSeparator() { return "/"; }

// Linux texts are UTF-8: no byte of a multibyte character is ever "/".
TextRules NativeTextRules() { return TextRules{NoLeadBytes, PathStyle::Posix}; }

}  // namespace platform
