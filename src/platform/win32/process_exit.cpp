#include "platform/process_exit.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>

namespace platform {

// ExitProcess discards what the C runtime still buffers: flush first, so the
// progress line reaches a pipe or a file.
void ExitProcessNow(std::uint32_t exitCode) {
    std::fflush(stdout);
    ::ExitProcess(exitCode);
}

std::uint32_t AlreadyRunningExitCode() { return ERROR_INSTALL_ALREADY_RUNNING; }

// Standard output is switched to binary once, so the texts arrive byte for
// byte ("\r\n" stays "\r\n" instead of becoming "\r\r\n").
void WriteStandardOutput(const char* text) {
    // A flag rather than a guarded static: the guard would bring the thread
    // library's condition variables into the stub.
    static std::atomic<bool> switched{false};
    // A launcher started from Explorer has no standard output at all; the
    // runtime is then left alone and the text goes nowhere.
    if (!switched.exchange(true)) {
        const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            std::fflush(stdout);
            ::_setmode(::_fileno(stdout), _O_BINARY);
        }
    }
    std::fputs(text, stdout);
    std::fflush(stdout);  // before the installer, which shares the stream, writes
}

void WriteStandardError(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

}  // namespace platform
