/*
 * Flushes standard output before _exit, which skips stdio flushing and exit handlers, then ends
 * the process.
 */
#include "platform/process_exit.h"

#include <unistd.h>

#include <cstdio>

namespace platform {

void ExitProcessNow(unsigned exitCode) {
    std::fflush(stdout);
    ::_exit(static_cast<int>(exitCode));
}

void WriteStandardOutput(const char* text) { std::fputs(text, stdout); }

}  // namespace platform
