#include "platform/interruption.h"

#include <io.h>

#include <cstdio>

namespace platform {

void RemoveOnInterrupt(const std::string&) {}

void ForgetOnInterrupt() {}

bool StandardErrorIsTerminal() { return ::_isatty(_fileno(stderr)) != 0; }

}  // namespace platform
