#include "platform/interruption.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace platform {
namespace {

// What the signal handler removes: a copy it can read without allocating.
char interruptPath[4096];
volatile std::sig_atomic_t interruptArmed = 0;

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

}  // namespace platform
