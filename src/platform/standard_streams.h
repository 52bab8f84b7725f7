// Standard input and output as byte streams, for tools that pass files
// through them (`tarvex extract -o -`, `tarvex inspect -`).
#pragma once

namespace platform {

// Windows: no line-end translation (and on input no end at Ctrl+Z) from
// here on. POSIX: nothing to do.
void UseBinaryStandardInput();
void UseBinaryStandardOutput();

}  // namespace platform
