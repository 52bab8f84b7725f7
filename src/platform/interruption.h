// What happens to an unfinished file when the user stops the program.
#pragma once

#include <cstdint>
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

// The end user asking the install road to stop while it stages the
// installer: Windows, the progress window's Cancel button, its close box or
// Escape (RequestStop, from the window's thread); POSIX, SIGINT, SIGTERM or
// SIGHUP once CatchStopRequests has run (a signal the launcher was started
// with ignored, as nohup does, stays ignored). The staging stops at its next
// block and cleans up as after a failure; nothing is started.
void CatchStopRequests();
void RequestStop();
bool StopRequested();
// The run's exit code after a stop: Windows ERROR_INSTALL_USEREXIT (1602);
// POSIX 128 plus the signal's number (130, 143, 129), as a shell reports a
// program that a signal ended.
std::uint32_t StoppedExitCode();
// The error code a step stopped this way fails with (ERROR_CANCELLED;
// ECANCELED).
std::uint32_t StoppedErrorCode();
// From the installer's start on, a stop request is the installer's: the
// launcher waits for it and returns its code. POSIX: SIGINT is left to the
// terminal, which sends it to the installer too (both are in its
// foreground process group); SIGTERM and SIGHUP sent to the launcher are
// passed on to the installer (StartProcessAndWait names it). Windows: the
// window is gone by then; nothing to do.
void LeaveStopRequestsToTheInstaller();

}  // namespace platform
