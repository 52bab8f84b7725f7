#include "platform/process_exit.h"

#include <sysexits.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

void ExitProcessNow(std::uint32_t exitCode) {
    std::fflush(stdout);
    ::_exit(static_cast<int>(exitCode));
}

std::uint32_t AlreadyRunningExitCode() { return EX_TEMPFAIL; }

// Flushed at once: the installer shares the stream and must not overtake it.
void WriteStandardOutput(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void WriteStandardError(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

}  // namespace platform
