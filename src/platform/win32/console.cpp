#include "platform/console.h"

#include <io.h>
#include <windows.h>

#include <cstdio>

namespace platform {

// A GUI launcher often has no standard error at all: the runtime then gives
// it no descriptor, and there is no terminal to ask about.
bool StandardErrorIsTerminal() {
    const int fd = ::_fileno(stderr);
    return fd >= 0 && ::_isatty(fd) != 0;
}

std::size_t StandardErrorColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

}  // namespace platform
