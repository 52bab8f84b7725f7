#include "platform/interruption.h"

namespace platform {

void RemoveOnInterrupt(const std::string&) {}

void ForgetOnInterrupt() {}

int AddRemovalOnInterrupt(const std::string&) { return -1; }

void ForgetRemovalOnInterrupt(int) {}

}  // namespace platform
