#include "platform/invocation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/command_line_quoting.h"
#include "platform/linux/errno_record.h"
#include "platform/owned_handle.h"

namespace platform {
namespace {

constexpr size_t kModulePathRoom = 1024;          // the first try
constexpr size_t kLongestModulePath = 1u << 20;  // beyond any file system's paths

// argv as the kernel keeps it: NUL-terminated strings one after another.
std::vector<std::string> ReadArgv() {
    std::string raw;
    const OwnedHandle file(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
    if (file.IsSet()) {
        char chunk[4096];
        while (true) {
            const ssize_t n = ::read(static_cast<int>(file.Get()), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            raw.append(chunk, static_cast<size_t>(n));
        }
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

// The whole link, however long: a path cut short could name another file.
std::string GetModuleFilePath() {
    std::vector<char> buffer(kModulePathRoom);
    while (buffer.size() <= kLongestModulePath) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length <= 0) {
            RecordErrno();
            return std::string();
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
    RecordError(ENAMETOOLONG);
    return std::string();
}

SwitchSyntax NativeSwitchSyntax() { return SwitchSyntax::ArgumentList; }

}  // namespace platform
