/*
 * Keeps one path that a caught SIGINT, SIGTERM or SIGHUP unlinks before the signal ends the
 * process as it would have. Alongside it are small path checks and moves that report failure
 * through the recorded errno.
 */
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/posix/errno_record.h"

namespace platform {
namespace {

// What the signal handler removes: a copy it can read without allocating.
char interruptPath[4096];
// Cleared while the path is rewritten, so a signal arriving mid-copy unlinks nothing.
volatile std::sig_atomic_t interruptArmed = 0;

// Restores the default action and raises again, so the process still ends by that signal.
void RemoveAndEnd(int signal) {
    if (interruptArmed != 0) ::unlink(interruptPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void RemoveOnInterrupt(const std::string& path) {
    if (path.size() >= sizeof interruptPath) return;
    interruptArmed = 0;
    std::memcpy(interruptPath, path.c_str(), path.size() + 1);
    interruptArmed = 1;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, RemoveAndEnd);
}

void ForgetOnInterrupt() { interruptArmed = 0; }

// Matches on device and inode, so two names of one file agree; any stat failure counts as
// different.
bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// O_EXCL fails if anything exists at path; the mode is reduced by the umask.
bool CreateNewFile(const std::string& path, bool executable) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          executable ? 0777 : 0666);
    if (fd < 0) {
        RecordErrno();
        return false;
    }
    ::close(fd);
    return true;
}

bool MoveFileOver(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    RecordErrno();
    return false;
}

bool IsFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace platform
