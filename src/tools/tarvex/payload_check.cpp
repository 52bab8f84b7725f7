#include "tools/tarvex/payload_check.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/files.h"
#include "tools/tarvex/input_files.h"

namespace tarvex {
namespace {

enum class PayloadKind {
    ElfProgram,     // an ELF program the system starts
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

struct Head {
    unsigned char bytes[512] = {};
    std::size_t count = 0;
    std::uint64_t length = 0;
    std::uint16_t peCharacteristics = 0;
    bool pe = false;
};

std::uint32_t Little32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The first bytes of the `length` bytes at `offset` in `file`, and whether
// they begin a PE image (its header within those bytes). A failed read
// throws (run it under platform::Guard).
void ReadHeadAt(platform::File& file, std::uint64_t offset, std::uint64_t length, Head& head) {
    head.length = length;
    file.Seek(offset);
    head.count = file.Read(head.bytes, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head.bytes, length)));
    if (head.count < 64 || head.bytes[0] != 'M' || head.bytes[1] != 'Z') return;
    const std::uint64_t peAt = Little32(head.bytes + 0x3C);
    unsigned char header[24] = {};
    if (peAt + sizeof header > head.length) return;
    file.Seek(offset + peAt);
    if (file.Read(header, sizeof header) != sizeof header || std::memcmp(header, "PE\0\0", 4) != 0) return;
    head.pe = true;
    head.peCharacteristics = static_cast<std::uint16_t>(header[22] | header[23] << 8);
}

bool ReadHead(const std::string& path, Head& head) {
    platform::File file;
    std::string problem;
    if (!OpenInputFile(path, "program", file, problem)) return false;
    return platform::Guard([&] { ReadHeadAt(file, 0, file.Length(), head); }).ok();
}

bool HasExtension(const std::string& path, const char* extension) {
    const std::size_t size = std::strlen(extension);
    if (path.size() < size) return false;
    return std::equal(path.end() - static_cast<std::ptrdiff_t>(size), path.end(), extension,
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// What the bytes of `head` are; `name` (a path or a record's name) tells a
// batch file by its extension.
PayloadKind KindOfHead(const Head& head, const std::string& name) {
    const unsigned char* b = head.bytes;
    if (head.count >= 18 && std::memcmp(b, "\x7f" "ELF", 4) == 0) {
        // e_type, in the file's own byte order: 2 a program, 3 a position-
        // independent program (or a shared library, which also starts).
        const unsigned type = b[5] == 2 ? (b[16] << 8 | b[17]) : (b[16] | b[17] << 8);
        return type == 2 || type == 3 ? PayloadKind::ElfProgram : PayloadKind::ElfNotProgram;
    }
    if (head.pe) return (head.peCharacteristics & 0x2000) != 0 ? PayloadKind::PeLibrary : PayloadKind::PeProgram;
    if (head.count >= 2 && b[0] == 'M' && b[1] == 'Z') return PayloadKind::DosProgram;
    if (head.count >= 8 && std::memcmp(b, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0) return PayloadKind::Msi;
    if (head.count >= 2 && b[0] == '#' && b[1] == '!') return PayloadKind::Script;
    if (HasExtension(name, ".bat") || HasExtension(name, ".cmd")) return PayloadKind::BatchFile;
    return PayloadKind::Other;
}

PayloadKind KindOfPayload(const std::string& path) {
    Head head;
    if (!ReadHead(path, head)) return PayloadKind::Unreadable;
    return KindOfHead(head, path);
}

constexpr const char* kLinuxNeeds =
    "a linux package's installer must be an ELF program or a script that begins with #!";
constexpr const char* kWindowsNeeds = "a windows package's installer must be a Windows program (a PE .exe)";

std::string LinuxVerdict(PayloadKind kind) {
    switch (kind) {
        case PayloadKind::ElfProgram:
        case PayloadKind::Script: return {};
        case PayloadKind::ElfNotProgram: return std::string("is an ELF file that is no program; ") + kLinuxNeeds;
        case PayloadKind::PeProgram:
        case PayloadKind::PeLibrary:
        case PayloadKind::DosProgram: return std::string("is a Windows program (PE); ") + kLinuxNeeds;
        case PayloadKind::Msi: return std::string("is a Windows Installer package (MSI); ") + kLinuxNeeds;
        default: return std::string("is neither an ELF program nor a script that begins with #!; ") + kLinuxNeeds;
    }
}

std::string WindowsVerdict(PayloadKind kind) {
    switch (kind) {
        case PayloadKind::PeProgram: return {};
        case PayloadKind::PeLibrary: return std::string("is a DLL, which Windows does not start; ") + kWindowsNeeds;
        case PayloadKind::DosProgram: return std::string("is an MS-DOS program; ") + kWindowsNeeds;
        case PayloadKind::ElfProgram:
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

}  // namespace

std::string WhyPayloadCannotStart(platform::File& package, std::uint64_t offset, std::uint64_t size,
                                  const std::string& name, TargetSystem system, SystemChoice choice) {
    Head head;
    const platform::Result<bool> read = platform::Guard([&] {
        ReadHeadAt(package, offset, size, head);
        return true;
    });
    if (!read) return "cannot be read";
    const PayloadKind kind = KindOfHead(head, name);
    std::string why = system == TargetSystem::Linux ? LinuxVerdict(kind) : WindowsVerdict(kind);
    // A program of the other system: the fix is the other --for.
    const bool otherSystems = system == TargetSystem::Linux ? kind == PayloadKind::PeProgram
                                                            : kind == PayloadKind::ElfProgram || kind == PayloadKind::Script;
    if (!why.empty() && otherSystems && choice != SystemChoice::None) {
        const char* other = system == TargetSystem::Linux ? "windows" : "linux";
        why += std::string("; to pack it for ") + other +
               (choice == SystemChoice::ByStub ? std::string(", name a ") + other + " launcher with --stub"
                : choice == SystemChoice::ByFor ? std::string(", use --for ") + other
                                                 : std::string(", add --for ") + other);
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
