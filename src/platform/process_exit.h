// Ending the process. Standard output is flushed first: the progress line
// must survive a pipe or a file even though the process ends abruptly.
#pragma once

namespace platform {

[[noreturn]] void ExitProcessNow(unsigned exitCode);

// Writes `text` to standard output and flushes it; failures are ignored.
void WriteStandardOutput(const char* text);

// Writes `text` to standard error and flushes it; failures are ignored.
void WriteStandardError(const char* text);

}  // namespace platform
