/*
 * Removes registered files when SIGINT, SIGTERM or SIGHUP arrives, then lets the signal end the
 * process as it would have. Paths sit in fixed buffers so the handler needs no allocation; slot 0
 * belongs to RemoveOnInterrupt, and slots 1 to 7 are handed out as tokens.
 */
#include "platform/interruption.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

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
    // Restoring the default action and raising the signal again ends the process with that
    // signal's status.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void Arm(int slot, const std::string& path) {
    // The slot is disarmed during the copy, so a signal never unlinks a half-written path.
    interruptArmed[slot] = 0;
    std::memcpy(interruptPaths[slot], path.c_str(), path.size() + 1);
    interruptArmed[slot] = 1;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, RemoveAndEnd);
}

}  // namespace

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
