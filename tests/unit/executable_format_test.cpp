// What a file is, read from headers built byte by byte: ELF files of each
// kind (fixed-address and position-independent programs, static-pie, shared
// libraries, objects) in both word sizes and byte orders, PE programs and
// DLLs, MS-DOS programs and files that are neither, also when the bytes lie
// inside a larger file. The real binaries of each kind are read by
// tests/e2e/tarvex_payload_kinds_test.cpp through `tarvex pack`.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "package/executable_format.h"
#include "platform/files.h"
#include "test_home.h"

namespace tarvex_test {
namespace {

using package::executable::Format;
using package::executable::Identity;
using package::executable::Machine;
using package::executable::Role;

constexpr std::uint32_t kInterp = 3;
constexpr std::uint32_t kDynamic = 2;
constexpr std::uint64_t kFlags1 = 0x6ffffffb;
constexpr std::uint64_t kPie = 0x08000000;

// Writes `value` as `size` bytes at `at`, in the given byte order.
void Put(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t size, bool big) {
    if (bytes.size() < at + size) bytes.resize(at + size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[at + (big ? size - 1 - i : i)] = static_cast<char>(value >> (8 * i));
    }
}

struct Segment {
    std::uint32_t type;
    std::string content;
};

// The dynamic section of (tag, value) pairs, in the file's word size.
std::string DynamicSection(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& entries, bool wide, bool big) {
    std::string bytes;
    const std::size_t half = wide ? 8 : 4;
    for (const auto& [tag, value] : entries) {
        const std::size_t at = bytes.size();
        Put(bytes, at, tag, half, big);
        Put(bytes, at + half, value, half, big);
    }
    return bytes;
}

// An ELF file: its header, the program header table right after it and the
// segments' contents after that.
std::string ElfFile(bool wide, bool big, std::uint16_t type, std::uint16_t machine,
                    const std::vector<Segment>& segments = {}) {
    const std::size_t headerSize = wide ? 64 : 52;
    const std::size_t entrySize = wide ? 56 : 32;
    std::string bytes(headerSize, '\0');
    bytes.replace(0, 4, "\x7f" "ELF");
    bytes[4] = static_cast<char>(wide ? 2 : 1);
    bytes[5] = static_cast<char>(big ? 2 : 1);
    bytes[6] = 1;
    Put(bytes, 16, type, 2, big);
    Put(bytes, 18, machine, 2, big);
    Put(bytes, wide ? 32 : 28, headerSize, wide ? 8 : 4, big);  // e_phoff
    Put(bytes, wide ? 52 : 40, headerSize, 2, big);              // e_ehsize
    Put(bytes, wide ? 54 : 42, entrySize, 2, big);
    Put(bytes, wide ? 56 : 44, segments.size(), 2, big);
    std::size_t contentAt = headerSize + entrySize * segments.size();
    bytes.resize(contentAt, '\0');
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::size_t entry = headerSize + i * entrySize;
        Put(bytes, entry, segments[i].type, 4, big);
        Put(bytes, entry + (wide ? 8 : 4), contentAt, wide ? 8 : 4, big);
        Put(bytes, entry + (wide ? 32 : 16), segments[i].content.size(), wide ? 8 : 4, big);
        bytes += segments[i].content;
        contentAt += segments[i].content.size();
    }
    return bytes;
}

// A PE image's first bytes: DOS header, "PE\0\0" at 0x80, the COFF header
// with `machine` and `characteristics`, a PE32+ optional header's magic.
std::string PeFile(std::uint16_t machine, std::uint16_t characteristics) {
    std::string bytes(0x200, '\0');
    bytes.replace(0, 2, "MZ");
    Put(bytes, 0x3C, 0x80, 4, false);
    bytes.replace(0x80, 4, std::string("PE\0\0", 4));
    Put(bytes, 0x84, machine, 2, false);
    Put(bytes, 0x86, 3, 2, false);     // sections
    Put(bytes, 0x94, 0xF0, 2, false);  // SizeOfOptionalHeader
    Put(bytes, 0x96, characteristics, 2, false);
    Put(bytes, 0x98, 0x20B, 2, false);
    return bytes;
}

class ExecutableFormat : public ::testing::Test {
protected:
    // What the `length` bytes at `offset` of a file holding `bytes` are.
    Identity IdentifyBytes(const std::string& bytes, std::uint64_t offset = 0, std::uint64_t length = ~0ull) {
        const std::string path = scratch_.File("file" + std::to_string(count_++));
        WriteAll(path, std::vector<char>(bytes.begin(), bytes.end()));
        platform::File file;
        EXPECT_TRUE(file.Open(path, platform::File::Mode::ReadExisting));
        return package::executable::Identify(file, offset, std::min<std::uint64_t>(length, bytes.size() - offset));
    }

    ScratchFolder scratch_;
    int count_ = 0;
};

TEST_F(ExecutableFormat, TellsProgramsFromLibrariesByTypeInterpreterAndPieFlag) {
    const std::string interp = std::string("/lib64/ld-linux-x86-64.so.2") + '\0';
    const auto dynamic = [](std::vector<std::pair<std::uint64_t, std::uint64_t>> entries, bool wide, bool big) {
        return Segment{kDynamic, DynamicSection(entries, wide, big)};
    };
    struct Case {
        const char* name;
        std::string bytes;
        Role role;
        Machine machine;
        bool interpreter;
        bool pieFlag;
    };
    const std::vector<Case> cases = {
        {"fixed-address program", ElfFile(true, false, 2, 62), Role::Program, {62, 2, 1}, false, false},
        {"PIE program", ElfFile(true, false, 3, 62, {{kInterp, interp}, dynamic({{1, 5}, {kFlags1, kPie | 1}, {0, 0}}, true, false)}),
         Role::Program, {62, 2, 1}, true, true},
        {"PIE program of an older linker, no flag", ElfFile(true, false, 3, 183, {{kInterp, interp}}), Role::Program,
         {183, 2, 1}, true, false},
        {"static-pie", ElfFile(true, false, 3, 62, {dynamic({{1, 5}, {0x1e, 8}, {kFlags1, kPie}, {0, 0}}, true, false)}),
         Role::Program, {62, 2, 1}, false, true},
        {"shared library", ElfFile(true, false, 3, 62, {dynamic({{1, 5}, {kFlags1, 1}, {0, 0}}, true, false)}),
         Role::Library, {62, 2, 1}, false, false},
        {"shared library without a dynamic section", ElfFile(true, false, 3, 62), Role::Library, {62, 2, 1}, false, false},
        {"a PIE flag after the section's end", ElfFile(true, false, 3, 62, {dynamic({{1, 5}, {0, 0}, {kFlags1, kPie}}, true, false)}),
         Role::Library, {62, 2, 1}, false, false},
        {"object file", ElfFile(true, false, 1, 62), Role::OtherElf, {62, 2, 1}, false, false},
        {"core dump", ElfFile(true, false, 4, 62), Role::OtherElf, {62, 2, 1}, false, false},
        {"32-bit big-endian program", ElfFile(false, true, 2, 20, {{kInterp, "/lib/ld.so.1"}}), Role::Program,
         {20, 1, 2}, true, false},
        {"32-bit static-pie", ElfFile(false, false, 3, 3, {dynamic({{kFlags1, kPie}, {0, 0}}, false, false)}),
         Role::Program, {3, 1, 1}, false, true},
        {"64-bit big-endian static-pie", ElfFile(true, true, 3, 22, {dynamic({{kFlags1, kPie}, {0, 0}}, true, true)}),
         Role::Program, {22, 2, 2}, false, true},
        {"x32 program", ElfFile(false, false, 2, 62), Role::Program, {62, 1, 1}, false, false},
        {"a header cut short", ElfFile(true, false, 2, 62).substr(0, 12), Role::OtherElf, {0, 0, 0}, false, false},
        {"an unknown word size", [] { std::string b = ElfFile(true, false, 2, 62); b[4] = 7; return b; }(),
         Role::OtherElf, {62, 7, 1}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Identity identity = IdentifyBytes(c.bytes);
        EXPECT_EQ(identity.format, Format::Elf);
        EXPECT_EQ(identity.role, c.role);
        EXPECT_EQ(identity.machine, c.machine);
        EXPECT_EQ(identity.hasInterpreter, c.interpreter);
        EXPECT_EQ(identity.pieFlag, c.pieFlag);
    }
    EXPECT_EQ(IdentifyBytes(cases[1].bytes).interpreter, "/lib64/ld-linux-x86-64.so.2");
}

TEST_F(ExecutableFormat, SegmentsOutsideTheBytesAreNotRead) {
    // The segment table and the dynamic section lie past the bytes asked
    // about: a position-independent file without them is a library.
    std::string file = ElfFile(true, false, 3, 62, {{kDynamic, DynamicSection({{kFlags1, kPie}, {0, 0}}, true, false)}});
    EXPECT_EQ(IdentifyBytes(file, 0, 64).role, Role::Library);
    EXPECT_EQ(IdentifyBytes(file, 0, file.size() - 1).role, Role::Library);
    EXPECT_EQ(IdentifyBytes(file).role, Role::Program);
    // A segment table that claims more entries than a file could hold.
    Put(file, 56, 0xFFFF, 2, false);
    EXPECT_EQ(IdentifyBytes(file).role, Role::Library);
}

TEST_F(ExecutableFormat, TellsPeProgramsDllsAndDosPrograms) {
    struct Case {
        const char* name;
        std::string bytes;
        Format format;
        Role role;
        std::uint16_t machine;
    };
    std::string peOutside = PeFile(0x8664, 0x0022);
    Put(peOutside, 0x3C, 0x1F0, 4, false);  // its header would end past the bytes
    const std::vector<Case> cases = {
        {"x64 program", PeFile(0x8664, 0x0022), Format::Pe, Role::Program, 0x8664},
        {"x86 program", PeFile(0x14C, 0x0102), Format::Pe, Role::Program, 0x14C},
        {"ARM64 DLL", PeFile(0xAA64, 0x2022), Format::Pe, Role::Library, 0xAA64},
        {"MS-DOS program", std::string("MZ") + std::string(100, '\0'), Format::DosProgram, Role::Program, 0},
        {"a PE header past the end", peOutside, Format::DosProgram, Role::Program, 0},
        {"a script", "#!/bin/sh\necho\n", Format::None, Role::NotExecutable, 0},
        {"an empty file", "", Format::None, Role::NotExecutable, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Identity identity = IdentifyBytes(c.bytes);
        EXPECT_EQ(identity.format, c.format);
        EXPECT_EQ(identity.role, c.role);
        EXPECT_EQ(identity.machine.code, c.machine);
    }
}

// A payload is judged where it lies in its package: from its offset, within
// its size, whatever comes before and after it.
TEST_F(ExecutableFormat, ReadsTheBytesAtAnOffsetAlone) {
    const std::string stub = PeFile(0x8664, 0x0022);
    const std::string library = ElfFile(true, false, 3, 183);
    const std::string program =
        ElfFile(true, false, 3, 183, {{kDynamic, DynamicSection({{kFlags1, kPie}, {0, 0}}, true, false)}});
    for (const std::string& payload : {library, program}) {
        const Identity identity = IdentifyBytes(stub + payload + std::string(608, 'r'), stub.size(), payload.size());
        EXPECT_EQ(identity.format, Format::Elf);
        EXPECT_EQ(identity.machine, (Machine{183, 2, 1}));
        EXPECT_EQ(identity.role, payload == program ? Role::Program : Role::Library);
    }
    EXPECT_EQ(IdentifyBytes(stub + library, 0, stub.size()).format, Format::Pe);
}

TEST_F(ExecutableFormat, ReadsThePeHeadersOnce) {
    const std::string path = scratch_.File("image.exe");
    const std::string bytes = PeFile(0xAA64, 0x2022);
    WriteAll(path, std::vector<char>(bytes.begin(), bytes.end()));
    platform::File file;
    ASSERT_TRUE(file.Open(path, platform::File::Mode::ReadExisting));
    package::executable::PeHeaders headers;
    ASSERT_TRUE(package::executable::ReadPeHeaders(file, 0, bytes.size(), headers));
    EXPECT_EQ(headers.peAt, 0x80u);
    EXPECT_EQ(headers.machine, 0xAA64);
    EXPECT_EQ(headers.sectionCount, 3);
    EXPECT_EQ(headers.characteristics, 0x2022);
    EXPECT_EQ(headers.optionalMagic, 0x20B);
    EXPECT_EQ(headers.OptionalHeaderAt(), 0x98u);
    EXPECT_EQ(headers.SectionTableAt(), 0x98u + 0xF0u);
    // Cut within the COFF header: no PE image; cut after it: no optional
    // header's magic.
    EXPECT_FALSE(package::executable::ReadPeHeaders(file, 0, 0x80 + 23, headers));
    ASSERT_TRUE(package::executable::ReadPeHeaders(file, 0, 0x80 + 24, headers));
    EXPECT_EQ(headers.optionalMagic, 0);
}

TEST(ExecutableFormatNames, NamesMachinesInTheirSystemsWords) {
    struct Case {
        Format format;
        Machine machine;
        bool detailed;
        const char* name;
    };
    const std::vector<Case> cases = {
        {Format::Pe, {0x8664, 0, 0}, false, "x64"},
        {Format::Pe, {0x14C, 0, 0}, false, "x86"},
        {Format::Pe, {0xAA64, 0, 0}, true, "ARM64"},
        {Format::Pe, {0x0200, 0, 0}, false, "Itanium"},
        {Format::Pe, {0x1234, 0, 0}, false, "machine 0x1234"},
        {Format::Elf, {62, 2, 1}, false, "x86-64"},
        {Format::Elf, {183, 2, 1}, false, "AArch64"},
        {Format::Elf, {62, 1, 1}, true, "x86-64 (32-bit, little-endian)"},
        {Format::Elf, {21, 2, 2}, true, "PowerPC64 (64-bit, big-endian)"},
        {Format::Elf, {0xBEEF, 2, 1}, false, "machine 0xBEEF"},
    };
    for (const Case& c : cases) EXPECT_EQ(package::executable::MachineName(c.format, c.machine, c.detailed), c.name);
}

// What each system's launcher starts: Windows launchers x86, x64 and ARM64
// programs whatever their own machine; a Linux launcher its own machine's.
TEST(ExecutableFormatNames, EachLauncherStartsTheMachinesOfItsSystem) {
    Identity windows;
    windows.format = Format::Pe;
    windows.machine = {0x8664, 0, 0};
    const std::vector<Machine> windowsRuns = {{0x14C, 0, 0}, {0x8664, 0, 0}, {0xAA64, 0, 0}};
    EXPECT_EQ(package::executable::MachinesStartedBy(windows), windowsRuns);
    windows.machine = {0x14C, 0, 0};
    EXPECT_EQ(package::executable::MachinesStartedBy(windows), windowsRuns);
    Identity linuxLauncher;
    linuxLauncher.format = Format::Elf;
    for (const Machine machine : {Machine{62, 2, 1}, Machine{183, 2, 1}, Machine{21, 2, 2}}) {
        linuxLauncher.machine = machine;
        EXPECT_EQ(package::executable::MachinesStartedBy(linuxLauncher), std::vector<Machine>{machine});
    }
    EXPECT_TRUE(package::executable::MachinesStartedBy(Identity{}).empty());
    EXPECT_STREQ(package::executable::RuleOf(package::executable::TargetSystem::Linux).name, "linux");
    EXPECT_EQ(package::executable::RuleOfFormat(Format::Pe)->system, package::executable::TargetSystem::Windows);
    EXPECT_EQ(package::executable::RuleOfFormat(Format::DosProgram), nullptr);
}

}  // namespace
}  // namespace tarvex_test
