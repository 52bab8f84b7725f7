// Ending the process. Standard output is flushed first: the progress line
// must survive a pipe or a file even though the process ends abruptly.
#pragma once

#include <cstdint>

namespace platform {

[[noreturn]] void ExitProcessNow(std::uint32_t exitCode);

// The exit code of a package that another one, still installing, turned
// away: Windows' ERROR_INSTALL_ALREADY_RUNNING (1618), on which deployment
// tools retry; POSIX: 75 (EX_TEMPFAIL, "a temporary failure, try again"),
// since an exit status has eight bits.
std::uint32_t AlreadyRunningExitCode();

// Writes `text` to standard output and flushes it; failures are ignored.
void WriteStandardOutput(const char* text);

// Writes `text` to standard error and flushes it; failures are ignored.
void WriteStandardError(const char* text);

}  // namespace platform
