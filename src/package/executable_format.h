// What an executable file is: a PE image (Windows) or an ELF file (Linux),
// for which machine, and whether the system starts it as a program. Every
// part of the project that asks what a file is asks here: the payload rules
// of a pack, the check of a launcher, where a signed package's certificate
// table lies, and the unsigning of a launcher all walk a PE header through
// ReadPeHeaders. The table of target systems says what each system's
// launcher is and which programs it can start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace package::executable {

enum class Format {
    None,        // neither PE nor ELF (a script, a text, an MSI)
    Pe,          // "MZ" and a "PE\0\0" header where the DOS header points
    DosProgram,  // "MZ" without a PE header: an MS-DOS program
    Elf,
};

enum class Role {
    Program,        // the system starts it
    Library,        // a DLL, an ELF shared library
    OtherElf,       // an ELF object file, a core dump
    NotExecutable,  // no PE or ELF file
};

// The machine a PE image or an ELF file is built for. An ELF machine is told
// by its number together with its word size and byte order (x86-64's number
// with 32-bit words is the x32 ABI, no x86-64 program).
struct Machine {
    std::uint16_t code = 0;  // PE's Machine field or ELF's e_machine
    std::uint8_t elfClass = 0;  // 1: 32-bit, 2: 64-bit; 0 for PE
    std::uint8_t elfData = 0;   // 1: little-endian, 2: big-endian; 0 for PE

    bool operator==(const Machine&) const = default;
};

inline constexpr std::uint16_t kPeMachineX86 = 0x014C;
inline constexpr std::uint16_t kPeMachineX64 = 0x8664;
inline constexpr std::uint16_t kPeMachineArm64 = 0xAA64;
inline constexpr std::uint16_t kElfMachineX86 = 3;
inline constexpr std::uint16_t kElfMachineX86_64 = 62;
inline constexpr std::uint16_t kElfMachineAArch64 = 183;

struct Identity {
    Format format = Format::None;
    Role role = Role::NotExecutable;
    Machine machine;
    // PE: the COFF header's Characteristics (IMAGE_FILE_DLL is 0x2000).
    std::uint16_t peCharacteristics = 0;
    // ELF: e_type (2 a fixed-address program, 3 a position-independent one
    // or a shared library), the program interpreter (PT_INTERP) and whether
    // the dynamic section flags a position-independent program (DF_1_PIE,
    // which a static-pie has although it has no interpreter).
    std::uint16_t elfType = 0;
    bool hasInterpreter = false;
    std::string interpreter;
    bool pieFlag = false;
};

// The DOS header and the "PE\0\0" header (COFF file header) of a PE image,
// offsets counted from the image's start.
struct PeHeaders {
    std::uint32_t peAt = 0;  // where "PE\0\0" starts (the DOS header's e_lfanew)
    std::uint16_t machine = 0;
    std::uint16_t sectionCount = 0;
    std::uint16_t optionalSize = 0;  // SizeOfOptionalHeader
    std::uint16_t characteristics = 0;
    std::uint16_t optionalMagic = 0;  // 0x10b PE32, 0x20b PE32+; 0 when not within the image

    std::uint64_t OptionalHeaderAt() const { return std::uint64_t{peAt} + 24; }
    std::uint64_t SectionTableAt() const { return OptionalHeaderAt() + optionalSize; }
};

// The PE headers of the image that is the `length` bytes at `offset` in
// `file`: false when those bytes do not start with "MZ" and a DOS header
// that points to a whole "PE\0\0" header within them. Throws as the file facility does.
bool ReadPeHeaders(platform::File& file, std::uint64_t offset, std::uint64_t length, PeHeaders& headers);

// Reads exactly `count` bytes at `at` of the `length` bytes at `offset` in
// `file`; false when they do not lie within them. Throws as the file facility does.
bool ReadWithin(platform::File& file, std::uint64_t offset, std::uint64_t length, std::uint64_t at,
                void* buffer, std::size_t count);

// What the `length` bytes at `offset` in `file` are. Throws as the file facility does.
Identity Identify(platform::File& file, std::uint64_t offset, std::uint64_t length);

// The machine's common name in the words of its system ("x64" for a PE
// image, "x86-64" for an ELF file), or its number ("machine 0x1234"); for
// an ELF file, with its word size and byte order when asked, which tell
// apart files of one machine number ("x86-64 (32-bit, little-endian)" is
// the x32 ABI).
std::string MachineName(Format format, const Machine& machine, bool withWordsAndOrder = false);

// The systems a package can be for, and what each one's launcher can start.
enum class TargetSystem { Windows, Linux };

struct TargetSystemRule {
    TargetSystem system;
    const char* name;          // as --for takes it
    Format format;             // of its launchers and of the programs they start
    const char* launcherName;  // the launcher's file name
    const char* buildTree;     // the build preset whose tree holds that launcher
    // The machines its launchers start; empty: the machine the launcher was
    // built for, alone.
    std::vector<Machine> machines;
    bool startsScripts;  // a file that begins with "#!" (through its interpreter)
};

const std::vector<TargetSystemRule>& TargetSystems();
const TargetSystemRule& RuleOf(TargetSystem system);
// The rule whose launchers have `format`; nullptr when none has.
const TargetSystemRule* RuleOfFormat(Format format);

// The machines a launcher identified as `launcher` starts programs of.
std::vector<Machine> MachinesStartedBy(const Identity& launcher);

}  // namespace package::executable
