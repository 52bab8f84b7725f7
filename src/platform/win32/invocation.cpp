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

// A path longer than the buffer comes back cut short (and NUL-terminated on
// current Windows); the text ends at the first NUL either way.
std::string GetModuleFilePath() {
    char buffer[kModulePathRoom] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, buffer, kModulePathRoom);
    const size_t stored = length < kModulePathRoom ? length : kModulePathRoom;
    return std::string(buffer, ::strnlen(buffer, stored));
}

SwitchSyntax NativeSwitchSyntax() { return SwitchSyntax::CommandLineText; }

}  // namespace platform
