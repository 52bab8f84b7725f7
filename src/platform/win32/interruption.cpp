#include "platform/interruption.h"

#include <windows.h>

#include <atomic>

namespace platform {
namespace {

// Set by the progress window's thread, read by the staging thread.
std::atomic<bool> stopRequested{false};

}  // namespace

void RemoveOnInterrupt(const std::string&) {}

void ForgetOnInterrupt() {}

int AddRemovalOnInterrupt(const std::string&) { return -1; }

void ForgetRemovalOnInterrupt(int) {}

// The window notes the user's stop itself.
void CatchStopRequests() {}

void RequestStop() { stopRequested.store(true); }

bool StopRequested() { return stopRequested.load(); }

std::uint32_t StoppedExitCode() { return ERROR_INSTALL_USEREXIT; }

std::uint32_t StoppedErrorCode() { return ERROR_CANCELLED; }

void LeaveStopRequestsToTheInstaller() {}

}  // namespace platform
