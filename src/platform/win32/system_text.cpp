#include "platform/system_text.h"

#include <windows.h>

#include <cstdio>

namespace platform {

// The buffer the system allocates is not released: the process ends moments
// after the report has been shown.
std::string SystemErrorText(std::uint32_t code) {
    char* text = nullptr;
    ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                         FORMAT_MESSAGE_FROM_SYSTEM,
                     nullptr, code, 0x400, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    return text == nullptr ? std::string() : std::string(text);
}

namespace {

// A launcher started from a console, a script or a test harness gets the
// report on its standard error too; a launcher started from Explorer has no
// such handle and only shows the box.
void WriteStandardError(const std::string& text) {
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    std::string line = text;
    if (line.empty() || line.back() != '\n') line += '\n';
    size_t written = 0;
    while (written < line.size()) {
        DWORD done = 0;
        if (!::WriteFile(handle, line.data() + written, static_cast<DWORD>(line.size() - written),
                         &done, nullptr) ||
            done == 0) {
            break;
        }
        written += done;
    }
}

}  // namespace

void ShowReport(const std::string& title, const std::string& text) {
    // The progress line goes out first, so a shared pipe or file reads in
    // order.
    std::fflush(stdout);
    WriteStandardError(text);
    ::MessageBoxA(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace platform
