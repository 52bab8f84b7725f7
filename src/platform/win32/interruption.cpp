#include "platform/interruption.h"

namespace platform {

void RemoveOnInterrupt(const std::string&) {}

void ForgetOnInterrupt() {}

}  // namespace platform
