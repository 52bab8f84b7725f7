// tarvex inspect, verify and extract: what a package holds, whether it is
// sound, and its payload as a file, read with the launcher's own package
// code; nothing in a package is ever run.
#include <cstdio>

#include "inspect/package_inspection.h"
#include "package/input_problem.h"
#include "package/package_engine.h"
#include "package/package_roads.h"
#include "platform/file_identity.h"
#include "platform/file_mode.h"
#include "platform/interruption.h"
#include "platform/files.h"
#include "platform/path_rules.h"
#include "tools/tarvex/arguments.h"
#include "tools/tarvex/command_options.h"
#include "tools/tarvex/commands.h"
#include "tools/tarvex/extract_names.h"
#include "tools/tarvex/input_files.h"
#include "tools/tarvex/inspection_output.h"
#include "tools/tarvex/launcher_identity.h"
#include "tools/tarvex/launcher_lines.h"
#include "tools/tarvex/payload_check.h"
#include "tools/tarvex/standard_stream_files.h"
#include "tools/tarvex/tool_output.h"

namespace tarvex {
namespace {

constexpr const char* kInspectHelp =
    "\n"
    "Tells what each package holds: its record, payload, stub, the bytes after the\n"
    "trailer (a code-signing certificate table or not), the payload digest, the\n"
    "system the package is for and the launcher's version. PACKAGE - reads\n"
    "standard input.\n";
constexpr const char* kInspectEnd = "Exit code 1 when any package is not sound (the reason on standard error).\n";

constexpr const char* kVerifyHelp =
    "\n"
    "Checks each package: 'PACKAGE: sound' on standard output, or the reason it is\n"
    "not on standard error. Exit code 1 when any package is not sound. PACKAGE -\n"
    "reads standard input.\n";

constexpr const char* kExtractHelp =
    "\n"
    "Writes the payload of a sound package to FILE (default: the name its record\n"
    "carries, as a bare file name in the current folder; a name that begins with a\n"
    "dot or that Windows treats specially is written only when given with -o) and\n"
    "prints the path written. Nothing is run. The file is 0755 for a program or a\n"
    "#! script, else 0644, less what the umask removes.\n";
constexpr const char* kExtractEnd = "PACKAGE - reads standard input.\n";

// Parses a reading command's line; true when the command should go on.
// The help is the command's usage line, `help`, its options and `end`.
bool ReadLine(const std::vector<std::string>& args, const std::string& name, const char* help, const char* end,
              ParsedArguments& parsed, int& exitCode) {
    const CommandEntry& command = *FindCommand(name);
    parsed = ParseArguments(args, OptionRules(command));
    if (!parsed.error.empty()) {
        exitCode = UsageError(name, parsed.error);
    } else if (parsed.flags.count("--help") != 0) {
        const std::string text = UsageLine(command) + help + OptionLines(command) + end;
        std::fputs(text.c_str(), stdout);
        exitCode = kSuccess;
    } else if (parsed.operands.empty()) {
        exitCode = UsageError(name, "no PACKAGE given");
    } else {
        return true;
    }
    return false;
}

// The words for a failure of a standard stream or of the scratch file that
// stands in for it (see standard_stream_files.h for which is which).
std::string StreamFailureText(const platform::Failure& failure) {
    using platform::FailureKind;
    const bool standardStream = failure.path.empty();
    switch (failure.kind) {
        case FailureKind::FindFolder: return "no folder for a scratch file: " + CauseOf(failure);
        case FailureKind::Open: return "cannot create a scratch file in " + failure.path + ": " + CauseOf(failure);
        case FailureKind::Read:
            if (standardStream) return "cannot read standard input: " + failure.detail;
            return FailureText(failure);
        case FailureKind::Write:
            if (standardStream) return "cannot write standard output: " + failure.detail;
            return "cannot write the scratch file " + failure.path + ": " + CauseOf(failure);
        default: return FailureText(failure);
    }
}

// A package operand, open: standard input ("-") copied into a scratch file
// and read through the handle that wrote it, any other file opened by
// OpenInputFile; `problem` when it cannot be read.
struct PackageSource {
    platform::File opened;
    platform::TemporaryFile copy;
    std::string problem;

    platform::File& File() { return copy.IsCreated() ? copy.Stream() : opened; }
};

bool OpenPackageSource(const std::string& operand, PackageSource& source) {
    if (operand != "-") {
        platform::Result<platform::File> opened = OpenInputFile(operand, "package");
        if (!opened) {
            source.problem = package::ProblemText(opened.failure());
            return false;
        }
        source.opened = std::move(*opened);
        return true;
    }
    if (const platform::Status copied = CopyStandardInput(source.copy); !copied) {
        source.problem = StreamFailureText(copied.failure());
        return false;
    }
    return true;
}

void ClosePackageSource(PackageSource& source) {
    source.opened.Close();
    if (source.copy.IsCreated()) {
        source.copy.Discard();
        platform::ForgetOnInterrupt();
    }
}

struct PackageReading {
    inspect::PackageInspection inspection;
    LauncherIdentity launcher;
};

// A package is sound only when its system can start its payload, as the
// launcher starts it: by the rules pack applies before it writes one (the
// launcher's own /COMPRESS packs whatever it is given).
void JudgeWhetherPayloadStarts(PackageReading& reading, platform::File& file) {
    inspect::PackageInspection& inspection = reading.inspection;
    if (!inspection.Sound()) return;
    if (package::executable::RuleOfFormat(reading.launcher.image.format) == nullptr) return;
    const std::string why = WhyPayloadCannotStart(file, inspection.payloadOffset, inspection.payloadSize,
                                                  inspection.payloadName, reading.launcher.image);
    if (!why.empty()) inspection.problem = "the payload " + why;
}

PackageReading ReadPackage(const std::string& operand) {
    PackageReading reading;
    PackageSource source;
    if (!OpenPackageSource(operand, source)) {
        reading.inspection.problem = source.problem;
    } else {
        platform::File& file = source.File();
        reading.inspection = inspect::InspectOpenPackage(file, operand);
        if (reading.inspection.recordFound) {
            const platform::Result<LauncherIdentity> launcher =
                platform::Guard([&] { return IdentifyLauncher(file, reading.inspection.payloadOffset); });
            if (launcher) reading.launcher = *launcher;
            JudgeWhetherPayloadStarts(reading, file);
        }
    }
    reading.inspection.packagePath = operand;
    ClosePackageSource(source);
    return reading;
}

std::string JsonOf(const PackageReading& reading) {
    return WithLauncherFields(FormatInspectionJson(reading.inspection), reading.launcher,
                              reading.inspection.recordFound);
}

// Copies the payload of the open package into `output`, checked against
// its digest in the same pass (the inspection before it left the digest
// unread); false with the reason in `errorText`. A payload that does not
// match is reported in the inspection's words.
bool CopyPayloadOut(std::string& errorText, platform::File& package, platform::File& output,
                    const package::Progress& progress = {}) {
    package::ExtractOptions options;
    if (progress) {
        options.progress = [&](const PackageFileProperty&, std::uint64_t done, std::uint64_t total) {
            progress(done, total);
        };
    }
    const platform::Result<package::WrittenPayload> extracted = package::ExtractPayloadInto(
        package, [&output]() -> platform::Result<platform::File*> { return &output; }, options);
    if (!extracted) {
        errorText = extracted.failure().kind == platform::FailureKind::DigestMismatch
                        ? inspect::kDigestMismatchProblem
                        : FailureText(extracted.failure());
    }
    return extracted.ok();
}

// Copies the payload out beside `output` and moves it there; an existing
// file is replaced only with `force`. The file gets the modes an installer
// needs (platform/file_mode.h). The package is the file that was inspected:
// the same handle.
int WritePayload(platform::File& package, const std::string& operand, const std::string& output, bool force) {
    platform::TemporaryFile file;
    if (const platform::Status created = CreateFileBeside(output, file); !created) {
        return Fail(output, "cannot create a file in its folder: " + CauseOf(created.failure()));
    }
    std::string errorText;
    bool copied = false;
    {
        Progress progress("extracting", output);
        copied = CopyPayloadOut(errorText, package, file.Stream(),
                                [&progress](std::uint64_t done, std::uint64_t total) {
                                    progress.Update(done, total);
                                });
    }
    bool moved = false;
    std::string cause;
    if (copied) {
        file.CloseFile();
        if (const platform::Status mode = platform::GiveUsualFileMode(file.Path(), LooksLikeProgram(file.Path()));
            !mode) {
            cause = CauseOf(mode.failure());
        } else {
            // Without --force, a move that never replaces: a file that
            // appeared meanwhile is kept.
            if (force) {
                const platform::Status replaced = file.MoveOver(output);
                moved = replaced.ok();
                if (!moved) cause = CauseOf(replaced.failure());
            } else {
                const platform::Status placed = platform::MoveFileTo(file.Path(), output);
                moved = placed.ok();
                if (moved) file.Keep();
                if (!moved) cause = CauseOf(placed.failure());
            }
        }
    }
    file.Discard();
    platform::ForgetOnInterrupt();
    if (!copied) return Fail(errorText == inspect::kDigestMismatchProblem ? operand : package.Path(), errorText);
    if (!moved) {
        if (!force && platform::PathExists(output)) return Fail(output, "exists; add --force to replace it");
        return Fail(output, "cannot put the payload in place: " + cause);
    }
    std::uint64_t size = 0;
    platform::FileSize(output, size);
    std::printf("wrote %s (%llu bytes)\n", OneLine(output).c_str(), static_cast<unsigned long long>(size));
    return kSuccess;
}

// The payload onto standard output, through a scratch file, so that only a
// whole, checked payload is written there.
int WritePayloadToStandardOutput(platform::File& package, const std::string& operand) {
    platform::TemporaryFile file;
    if (const platform::Status created = CreateScratchFile(file); !created) {
        return Fail(package.Path(), StreamFailureText(created.failure()));
    }
    std::string errorText;
    // Read back through the handle that wrote it.
    bool copied = CopyPayloadOut(errorText, package, file.Stream());
    if (copied) {
        if (const platform::Status written = CopyToStandardOutput(file.Stream()); !written) {
            errorText = StreamFailureText(written.failure());
            copied = false;
        }
    }
    file.Discard();
    platform::ForgetOnInterrupt();
    if (copied) return kSuccess;
    return Fail(errorText == inspect::kDigestMismatchProblem ? operand : package.Path(), errorText);
}

// Where extract writes: -o, else the record's name when it may be written
// unasked. Empty with `exitCode` set when neither.
std::string ChooseOutput(const ParsedArguments& parsed, const std::string& package,
                         const inspect::PackageInspection& inspection, int& exitCode) {
    const auto given = parsed.values.find("--output");
    if (given != parsed.values.end()) {
        if (given->second.empty()) exitCode = UsageError("extract", "-o needs a FILE");
        return given->second;
    }
    const std::string name = BareFileName(inspection.payloadName);
    if (name.empty()) {
        exitCode = Fail(package, "the record names no usable file name (\"" + OneLine(inspection.payloadName) +
                                     "\"); give one with -o");
        return {};
    }
    const std::string why = WhyNameNeedsAsking(name);
    if (!why.empty()) {
        exitCode = Fail(package, why);
        return {};
    }
    return name;
}

int Extract(const ParsedArguments& parsed, const std::string& operand, platform::File& packageFile) {
    // Opened once: the package inspected is the package extracted. Its
    // payload is read once, by the copy, which checks the digest as it
    // writes under a temporary name; only a match is moved into place.
    const inspect::PackageInspection inspection =
        inspect::InspectOpenPackage(packageFile, operand, inspect::DigestCheck::LeftToTheCopy);
    if (!inspection.Sound()) return Fail(operand, inspection.problem);
    int exitCode = kSuccess;
    const std::string output = ChooseOutput(parsed, operand, inspection, exitCode);
    if (output.empty()) return exitCode;
    if (output == "-") return WritePayloadToStandardOutput(packageFile, operand);

    const bool force = parsed.flags.count("--force") != 0;
    platform::FileIdentity package;
    platform::FileIdentity named;
    if (packageFile.Identity(package) && platform::GetFileIdentity(output, named) && package == named) {
        return Fail(output, "is the package itself");
    }
    const platform::FileKind kind = platform::KindOfFile(output);
    if (kind == platform::FileKind::Folder || kind == platform::FileKind::Special) {
        return Fail(output, "is not a plain file; name the payload file");
    }
    if (!force && platform::PathExists(output)) return Fail(output, "exists; add --force to replace it");
    return WritePayload(packageFile, operand, output, force);
}

}  // namespace

int InspectCommand(const std::vector<std::string>& args) {
    ParsedArguments parsed;
    int exitCode = kSuccess;
    if (!ReadLine(args, "inspect", kInspectHelp, kInspectEnd, parsed, exitCode)) return exitCode;
    const bool json = parsed.flags.count("--json") != 0;
    for (std::size_t i = 0; i < parsed.operands.size(); ++i) {
        const PackageReading reading = ReadPackage(parsed.operands[i]);
        if (!json && i > 0) std::fputs("\n", stdout);
        const std::string text =
            json ? JsonOf(reading)
                 : WithLauncherLines(FormatInspectionText(reading.inspection), reading.launcher,
                                     reading.inspection.recordFound);
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        if (!reading.inspection.Sound()) exitCode = Fail(parsed.operands[i], reading.inspection.problem);
    }
    return exitCode;
}

int VerifyCommand(const std::vector<std::string>& args) {
    ParsedArguments parsed;
    int exitCode = kSuccess;
    if (!ReadLine(args, "verify", kVerifyHelp, "", parsed, exitCode)) return exitCode;
    const bool json = parsed.flags.count("--json") != 0;
    for (const std::string& package : parsed.operands) {
        const PackageReading reading = ReadPackage(package);
        if (json) {
            std::fputs(JsonOf(reading).c_str(), stdout);
        } else if (reading.inspection.Sound()) {
            std::printf("%s: sound\n", OneLine(package).c_str());
        }
        std::fflush(stdout);
        if (!reading.inspection.Sound()) exitCode = Fail(package, reading.inspection.problem);
    }
    return exitCode;
}

int ExtractCommand(const std::vector<std::string>& args) {
    ParsedArguments parsed;
    int exitCode = kSuccess;
    if (!ReadLine(args, "extract", kExtractHelp, kExtractEnd, parsed, exitCode)) return exitCode;
    if (parsed.operands.size() != 1) {
        return UsageError("extract", "give one PACKAGE, not also '" + parsed.operands[1] + "'");
    }
    const std::string& operand = parsed.operands[0];
    PackageSource source;
    if (!OpenPackageSource(operand, source)) return Fail(operand, source.problem);
    exitCode = Extract(parsed, operand, source.File());
    ClosePackageSource(source);
    return exitCode;
}

}  // namespace tarvex
