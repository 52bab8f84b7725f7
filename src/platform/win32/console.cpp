#include "platform/console.h"

#include <io.h>

#include <cstdio>

namespace platform {

// A GUI launcher often has no standard error at all: the runtime then gives
// it no descriptor, and there is no terminal to ask about.
bool StandardErrorIsTerminal() {
    const int fd = ::_fileno(stderr);
    return fd >= 0 && ::_isatty(fd) != 0;
}

}  // namespace platform
