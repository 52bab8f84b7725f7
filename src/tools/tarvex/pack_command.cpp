// tarvex pack: the package the launcher writes with /COMPRESS, made without
// the launcher's pause, working copies or elevation, and put in place only
// once it is whole.
#include <cstdio>
#include <optional>

#include "package/identity_image.h"
#include "package/package_roads.h"
#include "package/stub_image.h"
#include "platform/file_identity.h"
#include "platform/interruption.h"
#include "platform/files.h"
#include "platform/invocation.h"
#include "platform/path_rules.h"
#include "tools/tarvex/arguments.h"
#include "tools/tarvex/command_options.h"
#include "tools/tarvex/commands.h"
#include "tools/tarvex/identity_options.h"
#include "tools/tarvex/input_files.h"
#include "tools/tarvex/launcher_lookup.h"
#include "tools/tarvex/pack_checks.h"
#include "tools/tarvex/package_report.h"
#include "tools/tarvex/tool_output.h"

namespace tarvex {
namespace {

// Printed by --help between the usage line and the option lines.
constexpr const char* kPackDescription =
    "\n"
    "Writes TARGET: the launcher, then SOURCE (the installer) and the package record,\n"
    "byte for byte what 'TarvexSetup /COMPRESS /CHECKSUM /SOURCE_FILE SOURCE\n"
    "/TARGET_FILE TARGET' writes (without /CHECKSUM for --no-checksum). TARGET is\n"
    "replaced only once the new package is whole. On success one line on standard\n"
    "output: the package, its size, its system and the payload digest.\n"
    "\n";

// Printed by --help after the option lines.
constexpr const char* kPackRefusals =
    "\n"
    "Refused: a SOURCE the package's system cannot start (Linux: an ELF program for\n"
    "the launcher's machine, not a shared library, or a script beginning with #!;\n"
    "Windows: a PE program for x86, x64 or ARM64, not a DLL, an MSI, a script or a\n"
    "batch file), a stub that is no TarvexSetup launcher, an existing TARGET that is\n"
    "no package (unless --force).\n";

// The stub: --stub, else the launcher for the system asked for that this
// installation holds. Empty (with `why`) when there is none.
std::string ChooseStub(const ParsedArguments& parsed, TargetSystem system, std::string& why) {
    // --stub wins over any found launcher, even when --for names another system; StubIsLauncher
    // then refuses the mismatch.
    const auto stub = parsed.values.find("--stub");
    if (stub != parsed.values.end()) return stub->second;
    const std::vector<std::string> candidates =
        LauncherCandidates(platform::GetModuleFilePath(), system);
    // The first existing path wins. PathExists does not check the kind, so StubIsPlainFile still
    // refuses a folder found here.
    for (const std::string& candidate : candidates) {
        if (platform::PathExists(candidate)) return candidate;
    }
    // Only the first two of the three candidates are named in the message.
    why = std::string("no ") + TargetSystemName(system) + " launcher found beside tarvex (looked for " +
          candidates.front() + " and " + candidates[1] + "); name one with --stub";
    return {};
}

// Refuses a SOURCE or TARGET that is no plain file, looked at before
// anything is opened, so that a FIFO cannot hang the pack.
bool KindsFit(const std::string& source, const std::string& target, int& exitCode) {
    const platform::Result<platform::FileKind> sourceKind = platform::ExamineFile(source);
    // Only the target's kind is needed: a missing target is fine, because the pack creates it.
    const platform::FileKind targetKind = platform::KindOfFile(target);
    if (!sourceKind) {
        exitCode = Fail(source, "cannot read: " + CauseOf(sourceKind.failure()));
    } else if (*sourceKind == platform::FileKind::Missing) {
        exitCode = Fail(source, "does not exist");
    } else if (*sourceKind != platform::FileKind::Regular) {
        exitCode = Fail(source, "is not a plain file; SOURCE must be the installer");
    } else if (targetKind == platform::FileKind::Folder || targetKind == platform::FileKind::Special) {
        exitCode = Fail(target, "is not a plain file; name the package file");
    } else {
        return true;
    }
    return false;
}

// Refuses held inputs that are the same file as the target or as each
// other, by the identities of the handles the pack reads through.
bool InputsAreApart(platform::File& sourceFile, const std::string& target, platform::File& stubFile,
                    int& exitCode) {
    const std::string& source = sourceFile.Path();
    const platform::Result<platform::FileIdentity> sourceHeld = sourceFile.IdentityOf();
    if (!sourceHeld) {
        exitCode = Fail(source, "cannot read: " + CauseOf(sourceHeld.failure()));
        return false;
    }
    const platform::Result<platform::FileIdentity> stubHeld = stubFile.IdentityOf();
    if (!stubHeld) {
        exitCode = Fail(stubFile.Path(), "cannot read the launcher: " + CauseOf(stubHeld.failure()));
        return false;
    }
    const platform::FileIdentity sourceIdentity = *sourceHeld;
    const platform::FileIdentity stubIdentity = *stubHeld;
    platform::FileIdentity targetIdentity;
    // Comparing identities rather than paths catches another spelling of the same file. A target
    // that does not exist yet cannot clash with either input.
    const bool targetExists = platform::GetFileIdentity(target, targetIdentity);
    // When several of these hold, the order decides the message: a stub, SOURCE and TARGET that
    // are all the same file give "is SOURCE itself".
    if (targetExists && targetIdentity == sourceIdentity) {
        exitCode = Fail(target, "is SOURCE itself; the package needs a path of its own");
    } else if (sourceIdentity == stubIdentity) {
        exitCode = Fail(source, "is the launcher used as stub; SOURCE must be the installer");
    } else if (targetExists && targetIdentity == stubIdentity) {
        exitCode = Fail(target, "is the launcher used as stub; the package needs a path of its own");
    } else {
        return true;
    }
    return false;
}

// The product's identity given to a Windows launcher's image.
class IdentityChange : public package::StubImageChange {
public:
    explicit IdentityChange(const package::ProductIdentity& identity) : identity_(identity) {}
    platform::Status Apply(platform::File& launcher, package::StubImage& image) const override {
        return package::GiveStubImageIdentity(launcher, image, identity_);
    }

private:
    // A reference only: the ProductIdentity must outlive this change. In BuildPackageAt the
    // caller's identity lives through BuildPackage.
    const package::ProductIdentity& identity_;
};

int BuildPackageAt(platform::File& sourceFile, const std::string& target, platform::File& stubFile,
                   bool storeDigest, const package::ProductIdentity* identity) {
    // Built only when an identity was asked for; otherwise stubChange stays null.
    std::optional<IdentityChange> change;
    if (identity != nullptr) change.emplace(*identity);
    package::BuildRequest request{{stubFile, stubFile.Path()}, {sourceFile, sourceFile.Path()}, target};
    request.storeDigest = storeDigest;
    request.stubChange = change ? &*change : nullptr;
    // The package is first written to a temporary file in TARGET's own folder, which the Move step
    // then puts in place.
    request.createPackageFile = [&target](platform::TemporaryFile& file) { return CreateFileBeside(target, file); };
    package::Built built;
    {
        // The block ends the progress display's life before a failure is reported below.
        Progress progress("packing", target);
        request.progress = [&progress](std::uint64_t done, std::uint64_t total) { progress.Update(done, total); };
        built = package::BuildPackage(request);
    }
    // Undoes the RemoveOnInterrupt made in CreateFileBeside once the build has finished, whether
    // it succeeded or failed.
    platform::ForgetOnInterrupt();
    if (built.ok()) return kSuccess;
    const platform::Failure& failure = built.failure->failure;
    // Each build step gets its own wording; the line after the switch covers a step value that
    // matches none of these cases.
    switch (built.failure->step) {
        case package::BuildStep::Create:
            return Fail(target, "cannot create a file in its folder: " + CauseOf(failure));
        case package::BuildStep::Write: return Fail(target, FailureText(failure));
        case package::BuildStep::Move: return Fail(target, "cannot put the package in place: " + CauseOf(failure));
    }
    return Fail(target, FailureText(failure));
}

SystemChoice ChoiceOfSystem(const ParsedArguments& parsed) {
    // --stub outranks --for, and neither gives ByDefault. The choice reaches WhyPayloadCannotStart
    // through PayloadStarts.
    if (parsed.values.count("--stub") != 0) return SystemChoice::ByStub;
    return parsed.values.count("--for") != 0 ? SystemChoice::ByFor : SystemChoice::ByDefault;
}

// An identity option for a Linux package: a usage error that says how to
// pack for Windows instead.
int IdentityNeedsWindows(const std::string& option, const std::string& fix) {
    return UsageError("pack", option + " gives a Windows package its identity, and this package is for linux: " + fix);
}

}  // namespace

// The name is short, so that a destination name close to the longest a
// folder allows still leaves room for it.
platform::Status CreateFileBeside(const std::string& destination, platform::TemporaryFile& file) {
    const std::size_t separator = platform::FindLastSeparator(destination, platform::NativeTextRules());
    // Example: "out/pkg.exe" gives the folder "out/", so the temporary file is
    // "out/.tarvex-….tmp"; a bare "pkg.exe" gives "", which is the current folder.
    const std::string folder =
        separator == std::string::npos ? std::string() : destination.substr(0, separator + 1);
    // Files a killed run of tarvex left in that folder; those of live runs stay.
    platform::DeleteLeftTemporaryFiles(folder + ".tarvex-", ".tmp");
    // Uses the same prefix and suffix as the cleanup above, so a file left by a killed run is
    // found on the next pack into that folder.
    if (const platform::Status created = file.Create(folder + ".tarvex-", ".tmp"); !created) return created;
    // Registered so that an interrupted pack removes the half-written file.
    platform::RemoveOnInterrupt(file.Path());
    return platform::Done{};
}

int PackCommand(const std::vector<std::string>& args) {
    const CommandEntry& command = *FindCommand("pack");
    const ParsedArguments parsed = ParseArguments(args, OptionRules(command));
    if (!parsed.error.empty()) return UsageError("pack", parsed.error);
    // --help is looked at only after a clean parse, so a bad option is reported even with --help.
    if (parsed.flags.count("--help") != 0) {
        const std::string help = UsageLine(command) + kPackDescription + OptionLines(command) + kPackRefusals;
        std::fputs(help.c_str(), stdout);
        return kSuccess;
    }
    // Both flags at once are a usage error; with neither, the digest is stored.
    if (parsed.flags.count("--checksum") != 0 && parsed.flags.count("--no-checksum") != 0) {
        return UsageError("pack", "--checksum and --no-checksum contradict each other");
    }
    if (parsed.operands.empty()) return UsageError("pack", "give SOURCE and TARGET");
    if (parsed.operands.size() == 1) {
        return UsageError("pack", "give TARGET after SOURCE '" + parsed.operands[0] + "'");
    }
    if (parsed.operands.size() > 2) {
        return UsageError("pack", "unexpected '" + parsed.operands[2] + "' after SOURCE and TARGET");
    }
    // Tarvex's own system is the default until --for overrides it; without --for, the stub may
    // still change it in StubIsLauncher.
    TargetSystem system = ThisSystem();
    const auto forValue = parsed.values.find("--for");
    if (forValue != parsed.values.end() && !ReadTargetSystem(forValue->second, system)) {
        // OneLine keeps an odd --for value from breaking the error message across lines.
        return UsageError("pack", "unknown system '" + OneLine(forValue->second) + "' for --for (windows or linux)");
    }
    const std::string& source = parsed.operands[0];
    const std::string& target = parsed.operands[1];
    if (source.empty() || target.empty()) return UsageError("pack", "SOURCE and TARGET cannot be empty");

    const std::string identityOption = FirstIdentityOption(parsed);
    const bool systemGiven = forValue != parsed.values.end();
    // A system given, or this one without --stub, is known before the stub is read.
    if ((systemGiven || parsed.values.count("--stub") == 0) && system == TargetSystem::Linux &&
        !identityOption.empty()) {
        return IdentityNeedsWindows(identityOption, systemGiven ? "use --for windows, or leave " + identityOption + " out"
                                                                : "add --for windows");
    }
    std::string why;
    const std::string stub = ChooseStub(parsed, system, why);
    // With no launcher found, the system's name stands as the subject of the failure.
    if (stub.empty()) return Fail(TargetSystemName(system), why);
    int exitCode = kSuccess;
    platform::File stubFile;
    platform::File sourceFile;
    // Every check after the kinds is made on the files as opened, and the
    // package is written from the same handles.
    if (!StubIsPlainFile(stub, exitCode) || !KindsFit(source, target, exitCode) ||
        !OpenPackInput(stub, "launcher", stubFile, exitCode) ||
        !OpenPackInput(source, "installer", sourceFile, exitCode) ||
        !InputsAreApart(sourceFile, target, stubFile, exitCode) ||
        !StubIsLauncher(stubFile, systemGiven, system, exitCode)) {
        return exitCode;
    }
    // `system` is now the stub's own, which catches a Linux stub named with --stub alongside an
    // identity option.
    if (system == TargetSystem::Linux && !identityOption.empty()) {
        return IdentityNeedsWindows(identityOption, "name a Windows launcher with --stub");
    }
    // The TARGET is judged only after the inputs pass. PayloadStarts needs a stub that
    // StubIsLauncher has already accepted.
    if (!TargetMayBeReplaced(target, parsed.flags.count("--force") != 0, exitCode) ||
        !PayloadStarts(sourceFile, stubFile, ChoiceOfSystem(parsed), exitCode)) {
        return exitCode;
    }

    const package::ProductIdentity* wanted = nullptr;
    package::ProductIdentity identity;
    if (!identityOption.empty()) {
        // Identity values are read only when some identity option was given; a bad value stops the
        // pack with the code it sets.
        if (!ReadIdentityOptions(parsed, target, identity, exitCode)) return exitCode;
        wanted = &identity;
    }
    // The digest is stored unless --no-checksum is given; --checksum only restates the default.
    exitCode = BuildPackageAt(sourceFile, target, stubFile, parsed.flags.count("--no-checksum") == 0, wanted);
    // The report line is written only for a package that was put in place.
    if (exitCode == kSuccess) ReportPackage(target, system, parsed.flags.count("--json") != 0);
    return exitCode;
}

}  // namespace tarvex
