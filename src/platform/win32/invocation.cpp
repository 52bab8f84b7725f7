#include "platform/invocation.h"

#include <windows.h>

#include <cstring>

#include "platform/command_line_quoting.h"

namespace platform {
namespace {
constexpr DWORD kModulePathRoom = 1024;  // characters, the NUL included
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

// A path cut short may name another file: it is not used. A cut path comes
// back as long as the whole buffer (1,024, its NUL not counted), a whole one
// shorter (up to 1,023 characters and the NUL). The result is then empty
// with ERROR_INSUFFICIENT_BUFFER as the last-error code.
std::string GetModuleFilePath() {
    char buffer[kModulePathRoom] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, buffer, kModulePathRoom);
    if (length == 0) return std::string();
    if (length >= kModulePathRoom) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return std::string();
    }
    return std::string(buffer, ::strnlen(buffer, length));
}

SwitchSyntax NativeSwitchSyntax() { return SwitchSyntax::CommandLineText; }

}  // namespace platform
