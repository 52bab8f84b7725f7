// tarvex inspect, verify and extract: what a package holds, whether it is
// sound, and its payload as a file, read with the launcher's own package
// code; nothing in a package is ever run.
#include <cstdio>

#include "inspect/package_inspection.h"
#include "package/package_engine.h"
#include "tools/tarvex/inspection_output.h"
#include "platform/file_identity.h"
#include "platform/interruption.h"
#include "platform/files.h"
#include "platform/path_rules.h"
#include "tools/tarvex/arguments.h"
#include "tools/tarvex/commands.h"
#include "tools/tarvex/tool_output.h"

namespace tarvex {
namespace {

constexpr const char* kInspectHelp =
    "usage: tarvex inspect [--json] PACKAGE...\n"
    "\n"
    "Tells what each package holds: its record, payload, stub, the bytes after the\n"
    "trailer (a code-signing certificate table or not) and the payload digest.\n"
    "  --json  one JSON object per package, one per line\n"
    "Exit code 1 when any package is not sound (the reason on standard error).\n";

constexpr const char* kVerifyHelp =
    "usage: tarvex verify PACKAGE...\n"
    "\n"
    "Checks each package: 'PACKAGE: sound' on standard output, or the reason it is\n"
    "not on standard error. Exit code 1 when any package is not sound.\n";

constexpr const char* kExtractHelp =
    "usage: tarvex extract [-o FILE] [--force] PACKAGE\n"
    "\n"
    "Writes the payload of a sound package to FILE (default: the name its record\n"
    "carries, as a bare file name in the current folder). Nothing is run.\n"
    "  -o, --output FILE  where to write the payload\n"
    "  --force            replace an existing FILE\n";

// Parses a reading command's line; true when the command should go on.
bool ReadLine(const std::vector<std::string>& args, const std::string& command, const char* help,
              std::vector<OptionSpec> options, ParsedArguments& parsed, int& exitCode) {
    options.push_back({"--help", "-h", false});
    parsed = ParseArguments(args, options);
    if (!parsed.error.empty()) {
        exitCode = UsageError(command, parsed.error);
    } else if (parsed.flags.count("--help") != 0) {
        std::fputs(help, stdout);
        exitCode = kSuccess;
    } else if (parsed.operands.empty()) {
        exitCode = UsageError(command, "no PACKAGE given");
    } else {
        return true;
    }
    return false;
}

// The record's payload name as a file name in the current folder: whatever
// folders it names are dropped. Empty when nothing usable remains.
std::string BareFileName(const std::string& recorded) {
    const bool windows = platform::NativeTextRules().pathStyle == platform::PathStyle::Windows;
    std::string name = recorded;
    const std::size_t cut = name.find_last_of(windows ? "/\\:" : "/\\");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
    }
    if (name == "." || name == "..") return {};
    return name;
}

// Copies the payload of the package open as `packageFile` out beside
// `output` and moves it there; an existing file is replaced only with
// `force`. The package is the one that was inspected: the same handle.
int WritePayload(platform::File& packageFile, const std::string& package, const std::string& output,
                 bool force) {
    platform::TemporaryFile file;
    if (const platform::Status created = CreateFileBeside(output, file); !created) {
        return Fail(output, "cannot create a file in its folder: " + CauseOf(created.failure()));
    }
    std::string errorText;
    bool copied = false;
    {
        Progress progress("extracting", output);
        const auto report = [&progress](std::uint64_t done, std::uint64_t total) { progress.Update(done, total); };
        const platform::Result<package_engine::FoundRecord> found = package_engine::LocateRecord(packageFile);
        if (!found) {
            errorText = FailureText(found.failure());
        } else {
            const platform::Result<package_engine::Extracted> extracted =
                package_engine::ExtractPayload(packageFile, *found, file.Stream(), false, report);
            copied = extracted.ok();
            if (!copied) errorText = FailureText(extracted.failure());
        }
    }
    bool moved = false;
    std::string cause;
    if (copied) {
        file.CloseFile();
        // Without --force, a move that never replaces: a file that appeared
        // meanwhile is kept.
        if (force) {
            const platform::Status replaced = file.MoveOver(output);
            moved = replaced.ok();
            if (!moved) cause = CauseOf(replaced.failure());
        } else {
            moved = platform::MoveFilePath(file.Path(), output);
            if (moved) file.Keep();
            if (!moved) cause = LastErrorCause();  // right after the move
        }
    }
    file.Discard();
    platform::ForgetOnInterrupt();
    if (!copied) return Fail(package, errorText);
    if (!moved) {
        if (!force && platform::PathExists(output)) return Fail(output, "exists; add --force to replace it");
        return Fail(output, "cannot put the payload in place: " + cause);
    }
    return kSuccess;
}

}  // namespace

int InspectCommand(const std::vector<std::string>& args) {
    ParsedArguments parsed;
    int exitCode = kSuccess;
    if (!ReadLine(args, "inspect", kInspectHelp, {{"--json", "", false}}, parsed, exitCode)) return exitCode;
    const bool json = parsed.flags.count("--json") != 0;
    for (std::size_t i = 0; i < parsed.operands.size(); ++i) {
        const PackageInspection inspection = InspectPackage(parsed.operands[i]);
        if (!json && i > 0) std::fputs("\n", stdout);
        std::fputs((json ? FormatInspectionJson(inspection) : FormatInspectionText(inspection)).c_str(), stdout);
        std::fflush(stdout);
        if (!inspection.Sound()) exitCode = Fail(parsed.operands[i], inspection.problem);
    }
    return exitCode;
}

int VerifyCommand(const std::vector<std::string>& args) {
    ParsedArguments parsed;
    int exitCode = kSuccess;
    if (!ReadLine(args, "verify", kVerifyHelp, {}, parsed, exitCode)) return exitCode;
    for (const std::string& package : parsed.operands) {
        const PackageInspection inspection = InspectPackage(package);
        if (inspection.Sound()) {
            std::printf("%s: sound\n", OneLine(package).c_str());
            std::fflush(stdout);
        } else {
            exitCode = Fail(package, inspection.problem);
        }
    }
    return exitCode;
}

int ExtractCommand(const std::vector<std::string>& args) {
    ParsedArguments parsed;
    int exitCode = kSuccess;
    if (!ReadLine(args, "extract", kExtractHelp, {{"--output", "-o", true}, {"--force", "", false}}, parsed,
                  exitCode)) {
        return exitCode;
    }
    if (parsed.operands.size() != 1) return UsageError("extract", "give one PACKAGE");
    const std::string& package = parsed.operands[0];
    platform::Result<platform::File> packageFile = platform::OpenFile(package, platform::File::Mode::ReadShared);
    if (!packageFile) return Fail(package, FailureText(packageFile.failure()));
    const PackageInspection inspection = InspectOpenPackage(*packageFile, package);
    if (!inspection.Sound()) return Fail(package, inspection.problem);

    std::string output;
    const auto given = parsed.values.find("--output");
    if (given != parsed.values.end()) {
        output = given->second;
        if (output.empty()) return UsageError("extract", "-o needs a FILE");
    } else {
        output = BareFileName(inspection.payloadName);
        if (output.empty()) {
            return Fail(package, "the record names no usable file name (\"" + OneLine(inspection.payloadName) +
                                     "\"); give one with -o");
        }
    }
    const bool force = parsed.flags.count("--force") != 0;
    if (platform::SameFile(output, package)) return Fail(output, "is the package itself");
    const platform::FileKind kind = platform::KindOfFile(output);
    if (kind == platform::FileKind::Folder || kind == platform::FileKind::Special) {
        return Fail(output, "is not a plain file; name the payload file");
    }
    if (!force && platform::PathExists(output)) return Fail(output, "exists; add --force to replace it");
    return WritePayload(*packageFile, package, output, force);
}

}  // namespace tarvex
