#include "platform/invocation.h"

#include <windows.h>

#include <cwchar>

#include "platform/command_line_quoting.h"

namespace platform {
namespace {
constexpr DWORD kModulePathRoom = 1024;  // UTF-16 units, the NUL included
}

std::string GetProcessCommandLine() {
    const char* line = ::GetCommandLineA();
    return line == nullptr ? std::string() : std::string(line);
}

std::vector<std::string> GetProcessArguments() {
    std::vector<std::string> arguments = SplitCommandLine(GetProcessCommandLine());
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

// A path cut short may name another file: it is not used. The path is read
// in UTF-16, 1,024 units with the NUL, so that its length limit is in
// characters whatever the script (in the 8-bit form a Chinese character takes
// three bytes of the buffer). A cut path comes back as long as the whole
// buffer, a whole one shorter. It is then handed on in the process code
// page, which the manifest makes UTF-8, as every other path of the program.
// Empty, with the cause as the last-error code (ERROR_INSUFFICIENT_BUFFER for
// a path too long, ERROR_NO_UNICODE_TRANSLATION for one the code page cannot
// write), when the path cannot be had whole.
std::string GetModuleFilePath() {
    wchar_t buffer[kModulePathRoom] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, kModulePathRoom);
    if (length == 0) return std::string();
    if (length >= kModulePathRoom) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return std::string();
    }
    const int units = static_cast<int>(::wcsnlen(buffer, length));
    // A code page other than UTF-8 (a system that ignores the manifest's)
    // may lack a character: such a path would name another file.
    BOOL lossy = FALSE;
    BOOL* const lossReport = ::GetACP() == CP_UTF8 ? nullptr : &lossy;
    const int size = ::WideCharToMultiByte(CP_ACP, 0, buffer, units, nullptr, 0, nullptr, nullptr);
    std::string path(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size <= 0 ||
        ::WideCharToMultiByte(CP_ACP, 0, buffer, units, path.data(), size, nullptr, lossReport) != size ||
        lossy) {
        ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return std::string();
    }
    return path;
}

SwitchSyntax NativeSwitchSyntax() { return SwitchSyntax::CommandLineText; }

}  // namespace platform
