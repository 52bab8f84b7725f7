#include "package/executable_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace package::executable {
namespace {

constexpr std::uint16_t kPeFileDll = 0x2000;

constexpr std::uint16_t kElfTypeExecutable = 2;  // ET_EXEC
constexpr std::uint16_t kElfTypeShared = 3;      // ET_DYN
constexpr std::uint32_t kElfSegmentDynamic = 2;  // PT_DYNAMIC
constexpr std::uint32_t kElfSegmentInterpreter = 3;  // PT_INTERP
constexpr std::uint64_t kElfTagFlags1 = 0x6ffffffb;  // DT_FLAGS_1
constexpr std::uint64_t kElfFlag1Pie = 0x08000000;   // DF_1_PIE
// Bounds that no real program's headers come near: what lies beyond them is
// not read.
constexpr std::uint64_t kMostHeaderTableBytes = 1 << 16;
constexpr std::uint64_t kMostInterpreterBytes = 4096;

// The fields of an ELF file, in its own word size and byte order.
class ElfFields {
public:
    ElfFields(std::uint8_t elfClass, std::uint8_t elfData) : wide_(elfClass == 2), big_(elfData == 2) {}

    bool Wide() const { return wide_; }
    std::uint64_t Get(const unsigned char* p, std::size_t size) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{p[big_ ? size - 1 - i : i]} << (8 * i);
        return value;
    }
    std::uint16_t Half(const unsigned char* p) const { return static_cast<std::uint16_t>(Get(p, 2)); }
    std::uint32_t Word(const unsigned char* p) const { return static_cast<std::uint32_t>(Get(p, 4)); }
    // An address or offset: 4 bytes in a 32-bit file, 8 in a 64-bit one.
    std::uint64_t Address(const unsigned char* p) const { return Get(p, wide_ ? 8 : 4); }

private:
    bool wide_;
    bool big_;
};

struct Segment {
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The program headers (segments) of the ELF file whose header is `header`;
// empty when their table does not lie whole within the file.
std::vector<Segment> ReadSegments(platform::File& file, std::uint64_t offset, std::uint64_t length,
                                  const unsigned char* header, const ElfFields& elf) {
    const std::uint64_t tableAt = elf.Address(header + (elf.Wide() ? 32 : 28));
    const std::size_t entrySize = elf.Half(header + (elf.Wide() ? 54 : 42));
    const std::size_t count = elf.Half(header + (elf.Wide() ? 56 : 44));
    const std::size_t least = elf.Wide() ? 56 : 32;
    std::vector<Segment> segments;
    if (entrySize < least || std::uint64_t{entrySize} * count > kMostHeaderTableBytes) return segments;
    std::vector<unsigned char> table(entrySize * count);
    if (!ReadWithin(file, offset, length, tableAt, table.data(), table.size())) return segments;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = table.data() + i * entrySize;
        Segment segment;
        segment.type = elf.Word(entry);
        segment.offset = elf.Address(entry + (elf.Wide() ? 8 : 4));
        segment.size = elf.Address(entry + (elf.Wide() ? 32 : 16));
        segments.push_back(segment);
    }
    return segments;
}

// Whether the dynamic section in `segment` flags a position-independent
// program (DT_FLAGS_1 with DF_1_PIE), as the linker marks every PIE, the
// static-pie among them.
bool FlagsPie(platform::File& file, std::uint64_t offset, std::uint64_t length, const Segment& segment,
              const ElfFields& elf) {
    const std::size_t entrySize = elf.Wide() ? 16 : 8;
    const std::size_t half = entrySize / 2;
    const auto bytes = static_cast<std::size_t>(std::min(segment.size, kMostHeaderTableBytes)) / entrySize * entrySize;
    std::vector<unsigned char> entries(bytes);
    if (bytes == 0 || !ReadWithin(file, offset, length, segment.offset, entries.data(), bytes)) return false;
    for (std::size_t at = 0; at < bytes; at += entrySize) {
        const std::uint64_t tag = elf.Get(entries.data() + at, half);
        if (tag == 0) break;  // DT_NULL ends the section
        if (tag == kElfTagFlags1) return (elf.Get(entries.data() + at + half, half) & kElfFlag1Pie) != 0;
    }
    return false;
}

std::string ReadInterpreter(platform::File& file, std::uint64_t offset, std::uint64_t length,
                            const Segment& segment) {
    std::string path(static_cast<std::size_t>(std::min(segment.size, kMostInterpreterBytes)), '\0');
    if (!ReadWithin(file, offset, length, segment.offset, path.data(), path.size())) return {};
    return path.c_str();
}

// An ELF file's role: a fixed-address program (ET_EXEC) is a program; a
// position-independent file (ET_DYN) is a program when it names an
// interpreter (a PIE) or flags itself as one (a static-pie), else a shared
// library, which the system does not start.
void IdentifyElf(platform::File& file, std::uint64_t offset, std::uint64_t length, Identity& identity) {
    unsigned char header[64] = {};
    identity.format = Format::Elf;
    identity.role = Role::OtherElf;
    if (!ReadWithin(file, offset, length, 0, header, 20)) return;
    const ElfFields elf(header[4], header[5]);
    identity.machine = {0, header[4], header[5]};
    identity.elfType = elf.Half(header + 16);
    identity.machine.code = elf.Half(header + 18);
    const std::size_t headerSize = elf.Wide() ? 64 : 52;
    if ((header[4] != 1 && header[4] != 2) || (header[5] != 1 && header[5] != 2) ||
        !ReadWithin(file, offset, length, 0, header, headerSize)) {
        return;
    }
    for (const Segment& segment : ReadSegments(file, offset, length, header, elf)) {
        if (segment.type == kElfSegmentInterpreter) {
            identity.hasInterpreter = true;
            identity.interpreter = ReadInterpreter(file, offset, length, segment);
        } else if (segment.type == kElfSegmentDynamic) {
            identity.pieFlag = identity.pieFlag || FlagsPie(file, offset, length, segment, elf);
        }
    }
    if (identity.elfType == kElfTypeExecutable) {
        identity.role = Role::Program;
    } else if (identity.elfType == kElfTypeShared) {
        identity.role = identity.hasInterpreter || identity.pieFlag ? Role::Program : Role::Library;
    }
}

const char* PeMachineName(std::uint16_t code) {
    switch (code) {
        case kPeMachineX86: return "x86";
        case kPeMachineX64: return "x64";
        case kPeMachineArm64: return "ARM64";
        case 0x01C0:
        case 0x01C4: return "32-bit ARM";
        case 0x0200: return "Itanium";
        default: return nullptr;
    }
}

const char* ElfMachineName(std::uint16_t code) {
    switch (code) {
        case kElfMachineX86: return "x86";
        case kElfMachineX86_64: return "x86-64";
        case kElfMachineAArch64: return "AArch64";
        case 8: return "MIPS";
        case 20: return "PowerPC";
        case 21: return "PowerPC64";
        case 22: return "s390";
        case 40: return "32-bit ARM";
        case 243: return "RISC-V";
        case 258: return "LoongArch";
        default: return nullptr;
    }
}

}  // namespace

Identity Identify(platform::File& file, std::uint64_t offset, std::uint64_t length) {
    Identity identity;
    unsigned char magic[4] = {};
    const bool hasMagic = ReadWithin(file, offset, length, 0, magic, 4);
    if (hasMagic && std::memcmp(magic, "\x7f" "ELF", 4) == 0) {
        IdentifyElf(file, offset, length, identity);
        return identity;
    }
    PeHeaders pe;
    if (ReadPeHeaders(file, offset, length, pe)) {
        identity.format = Format::Pe;
        identity.machine.code = pe.machine;
        identity.peCharacteristics = pe.characteristics;
        identity.role = (pe.characteristics & kPeFileDll) != 0 ? Role::Library : Role::Program;
    } else if (ReadWithin(file, offset, length, 0, magic, 2) && magic[0] == 'M' && magic[1] == 'Z') {
        identity.format = Format::DosProgram;
        identity.role = Role::Program;
    }
    return identity;
}

std::string MachineName(Format format, const Machine& machine, bool withWordsAndOrder) {
    const char* name = format == Format::Pe ? PeMachineName(machine.code) : ElfMachineName(machine.code);
    char number[32];
    std::snprintf(number, sizeof number, "machine 0x%04X", machine.code);
    std::string text = name != nullptr ? name : number;
    if (!withWordsAndOrder || format != Format::Elf) return text;
    text += machine.elfClass == 1 ? " (32-bit" : machine.elfClass == 2 ? " (64-bit" : " (unknown word size";
    text += machine.elfData == 1 ? ", little-endian)" : machine.elfData == 2 ? ", big-endian)" : ", unknown byte order)";
    return text;
}

const std::vector<TargetSystemRule>& TargetSystems() {
    // 64-bit Windows runs x86 programs beside x64 ones, and Windows on ARM,
    // which runs the x64 launcher, runs ARM64 ones too. A Linux launcher
    // starts programs of its own machine: a 32-bit x86 program needs a
    // loader and libraries that an x86-64 system does not have as a rule.
    static const std::vector<TargetSystemRule> systems = {
        {TargetSystem::Windows, "windows", Format::Pe, "TarvexSetup.exe", "windows",
         {{kPeMachineX86, 0, 0}, {kPeMachineX64, 0, 0}, {kPeMachineArm64, 0, 0}}, false},
        {TargetSystem::Linux, "linux", Format::Elf, "TarvexSetup", "native", {}, true},
    };
    return systems;
}

const TargetSystemRule& RuleOf(TargetSystem system) {
    const auto& systems = TargetSystems();
    return *std::find_if(systems.begin(), systems.end(),
                         [system](const TargetSystemRule& rule) { return rule.system == system; });
}

const TargetSystemRule* RuleOfFormat(Format format) {
    for (const TargetSystemRule& rule : TargetSystems()) {
        if (rule.format == format) return &rule;
    }
    return nullptr;
}

std::vector<Machine> MachinesStartedBy(const Identity& launcher) {
    const TargetSystemRule* rule = RuleOfFormat(launcher.format);
    if (rule == nullptr) return {};
    return rule->machines.empty() ? std::vector<Machine>{launcher.machine} : rule->machines;
}

}  // namespace package::executable
