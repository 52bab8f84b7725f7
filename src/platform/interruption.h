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

// The same for files of a run's own that live side by side (working copies,
// a package under its temporary name): each is removed on an interrupt
// until its token is forgotten. At most a few at once; -1 (and nothing
// registered) beyond them, or on Windows.
int AddRemovalOnInterrupt(const std::string& path);
void ForgetRemovalOnInterrupt(int token);

}  // namespace platform
