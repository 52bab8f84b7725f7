#include "platform/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/linux/stop_signals.h"

namespace platform {
namespace {

// What the signal handler removes: copies it can read without allocating.
// Slot 0 is RemoveOnInterrupt's.
constexpr int kSlots = 8;
char interruptPaths[kSlots][4096];
volatile std::sig_atomic_t interruptArmed[kSlots] = {};

void RemoveAndEnd(int signal) {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (interruptArmed[slot] != 0) ::unlink(interruptPaths[slot]);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void Arm(int slot, const std::string& path) {
    interruptArmed[slot] = 0;
    std::memcpy(interruptPaths[slot], path.c_str(), path.size() + 1);
    interruptArmed[slot] = 1;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, RemoveAndEnd);
}

// The signal of the user's stop while staging; 0 while there is none.
volatile std::sig_atomic_t stopSignal = 0;
// 0 while staging; -1 once the installer is about to start, then its
// process id: stop signals are then the installer's.
volatile std::sig_atomic_t installerProcess = 0;

void OnStopSignal(int signal) {
    const int installer = installerProcess;
    if (installer == 0) {
        if (stopSignal == 0) stopSignal = signal;
        return;
    }
    // The terminal's Ctrl+C has reached the installer already; a signal sent
    // to the launcher alone is passed on.
    if (installer > 0 && signal != SIGINT) {
        const int savedErrno = errno;
        ::kill(installer, signal);
        errno = savedErrno;
    }
}

}  // namespace

void CatchStopRequests() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction caught {};
        caught.sa_handler = OnStopSignal;
        sigemptyset(&caught.sa_mask);
        caught.sa_flags = SA_RESTART;  // the copy notices the stop at its next block
        ::sigaction(signal, &caught, nullptr);
    }
}

void RequestStop() {
    if (stopSignal == 0) stopSignal = SIGTERM;
}

bool StopRequested() { return stopSignal != 0; }

std::uint32_t StoppedExitCode() { return 128u + static_cast<std::uint32_t>(stopSignal); }

std::uint32_t StoppedErrorCode() { return ECANCELED; }

void LeaveStopRequestsToTheInstaller() { installerProcess = -1; }

void PassStopSignalsTo(pid_t installer) {
    if (installerProcess != 0) installerProcess = static_cast<std::sig_atomic_t>(installer);
}

void RemoveOnInterrupt(const std::string& path) {
    if (path.size() >= sizeof interruptPaths[0]) return;
    Arm(0, path);
}

void ForgetOnInterrupt() { interruptArmed[0] = 0; }

int AddRemovalOnInterrupt(const std::string& path) {
    if (path.size() >= sizeof interruptPaths[0]) return -1;
    for (int slot = 1; slot < kSlots; ++slot) {
        if (interruptArmed[slot] == 0) {
            Arm(slot, path);
            return slot;
        }
    }
    return -1;
}

void ForgetRemovalOnInterrupt(int token) {
    if (token > 0 && token < kSlots) interruptArmed[token] = 0;
}

}  // namespace platform
