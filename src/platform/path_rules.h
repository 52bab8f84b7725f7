// The platform's path and text conventions, for the OS-neutral logic.
#pragma once

#include "platform/text_rules.h"

namespace platform {

// "\\" on Windows, "/" on POSIX: what the program writes where it joins paths.
const char* PathSeparator();

// How this platform splits paths and recognises double-byte characters.
TextRules NativeTextRules();

}  // namespace platform
