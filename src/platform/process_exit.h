// Ending the process. Standard output is flushed first: the progress line
// must survive a pipe or a file even though the process ends abruptly.
#pragma once

namespace platform {

[[noreturn]] void ExitProcessNow(unsigned exitCode);

// Writes `text` to standard output (printf semantics: buffered, unchecked).
void WriteStandardOutput(const char* text);

}  // namespace platform
