// What happens to an unfinished file when the user stops the program.
#pragma once

#include <string>

namespace platform {

// Removes `path` when the process is stopped by an interrupt (Ctrl+C,
// SIGTERM, SIGHUP) before ForgetOnInterrupt is called, so that a half-written
// file does not outlive the run; one file at a time. A kill that cannot be
// caught (SIGKILL) leaves it. Windows: a no-op (the file is open without
// sharing until the process has ended, so nothing could remove it sooner).
void RemoveOnInterrupt(const std::string& path);
void ForgetOnInterrupt();

}  // namespace platform
