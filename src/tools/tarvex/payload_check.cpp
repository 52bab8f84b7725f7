/*
 * Classifies a payload into a PayloadKind from its executable identity or its first bytes and
 * name, then gives the verdict of the launcher's system on that kind. WhyPayloadCannotStart finds
 * the launcher's system rule and classifies the payload under platform::Guard. It applies the
 * Linux or Windows verdict, checks the machine when the kind is accepted and the format is the
 * system's own, and adds the option that packs the payload for another system. An empty string
 * means the payload can start.
 */
#include "tools/tarvex/payload_check.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/files.h"
#include "tools/tarvex/input_files.h"

namespace tarvex {
namespace {

// Each system's verdict maps these kinds; Unreadable and Other reach only the default branches.
enum class PayloadKind {
    ElfProgram,     // an ELF program: fixed-address, PIE or static-pie
    ElfLibrary,     // an ELF shared library
    ElfNotProgram,  // an object file, a core dump
    PeProgram,
    PeLibrary,      // a DLL
    DosProgram,     // MZ without a PE header
    Msi,            // an OLE compound file: Windows Installer database or patch
    Script,         // begins with "#!"
    BatchFile,      // .bat or .cmd
    Other,
    Unreadable,
};

// Lowers the tail of `path` character by character and compares it with `extension` as given, so
// `extension` must be lower case: "SETUP.BAT" matches ".bat". A path shorter than the extension
// never matches.
bool HasExtension(const std::string& path, const char* extension) {
    const std::size_t size = std::strlen(extension);
    if (path.size() < size) return false;
    return std::equal(path.end() - static_cast<std::ptrdiff_t>(size), path.end(), extension,
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Called only when the format is not None. A PE whose role is not program counts as a library; an
// ELF that is neither program nor library becomes ElfNotProgram.
PayloadKind KindOfExecutable(const package::executable::Identity& identity) {
    const bool program = identity.role == package::executable::Role::Program;
    switch (identity.format) {
        case package::executable::Format::Elf:
            return program ? PayloadKind::ElfProgram
                   : identity.role == package::executable::Role::Library ? PayloadKind::ElfLibrary
                                                                : PayloadKind::ElfNotProgram;
        case package::executable::Format::Pe: return program ? PayloadKind::PeProgram : PayloadKind::PeLibrary;
        default: return PayloadKind::DosProgram;
    }
}

// What the `size` bytes at `offset` in `file` are; `name` (a path or a
// record's name) tells a batch file by its extension. A failed read throws (run it
// under platform::Guard).
PayloadKind KindOfBytes(platform::File& file, std::uint64_t offset, std::uint64_t size,
                        const package::executable::Identity& identity, const std::string& name) {
    if (identity.format != package::executable::Format::None) return KindOfExecutable(identity);
    unsigned char head[8] = {};
    file.Seek(offset);
    // Reads at most eight bytes, fewer when the payload is shorter: a 5-byte payload gives count
    // 5, which can still be a script but never the eight-byte signature below.
    const std::size_t count = file.Read(head, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, size)));
    if (count >= 8 && std::memcmp(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0) return PayloadKind::Msi;
    if (count >= 2 && head[0] == '#' && head[1] == '!') return PayloadKind::Script;
    // The extension is checked only after the content tests, so a file named run.bat that begins
    // with #! is a Script.
    if (HasExtension(name, ".bat") || HasExtension(name, ".cmd")) return PayloadKind::BatchFile;
    return PayloadKind::Other;
}

// Any failure, in opening or a throw while reading, becomes Unreadable, which LooksLikeProgram
// treats as no program.
PayloadKind KindOfPayload(const std::string& path) {
    platform::Result<platform::File> opened = OpenInputFile(path, "program");
    if (!opened) return PayloadKind::Unreadable;
    platform::File& file = *opened;
    const platform::Result<PayloadKind> kind = platform::Guard([&] {
        const std::uint64_t length = file.Length();
        return KindOfBytes(file, 0, length, package::executable::Identify(file, 0, length), path);
    });
    return kind ? *kind : PayloadKind::Unreadable;
}

// "x86, x64 and ARM64"
std::string NamesOf(package::executable::Format format, const std::vector<package::executable::Machine>& machines, bool detailed) {
    std::string names;
    // Joins with commas and a final "and": three machines give "A, B and C", two give "A and B",
    // one gives just its name, and none gives an empty string.
    for (std::size_t i = 0; i < machines.size(); ++i) {
        if (i > 0) names += i + 1 == machines.size() ? " and " : ", ";
        names += package::executable::MachineName(format, machines[i], detailed);
    }
    return names;
}

// Empty when the launcher starts programs of the payload's machine; else
// what the payload is built for and what the launcher runs. Where the names
// alone would read alike, word size and byte order tell them apart.
std::string WhyMachineDiffers(const package::executable::Identity& payload, const package::executable::Identity& launcher) {
    const std::vector<package::executable::Machine> runs = package::executable::MachinesStartedBy(launcher);
    // The payload's machine is among those the launcher's system starts, so there is nothing to
    // report.
    if (std::find(runs.begin(), runs.end(), payload.machine) != runs.end()) return {};
    const std::string plain = package::executable::MachineName(payload.format, payload.machine);
    // The payload's machine is not in `runs` here. If one of `runs` still has the same plain name,
    // both would read alike, so both sides are named in detailed form.
    const bool detailed = std::any_of(runs.begin(), runs.end(), [&](const package::executable::Machine& machine) {
        return package::executable::MachineName(payload.format, machine) == plain;
    });
    return "is a program for " + package::executable::MachineName(payload.format, payload.machine, detailed) +
           "; this launcher runs " + NamesOf(payload.format, runs, detailed) + " programs";
}

constexpr const char* kLinuxNeeds =
    "a linux package's installer must be an ELF program or a script that begins with #!";
constexpr const char* kWindowsNeeds = "a windows package's installer must be a Windows program (a PE .exe)";

// Empty only for an ELF program or a script; every other kind gets what it is, followed by
// kLinuxNeeds.
std::string LinuxVerdict(PayloadKind kind) {
    switch (kind) {
        case PayloadKind::ElfProgram:
        case PayloadKind::Script: return {};
        case PayloadKind::ElfLibrary: return std::string("is a shared library, not a program; ") + kLinuxNeeds;
        case PayloadKind::ElfNotProgram: return std::string("is an ELF file that is no program; ") + kLinuxNeeds;
        case PayloadKind::PeProgram:
        case PayloadKind::PeLibrary:
        case PayloadKind::DosProgram: return std::string("is a Windows program (PE); ") + kLinuxNeeds;
        case PayloadKind::Msi: return std::string("is a Windows Installer package (MSI); ") + kLinuxNeeds;
        default: return std::string("is neither an ELF program nor a script that begins with #!; ") + kLinuxNeeds;
    }
}

// Empty only for a PE program; an MSI gets its own advice instead of kWindowsNeeds.
std::string WindowsVerdict(PayloadKind kind) {
    switch (kind) {
        case PayloadKind::PeProgram: return {};
        case PayloadKind::PeLibrary: return std::string("is a DLL, which Windows does not start; ") + kWindowsNeeds;
        case PayloadKind::DosProgram: return std::string("is an MS-DOS program; ") + kWindowsNeeds;
        case PayloadKind::ElfProgram:
        case PayloadKind::ElfLibrary:
        case PayloadKind::ElfNotProgram: return std::string("is a Linux program (ELF); ") + kWindowsNeeds;
        case PayloadKind::Msi:
            return "is a Windows Installer package (MSI), which Windows starts only through msiexec, not as a "
                   "program; wrap it in an .exe (a bootstrapper that runs msiexec) and pack that";
        case PayloadKind::Script: return std::string("is a script (it begins with #!); ") + kWindowsNeeds;
        case PayloadKind::BatchFile:
            return std::string("is a batch file, which Windows starts only through cmd.exe; ") + kWindowsNeeds;
        default: return std::string("is no Windows program; ") + kWindowsNeeds;
    }
}

// The system whose launchers start a payload of `kind`: a program's by its
// format, a script's the one that starts scripts; nullptr for anything else.
const package::executable::TargetSystemRule* OtherSystemThatStarts(PayloadKind kind, const package::executable::Identity& payload) {
    // RuleOfFormat may give nullptr, and the caller then adds no hint.
    if (kind == PayloadKind::ElfProgram || kind == PayloadKind::PeProgram) {
        return package::executable::RuleOfFormat(payload.format);
    }
    if (kind != PayloadKind::Script) return nullptr;
    for (const package::executable::TargetSystemRule& rule : package::executable::TargetSystems()) {
        if (rule.startsScripts) return &rule;
    }
    return nullptr;
}

}  // namespace

std::string WhyPayloadCannotStart(platform::File& package, std::uint64_t offset, std::uint64_t size,
                                  const std::string& name, const package::executable::Identity& launcher,
                                  SystemChoice choice) {
    // The launcher's format decides the system; a launcher of no known format leaves nothing to
    // judge against.
    const package::executable::TargetSystemRule* rule = package::executable::RuleOfFormat(launcher.format);
    if (rule == nullptr) return "cannot be judged: the launcher is neither a PE nor an ELF executable";
    const TargetSystem system = rule->system;
    package::executable::Identity payload;
    // Identify and the classification share one Guard, so a throw from either gives "cannot be
    // read" and the default `payload` is never used.
    const platform::Result<PayloadKind> read = platform::Guard([&] {
        payload = package::executable::Identify(package, offset, size);
        return KindOfBytes(package, offset, size, payload, name);
    });
    if (!read) return "cannot be read";
    const PayloadKind kind = *read;
    std::string why = system == TargetSystem::Linux ? LinuxVerdict(kind) : WindowsVerdict(kind);
    // The kind is accepted and has the system's own format, so only the machine remains to check.
    // An accepted script has another format, falls through with `why` empty, and returns empty.
    if (why.empty() && payload.format == rule->format) return WhyMachineDiffers(payload, launcher);
    // A program of another system: the fix is that system's --for.
    const package::executable::TargetSystemRule* other = OtherSystemThatStarts(kind, payload);
    // The hint goes only on a refusal, only for a kind another system starts, and never under
    // SystemChoice::None. An ELF program under a Windows launcher, packed by default, ends with
    // "add --for" and the ELF rule's name.
    if (!why.empty() && other != nullptr && other->system != system && choice != SystemChoice::None) {
        const std::string name = other->name;
        why += "; to pack it for " + name +
               (choice == SystemChoice::ByStub  ? ", name a " + name + " launcher with --stub"
                : choice == SystemChoice::ByFor ? ", use --for " + name
                                                : ", add --for " + name);
    }
    return why;
}

bool LooksLikeProgram(const std::string& path) {
    switch (KindOfPayload(path)) {
        case PayloadKind::ElfProgram:
        case PayloadKind::PeProgram:
        case PayloadKind::Script: return true;
        default: return false;
    }
}

}  // namespace tarvex
