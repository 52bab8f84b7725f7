// The file name `tarvex extract` writes to when no -o is given: the name the
// package's record carries, which whoever made the package chose.
#pragma once

#include <string>

namespace tarvex {

// The record's payload name as a file name in the current folder: whatever
// folders it names are dropped. Empty when nothing usable remains, or when
// the name holds a control character or bytes that are not UTF-8.
std::string BareFileName(const std::string& recorded);

// Empty when `name` (a bare file name) may be written without asking; else
// why not and which -o writes it, as one sentence: a name that begins with a
// dot (a login script, a hidden file) or one that Windows treats specially
// (CON, NUL, COM1, ..., or one ending in a dot or a blank).
std::string WhyNameNeedsAsking(const std::string& name);

}  // namespace tarvex
