// tarvex: the release engineer's console tool. It packs an installer for
// Windows or Linux from either system, and inspects, verifies and unpacks
// packages, with the launcher's own package code.
#include <cerrno>
#include <cstdio>
#include <exception>
#include <cstring>
#include <string>
#include <vector>

#include "platform/startup.h"
#include "tarvex_version.h"
#include "tools/tarvex/command_options.h"
#include "tools/tarvex/commands.h"
#include "tools/tarvex/tool_output.h"

namespace {

// Every command's usage line, from the table of options, and what it does.
std::string Help() {
    std::string help = "usage: tarvex COMMAND [OPTIONS] ARGUMENTS\n\n";
    for (const tarvex::CommandEntry& command : tarvex::Commands()) {
        help += tarvex::UsageLine(command, "  ") + "      " + command.summary + "\n";
    }
    return help +
           "\n"
           "  tarvex --version | --help | help COMMAND | COMMAND --help\n"
           "\n"
           "Exit codes: 0 success (every package sound), 1 failure (a package damaged),\n"
           "2 a wrong command line.\n";
}

int RunCommand(const std::string& command, const std::vector<std::string>& args) {
    if (command == "pack") return tarvex::PackCommand(args);
    if (command == "inspect") return tarvex::InspectCommand(args);
    if (command == "verify") return tarvex::VerifyCommand(args);
    if (command == "extract") return tarvex::ExtractCommand(args);
    return tarvex::UsageError("", "unknown command '" + command + "' (pack, inspect, verify or extract)");
}

}  // namespace

namespace {

int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty()) return tarvex::UsageError("", "no COMMAND given");
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "--version" || command == "-V") {
        std::printf("tarvex %s\n", TARVEX_VERSION_TEXT);
        return tarvex::kSuccess;
    }
    if (command == "--help" || command == "-h" || (command == "help" && args.empty())) {
        std::fputs(Help().c_str(), stdout);
        return tarvex::kSuccess;
    }
    if (command == "help") {
        if (args.size() > 1) return tarvex::UsageError("", "help takes one COMMAND, not also '" + args[1] + "'");
        return RunCommand(args.front(), {"--help"});
    }
    return RunCommand(command, args);
}

}  // namespace

// No exception leaves the tool: whatever escapes a command is reported as a
// failure (its temporary files are gone with the unwinding).
int main(int argc, char** argv) {
    platform::PrepareProcess();
    platform::TreatClosedPipesAsWriteFailures();
    try {
        const int exitCode = Run(argc, argv);
        // What was printed must have arrived: a closed pipe or a full disk
        // behind standard output is a failure, not a success.
        if (exitCode == tarvex::kSuccess && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
            std::fprintf(stderr, "tarvex: cannot write standard output: %s\n", std::strerror(errno));
            return tarvex::kFailure;
        }
        return exitCode;
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "tarvex: unexpected failure: %s\n", error.what());
        return tarvex::kFailure;
    }
}
