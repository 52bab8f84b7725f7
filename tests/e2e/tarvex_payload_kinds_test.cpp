// Which ELF files `tarvex pack --for linux` takes as a package's installer,
// read from real binaries built with the tests: every kind of program the
// system starts (fixed-address, PIE, static-pie) packs; a shared library
// and a program for another machine are refused with what they are, and
// verify and inspect call a package that holds one unsound in the same
// words. Windows packages take x86, x64 and ARM64 programs and no others.
#include <cstdint>

#include "tarvex_tool_fixture.h"

namespace tarvex_e2e {
namespace {

constexpr std::uint16_t kX86_64 = 62;
constexpr std::uint16_t kAArch64 = 183;

std::uint16_t MachineOf(const std::string& elf) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(elf[18]) |
                                      static_cast<unsigned char>(elf[19]) << 8);
}

// The same file built for another machine, as far as its header tells.
std::string ForMachine(std::string elf, std::uint16_t machine) {
    elf[18] = static_cast<char>(machine & 0xFF);
    elf[19] = static_cast<char>(machine >> 8);
    return elf;
}

class PayloadKinds : public InspectTool {
protected:
    void SetUp() override {
        InspectTool::SetUp();
        launcher_ = Setting("TARVEX_NATIVE_LAUNCHER");
        const std::string bytes = ReadFile(launcher_);
        ASSERT_GE(bytes.size(), 20u);
        if (bytes[5] != 1 || MachineOf(bytes) != kX86_64) GTEST_SKIP() << "the cases are written for an x86-64 launcher";
    }

    std::string launcher_;
};

TEST_F(PayloadKinds, EveryKindOfProgramPacksAndRuns) {
    const std::string f = folder_ + "/";
    const std::vector<std::pair<const char*, const char*>> programs = {
        {"fixed-address program", TARVEX_E2E_ELF_FIXED_PROGRAM},
        {"PIE program", TARVEX_E2E_ELF_PIE_PROGRAM},
        {"static-pie", TARVEX_E2E_ELF_STATIC_PIE},
    };
    for (const auto& [name, built] : programs) {
        SCOPED_TRACE(name);
        const std::string program = f + "setup";
        CopyFile(built, program, 0755);
        // The system starts it, as the launcher will.
        EXPECT_EQ(RunProcess(Command{{program}, {{"PATH", "/usr/bin:/bin"}}, folder_}, 60s).exitCode, 0);
        const RunResult pack = Tool({"pack", "--for", "linux", program, f + "product.run"});
        EXPECT_EQ(pack.exitCode, 0) << pack.err;
        const RunResult verify = Tool({"verify", f + "product.run"});
        EXPECT_EQ(verify.exitCode, 0) << verify.err;
    }
}

TEST_F(PayloadKinds, SharedLibrariesAndOtherMachinesAreRefusedWithWhatTheyAre) {
    const std::string f = folder_ + "/";
    const std::string needs =
        "; a linux package's installer must be an ELF program or a script that begins with #!";
    struct Case {
        const char* name;
        std::string bytes;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"shared library", ReadFile(TARVEX_E2E_ELF_SHARED_LIBRARY), "is a shared library, not a program" + needs},
        {"PIE program for AArch64", ForMachine(ReadFile(TARVEX_E2E_ELF_PIE_PROGRAM), kAArch64),
         "is a program for AArch64; this launcher runs x86-64 programs"},
        {"static-pie for AArch64", ForMachine(ReadFile(TARVEX_E2E_ELF_STATIC_PIE), kAArch64),
         "is a program for AArch64; this launcher runs x86-64 programs"},
        {"fixed-address program for RISC-V", ForMachine(ReadFile(TARVEX_E2E_ELF_FIXED_PROGRAM), 243),
         "is a program for RISC-V; this launcher runs x86-64 programs"},
        {"shared library for AArch64", ForMachine(ReadFile(TARVEX_E2E_ELF_SHARED_LIBRARY), kAArch64),
         "is a shared library, not a program" + needs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string payload = f + "payload";
        WriteFile(payload, c.bytes, 0755);
        const std::vector<std::string> before = ListTree(folder_);
        RunResult run = Tool({"pack", "--for", "linux", payload, f + "product.run"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "tarvex: " + payload + ": " + c.says + "\n");
        EXPECT_EQ(ListTree(folder_), before) << "a file was left behind";

        // A package the launcher's own /COMPRESS made of it is unsound, in
        // the same words.
        const std::string package = Package("odd.run", launcher_, c.bytes, true);
        for (const char* command : {"verify", "inspect"}) {
            run = Tool({command, package});
            EXPECT_EQ(run.exitCode, 1) << command;
            EXPECT_EQ(run.err, "tarvex: " + package + ": the payload " + c.says + "\n") << command;
        }
    }
}

// The first bytes of a PE program for `machine`.
std::string PeProgram(std::uint16_t machine) {
    std::string bytes(512, '\0');
    bytes.replace(0, 2, "MZ");
    bytes[0x3C] = static_cast<char>(0x80);
    bytes.replace(0x80, 4, std::string("PE\0\0", 4));
    bytes[0x84] = static_cast<char>(machine & 0xFF);
    bytes[0x85] = static_cast<char>(machine >> 8);
    bytes[0x96] = 0x22;  // an executable image, large addresses, no DLL
    return bytes;
}

TEST_F(PayloadKinds, WindowsPackagesTakeProgramsForX86X64AndArm64) {
    const std::string windows = WindowsLauncher();
    if (windows.empty()) GTEST_SKIP() << "the Windows launcher is not built";
    const std::string f = folder_ + "/";
    const std::string runs = "; this launcher runs x86, x64 and ARM64 programs";
    struct Case {
        const char* name;
        std::string bytes;
        std::string says;  // empty: packed
    };
    std::vector<Case> cases = {
        {"x86", PeProgram(0x014C), ""},
        {"x64", PeProgram(0x8664), ""},
        {"ARM64", PeProgram(0xAA64), ""},
        {"Itanium", PeProgram(0x0200), "is a program for Itanium" + runs},
        {"32-bit ARM", PeProgram(0x01C4), "is a program for 32-bit ARM" + runs},
        {"no machine", PeProgram(0), "is a program for machine 0x0000" + runs},
    };
    const std::string installer = Setting("TARVEX_WINDOWS_BUILD") + "/fake_installer.exe";
    if (Exists(installer)) cases.push_back({"the stand-in installer, built for x64", ReadFile(installer), ""});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string payload = f + "setup.exe";
        WriteFile(payload, c.bytes, 0755);
        const RunResult run = Tool({"pack", "--stub", windows, payload, f + "product.exe"});
        if (c.says.empty()) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "tarvex: " + payload + ": " + c.says + "\n");
        const std::string package = Package("odd.exe", windows, c.bytes, true);
        const RunResult verify = Tool({"verify", package});
        EXPECT_EQ(verify.exitCode, 1);
        EXPECT_EQ(verify.err, "tarvex: " + package + ": the payload " + c.says + "\n");
    }
}

}  // namespace
}  // namespace tarvex_e2e
