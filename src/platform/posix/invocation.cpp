#include "platform/invocation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/command_line_quoting.h"

namespace platform {
namespace {

constexpr size_t kModulePathRoom = 1024;  // characters, the NUL included

// argv as the kernel keeps it: NUL-terminated strings one after another.
std::vector<std::string> ReadArgv() {
    std::string raw;
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char chunk[4096];
        while (true) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            raw.append(chunk, static_cast<size_t>(n));
        }
        ::close(fd);
    }
    std::vector<std::string> argv;
    size_t begin = 0;
    while (begin < raw.size()) {
        size_t end = raw.find('\0', begin);
        if (end == std::string::npos) end = raw.size();
        argv.push_back(raw.substr(begin, end - begin));
        begin = end + 1;
    }
    return argv;
}

}  // namespace

std::vector<std::string> GetProcessArguments() {
    std::vector<std::string> argv = ReadArgv();
    if (!argv.empty()) argv.erase(argv.begin());
    return argv;
}

// The own path in double quotes, then every argument quoted by the Windows
// rules, so that the line splits back into exactly the same arguments.
std::string GetProcessCommandLine() {
    std::string line = "\"";
    line += GetModuleFilePath();
    line += '"';
    for (const std::string& argument : GetProcessArguments()) {
        line += ' ';
        line += QuoteArgument(argument);
    }
    return line;
}

std::string GetModuleFilePath() {
    char buffer[kModulePathRoom] = {};
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return std::string();
    return std::string(buffer, static_cast<size_t>(length));
}

SwitchSyntax NativeSwitchSyntax() { return SwitchSyntax::ArgumentList; }

}  // namespace platform
