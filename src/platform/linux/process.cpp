#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/command_line_quoting.h"
#include "platform/fault_injection.h"
#include "platform/linux/errno_record.h"
#include "platform/linux/stop_signals.h"

extern char** environ;

namespace platform {

namespace {

// The program and its arguments. The line is split back by the Windows rules;
// a known program path at its front is taken as it stands, since those rules
// end a quoted program name at its first quote.
std::vector<std::string> ProgramAndArguments(const std::string& commandLine,
                                             const std::string& programPath) {
    std::string quotedProgram(1, '"');
    quotedProgram += programPath;
    quotedProgram += '"';
    if (programPath.empty() || !commandLine.starts_with(quotedProgram)) {
        return SplitCommandLine(commandLine);
    }
    std::string withoutProgram = "\"\"";
    withoutProgram += commandLine.substr(quotedProgram.size());
    std::vector<std::string> arguments = SplitCommandLine(withoutProgram);
    arguments[0] = programPath;
    return arguments;
}

// The exit status, or 128 plus the signal's number for a child that a signal
// ended (130 after Ctrl+C), as a shell reports it.
std::uint32_t ExitCodeOf(int status) {
    if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    return static_cast<std::uint32_t>(WEXITSTATUS(status));
}

}  // namespace

// The child gets the launcher's environment and folder.
bool StartProcessAndWait(const std::string& commandLine, const std::function<void()>& started,
                         const std::string& programPath, std::uint32_t* exitCode) {
    std::vector<std::string> arguments = ProgramAndArguments(commandLine, programPath);
    if (arguments.empty() || arguments[0].empty()) {
        if (started) started();
        RecordError(ENOENT);
        return false;
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    std::uint32_t injected = 0;
    const int error = FaultDue(FaultPoint::StartProcess, injected)
                          ? static_cast<int>(injected)
                          : ::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error == 0) PassStopSignalsTo(child);
    if (started) started();
    if (error != 0) {
        RecordError(error);
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (exitCode != nullptr) *exitCode = ExitCodeOf(status);
    return true;
}

}  // namespace platform
