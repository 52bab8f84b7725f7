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

// A path that fills the whole buffer may have been cut short, and a path
// cut short may name another file: it is not used. The result is then empty
// with ERROR_INSUFFICIENT_BUFFER as the last-error code.
std::string GetModuleFilePath() {
    char buffer[kModulePathRoom] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, buffer, kModulePathRoom);
    if (length == 0) return std::string();
    if (length >= kModulePathRoom - 1) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return std::string();
    }
    return std::string(buffer, ::strnlen(buffer, length));
}

SwitchSyntax NativeSwitchSyntax() { return SwitchSyntax::CommandLineText; }

}  // namespace platform
