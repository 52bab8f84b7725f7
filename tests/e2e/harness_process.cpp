// Process-level test harness: child processes with their output captured.
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tarvex_e2e {

// ---------------------------------------------------------------- processes

Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
    // Whatever this object still runs is killed and reaped first; other is left with pid and
    // descriptors at -1, so its destructor does nothing.
    if (this != &other) {
        Kill();
        pid_ = other.pid_;
        outFd_ = other.outFd_;
        errFd_ = other.errFd_;
        ended_ = other.ended_;
        status_ = other.status_;
        startedAt_ = other.startedAt_;
        result_ = std::move(other.result_);
        other.pid_ = -1;
        other.outFd_ = other.errFd_ = -1;
    }
    return *this;
}

Child::~Child() { Kill(); }

bool Child::Start(const Command& command) {
    int outPipe[2];
    int errPipe[2];
    // The read ends carry O_CLOEXEC so they never follow an exec; the copies dup2 makes on 1 and 2
    // lose the flag and survive.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return false;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return false;
    }
    // envp and argv point into envText and argvText, which must stay alive until execve; they are
    // built before fork.
    std::vector<std::string> envText;
    for (const auto& [name, value] : command.env) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvText = command.argv;
    std::vector<char*> argv;
    for (std::string& entry : argvText) argv.push_back(entry.data());
    argv.push_back(nullptr);

    startedAt_ = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(command.discardOutput ? null : outPipe[1], 1);
        ::dup2(command.discardOutput ? null : errPipe[1], 2);
        // Nothing of the test's own (or its starter's) descriptors reaches the
        // launcher, so that what its installer finds open is the launcher's.
        ::close_range(3, ~0U, 0);
        // 126 marks a bad working folder and 127 a failed execve; execve takes argv[0] as a path,
        // with no PATH search.
        if (!command.folder.empty() && ::chdir(command.folder.c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    pid_ = pid;
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    ended_ = false;
    result_ = RunResult{};
    result_.started = true;
    return true;
}

// Reads what the pipes hold, waiting at most `waitMs` for more. The end of a
// pipe is not waited for: a process the child started may still hold it.
void Child::Drain(int waitMs) {
    for (;;) {
        // poll skips negative descriptors, so a pipe already closed just reports nothing. The loop
        // ends on a timeout, when both pipes are closed, or after a pass that read no data.
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, waitMs);
        if (ready <= 0) return;
        bool gotData = false;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is taken too, so a read of 0 at the writer's end closes that pipe.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result_.out : result_.err).append(buffer, static_cast<size_t>(n));
                gotData = true;
            } else {
                ::close(fds[i].fd);
                (i == 0 ? outFd_ : errFd_) = -1;
            }
        }
        if (outFd_ < 0 && errFd_ < 0) return;
        if (!gotData) return;
    }
}

bool Child::Running() {
    if (pid_ < 0 || ended_) return false;
    // Emptying the pipes here keeps a child that writes a lot from blocking on a full pipe while
    // the caller polls.
    Drain(0);
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return !ended_;
}

RunResult Child::Finish(std::chrono::milliseconds timeout) {
    if (pid_ < 0) return result_;
    // The deadline counts from Start, not from this call: a 120 s timeout after 100 s of polling
    // Running leaves 20 s.
    const auto deadline = startedAt_ + timeout;
    while (!ended_) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
            ended_ = true;
            result_.timedOut = true;
            break;
        }
        Drain(20);
        if (::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    }
    result_.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
    // A last short read picks up output written just before the end; closing then drops whatever a
    // still-running grandchild writes later.
    Drain(100);
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
    outFd_ = errFd_ = -1;
    // A child ended by a signal, including the kill on timeout, gives -1.
    result_.exitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    // With pid_ at -1, a later Finish returns the stored result_, and Kill does not signal again.
    pid_ = -1;
    return result_;
}

void Child::Signal(int signal) {
    // Nothing is sent before Start, after Finish, or once Running has seen the end.
    if (pid_ >= 0 && !ended_) ::kill(pid_, signal);
}

void Child::SignalGroup(int signal) {
    if (pid_ >= 0 && !ended_) ::kill(-pid_, signal);
}

void Child::Kill() {
    // SIGKILL goes to the whole group, and the child is reaped so that no zombie stays; its output
    // is dropped.
    if (pid_ >= 0 && !ended_) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
    pid_ = outFd_ = errFd_ = -1;
}

RunResult RunProcess(const Command& command, std::chrono::milliseconds timeout) {
    Child child;
    // A failed start gives a result with started false and exitCode -1.
    if (!child.Start(command)) return RunResult{};
    return child.Finish(timeout);
}

}  // namespace tarvex_e2e
