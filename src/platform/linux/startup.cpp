#include "platform/startup.h"

#include <signal.h>

namespace platform {
namespace {

void IgnoreSignal(int) {}

}  // namespace

// A write beyond the file-size limit (RLIMIT_FSIZE) raises SIGXFSZ, which
// would end the launcher on the spot: half-written copies left behind and
// no report. With the signal caught, the write fails with EFBIG instead and
// the launcher reports it like a full disk. A handler rather than SIG_IGN:
// exec puts caught signals back to their default, so the installer still
// starts with the dispositions the launcher itself was given.
void PrepareProcess() {
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
    struct sigaction caught {};
    caught.sa_handler = IgnoreSignal;
    sigemptyset(&caught.sa_mask);
    caught.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &caught, nullptr);
}

// A handler, not SIG_IGN, for the same reason as above.
void TreatClosedPipesAsWriteFailures() {
    struct sigaction caught {};
    caught.sa_handler = IgnoreSignal;
    sigemptyset(&caught.sa_mask);
    caught.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &caught, nullptr);
}

}  // namespace platform
