#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/command_line_quoting.h"
#include "platform/posix/errno_record.h"

extern char** environ;

namespace platform {

// The line is split back by the Windows rules into the program and its
// arguments; the child gets the launcher's environment and folder.
bool StartProcessAndWait(const std::string& commandLine, const std::function<void()>& started) {
    std::vector<std::string> arguments = SplitCommandLine(commandLine);
    if (arguments.empty() || arguments[0].empty()) {
        if (started) started();
        RecordError(ENOENT);
        return false;
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const int error = ::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (started) started();
    if (error != 0) {
        RecordError(error);
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace platform
