// What a program that replaces a file whole needs from the file system:
// telling whether two paths are one file, creating a file that did not exist
// before, and moving a finished file over another in one step.
#pragma once

#include <string>

namespace platform {

// True when both paths exist and name the same file, also through links
// (POSIX: device and inode; Windows: volume serial and file index).
bool IsSameFile(const std::string& a, const std::string& b);

// Creates `path` empty, failing when anything exists under that name
// (O_CREAT|O_EXCL; CREATE_NEW). POSIX: the file gets 0777 (`executable`)
// or 0666 under the process's umask.
bool CreateNewFile(const std::string& path, bool executable);

// Moves `from` over `to` in one step, replacing a file there (rename;
// MoveFileExA with MOVEFILE_REPLACE_EXISTING). False with the last-error
// code set when it cannot.
bool MoveFileOver(const std::string& from, const std::string& to);

// Removes `path` when the process is stopped by an interrupt (Ctrl+C,
// SIGTERM, SIGHUP) before ForgetOnInterrupt is called, so that a half-written
// file does not outlive the run; one file at a time. A kill that cannot be
// caught (SIGKILL) leaves it. Windows: a no-op (the file is open without
// sharing until the process has ended, so nothing could remove it sooner).
void RemoveOnInterrupt(const std::string& path);
void ForgetOnInterrupt();

// True when `path` is a folder (following links).
bool IsFolder(const std::string& path);

// Whether standard error is a terminal (progress is shown only there).
bool StandardErrorIsTerminal();

}  // namespace platform
