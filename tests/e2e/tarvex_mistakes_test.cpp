// The mistakes a tired release engineer makes with tarvex, and what the tool
// does instead of shipping a package that can never install or destroying a
// file: swapped arguments, a payload the package's system cannot start, a
// stub that is no launcher, FIFOs given as files, hidden or device names in
// a record, and the lines the tool prints.
#include <sys/stat.h>
#include <unistd.h>

#include "support/hostile_resources.h"
#include "tarvex_tool_fixture.h"

namespace tarvex_e2e {
namespace {

// Offset, counted from the start of the package's trailing record (kRecord bytes long), at which
// the stored digest text begins; the digest is read there as a NUL-ended string, so a package
// packed with --no-checksum reads as the empty string.
constexpr std::size_t kReservedAt = 540;

// The smallest file that reads as a PE image: "MZ", the header's offset at
// 0x3C, "PE\0\0" and a COFF header for x64 whose characteristics are `flags`.
std::string PeImage(unsigned flags) {
    // 256 bytes leave room for every field written below, the last of which sits at 0x80 + 23 =
    // 151; all other bytes stay zero.
    std::string bytes(256, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // The image header's offset is the single byte 0x80 written at 0x3C; the other three bytes of
    // that field stay zero, so the headers start at 0x80 and land inside the 256-byte buffer.
    bytes[0x3C] = static_cast<char>(0x80);
    bytes.replace(0x80, 4, std::string("PE\0\0", 4));
    bytes[0x80 + 4] = 0x64;
    bytes[0x80 + 5] = static_cast<char>(0x86);
    // The characteristics are stored little-endian: for flags 0x0102 the byte at +22 is 0x02 and
    // the byte at +23 is 0x01. setup.exe and library.dll differ only in this field, and the tool
    // must tell them apart.
    bytes[0x80 + 22] = static_cast<char>(flags & 0xFF);
    bytes[0x80 + 23] = static_cast<char>(flags >> 8);
    return bytes;
}

// Every test starts with the real native launcher copied into the scratch folder as TarvexSetup,
// and the fixture's fake installer copied as install.sh; both are executable, so a test can pack
// them without further setup.
class ToolMistakes : public InspectTool {
protected:
    void SetUp() override {
        InspectTool::SetUp();
        linuxLauncher_ = folder_ + "/TarvexSetup";
        // Mode 0755 keeps the copied launcher runnable, so it is a valid --stub and also the ELF
        // payload in the windows case.
        CopyFile(Setting("TARVEX_NATIVE_LAUNCHER"), linuxLauncher_, 0755);
        CopyFile(std::string(TARVEX_FIXTURES_DIR) + "/fake_installer.sh", folder_ + "/install.sh", 0755);
    }

    // Runs `line` through sh in the scratch folder (for umask, pipes and
    // redirections); TOOL stands for the tool's path.
    RunResult Shell(const std::string& line) {
        // PATH and the locale are fixed so the shell finds only system tools. HOME and
        // XDG_CACHE_HOME point into the scratch folder, so any scratch file the tool makes lands
        // in folder_/home/.cache, where later tests list it. The command runs in folder_, so
        // relative names like good.run resolve there.
        return RunProcess(Command{{"/bin/sh", "-c", line},
                                  {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}, {"TOOL", inspect_},
                                   {"HOME", folder_ + "/home"}, {"XDG_CACHE_HOME", folder_ + "/home/.cache"}},
                                  folder_},
                          60s);
    }

    // Path of the launcher copy in the scratch folder; tests pass it to --stub and treat its
    // length as the point where the payload begins.
    std::string linuxLauncher_;
};

// ------------------------------------------------------------ pack refuses

TEST_F(ToolMistakes, PackRefusesWhatCouldNeverInstallAndTouchesNothing) {
    // Every case must fail with exit code 1, print exactly one line naming the offending file, and
    // leave the folder tree and the files in it exactly as they were.
    const std::string f = folder_ + "/";
    const std::string windowsLauncher = WindowsLauncher();
    // A real package must exist first, so the swapped-arguments case has a genuine package as
    // SOURCE and an existing non-package (install.sh) as TARGET.
    ASSERT_EQ(Tool({"pack", "--stub", linuxLauncher_, f + "install.sh", f + "product.run"}).exitCode, 0);
    WriteFile(f + "no-shebang.sh", "echo installing\n", 0755);
    WriteFile(f + "setup.exe", PeImage(0x0102), 0755);
    WriteFile(f + "library.dll", PeImage(0x2102), 0755);
    // The leading eight bytes are what the MSI cases below expect the tool to report as a Windows
    // Installer package; the 600 zeros only give the file some length.
    WriteFile(f + "product.msi", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
    WriteFile(f + "install.bat", "@echo off\r\nsetup.exe /quiet\r\n");
    WriteFile(f + "notes.txt", "release notes\n");
    // The space in the FIFO's name also checks that the tool quotes nothing away and names the
    // path exactly as given.
    ASSERT_EQ(::mkfifo((f + "a pipe").c_str(), 0600), 0);

    // `named` is the path the message must begin with (after "tarvex: "), which is not always
    // SOURCE: for a bad stub it is the stub, for swapped arguments it is the TARGET.
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after "tarvex pack"
        std::string named;              // the file the message names
        const char* says;               // part of the message
        bool windows = false;           // needs the Windows launcher
    };
    // Short alias for the Linux launcher path, so the case table below stays readable.
    const std::string lin = linuxLauncher_;
    const std::vector<Case> cases = {
        {"swapped arguments", {"--stub", lin, f + "product.run", f + "install.sh"}, f + "install.sh",
         "exists and is no TarvexSetup package (SOURCE and TARGET swapped?); add --force to replace it"},
        {"a target that is some other file", {"--stub", lin, f + "install.sh", f + "notes.txt"}, f + "notes.txt",
         "add --force"},
        {"linux: a Windows program", {"--stub", lin, f + "setup.exe", f + "new.run"}, f + "setup.exe",
         "is a Windows program (PE); a linux package's installer must be an ELF program or a script that begins "
         "with #!; to pack it for windows, name a windows launcher with --stub"},
        {"linux by default: a Windows program", {f + "setup.exe", f + "new.run"}, f + "setup.exe",
         "is a Windows program (PE); a linux package's installer must be an ELF program or a script that begins "
         "with #!; to pack it for windows, add --for windows"},
        {"linux: a Windows program, --for in capitals", {"--for", "LINUX", f + "setup.exe", f + "new.run"},
         f + "setup.exe", "must be an ELF program or a script that begins with #!; to pack it for windows, use --for "
         "windows"},
        {"linux: a script without #!", {"--stub", lin, f + "no-shebang.sh", f + "new.run"}, f + "no-shebang.sh",
         "is neither an ELF program nor a script that begins with #!"},
        {"linux: an MSI", {"--stub", lin, f + "product.msi", f + "new.run"}, f + "product.msi", "(MSI)"},
        {"a stub that is some program", {"--stub", "/bin/true", f + "install.sh", f + "new.run"}, "/bin/true",
         "is a linux program but no TarvexSetup launcher"},
        {"tarvex itself as the stub", {"--stub", inspect_, f + "install.sh", f + "new.run"}, inspect_,
         "no TarvexSetup launcher"},
        {"a FIFO as the stub", {"--stub", f + "a pipe", f + "install.sh", f + "new.run"}, f + "a pipe",
         "is not a plain file"},
        {"windows: a script", {"--stub", windowsLauncher, f + "install.sh", f + "new.exe"}, f + "install.sh",
         "is a script (it begins with #!); a windows package's installer must be a Windows program", true},
        {"windows: an MSI", {"--stub", windowsLauncher, f + "product.msi", f + "new.exe"}, f + "product.msi",
         "is a Windows Installer package (MSI), which Windows starts only through msiexec, not as a program; "
         "wrap it in an .exe",
         true},
        {"windows: a batch file", {"--stub", windowsLauncher, f + "install.bat", f + "new.exe"}, f + "install.bat",
         "is a batch file", true},
        {"windows: a DLL", {"--stub", windowsLauncher, f + "library.dll", f + "new.exe"}, f + "library.dll",
         "is a DLL", true},
        {"windows: a Linux program", {"--stub", windowsLauncher, lin, f + "new.exe"}, lin,
         "is a Linux program (ELF); a windows package's installer must be a Windows program (a PE .exe); to pack it "
         "for linux, name a linux launcher with --stub",
         true},
        {"windows: a script, --for in mixed case", {"--for", "Windows", f + "install.sh", f + "new.exe"},
         f + "install.sh", "is a script (it begins with #!); a windows package's installer must be a Windows program "
         "(a PE .exe); to pack it for linux, use --for linux", true},
    };
    // The tree and install.sh's bytes are taken once, before all cases, so any case that writes,
    // renames or truncates anything fails at once instead of being hidden by a later case.
    const std::vector<std::string> before = ListTree(folder_);
    const std::string script = ReadFile(f + "install.sh");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Windows cases need a built Windows launcher; without it they are skipped one by one, and
        // the Linux cases still run.
        if (c.windows && windowsLauncher.empty()) continue;
        std::vector<std::string> args = {"pack"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = Tool(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        // rfind with position 0 can match only at index 0, so this is a prefix check: the message
        // must begin with "tarvex: " and the exact path.
        EXPECT_EQ(run.err.rfind("tarvex: " + c.named + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
        // A refused pack must neither leave a temporary file nor remove the target; comparing the
        // whole tree catches both.
        EXPECT_EQ(ListTree(folder_), before) << "a file was left behind or removed";
        EXPECT_EQ(ReadFile(f + "install.sh"), script) << "the installer was overwritten";
        EXPECT_EQ(ReadFile(f + "notes.txt"), "release notes\n");
    }
    // The skip comes after the loop, so the Linux cases have run and been checked before the test
    // is marked as skipped.
    if (windowsLauncher.empty()) GTEST_SKIP() << "the Windows launcher is not built: its cases did not run";
}

TEST_F(ToolMistakes, PackReplacesOnlyPackagesUnlessForced) {
    const std::string f = folder_ + "/";
    WriteFile(f + "notes.txt", "release notes\n");
    WriteFile(f + "empty", "");
    // An older package is replaced without asking; so is an empty file.
    ASSERT_EQ(Tool({"pack", "--stub", linuxLauncher_, f + "install.sh", f + "product.run"}).exitCode, 0);
    RunResult run = Tool({"pack", "--stub", linuxLauncher_, "--no-checksum", f + "install.sh", f + "product.run"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // An empty file holds nothing to lose, so it counts as replaceable like an older package.
    run = Tool({"pack", "--stub", linuxLauncher_, f + "install.sh", f + "empty"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // A file that holds a package somewhere inside (a tar archive, a disk
    // image) is no package: the record must end the file.
    const std::string package = ReadFile(f + "product.run");
    // 512 bytes in front and 1024 zero bytes behind put the package's record in the middle of the
    // file, not at its end, so release.tar must be treated as no package.
    const std::string archive = std::string(512, 'h') + package + std::string(1024, '\0');
    WriteFile(f + "release.tar", archive);
    run = Tool({"pack", "--stub", linuxLauncher_, f + "install.sh", f + "release.tar"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "tarvex: " + f + "release.tar: exists and is no TarvexSetup package (SOURCE and TARGET "
                       "swapped?); add --force to replace it\n");
    // Comparing inside EXPECT_TRUE keeps a failure from printing both multi-kilobyte strings.
    EXPECT_TRUE(ReadFile(f + "release.tar") == archive) << "the archive was replaced";
    // A signed package is kept unless forced: the new one is unsigned.
    const std::string windows = WindowsLauncher();
    if (!windows.empty()) {
        WriteFile(f + "setup.exe", PeImage(0x0102), 0755);
        ASSERT_EQ(Tool({"pack", "--stub", windows, f + "setup.exe", f + "product.exe"}).exitCode, 0);
        // The signed-package check runs only when Sign reports success; otherwise this part of the
        // test is quietly passed over.
        if (Sign(f + "product.exe", f + "signed.exe")) {
            const std::string signedBytes = ReadFile(f + "signed.exe");
            run = Tool({"pack", "--stub", windows, f + "setup.exe", f + "signed.exe"});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, "tarvex: " + f + "signed.exe: is a signed package and the new one is unsigned (its "
                               "signature would be lost); add --force to replace it\n");
            EXPECT_TRUE(ReadFile(f + "signed.exe") == signedBytes) << "the signed package was replaced";
            // With --force the signed package may be replaced by the unsigned one.
            run = Tool({"pack", "--force", "--stub", windows, f + "setup.exe", f + "signed.exe"});
            EXPECT_EQ(run.exitCode, 0) << run.err;
        }
    }
    // Anything else only with --force.
    run = Tool({"pack", "--force", "--stub", linuxLauncher_, f + "install.sh", f + "notes.txt"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // After a forced pack, notes.txt is a whole, sound package.
    EXPECT_EQ(Tool({"verify", f + "notes.txt"}).exitCode, 0);
    // release.tar, refused above, is replaced once --force is given.
    run = Tool({"pack", "--force", "--stub", linuxLauncher_, f + "install.sh", f + "release.tar"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// A package whose system cannot start its payload is not sound, whoever
// packed it (the launcher's /COMPRESS packs what it is given); the run goes
// on with the next package.
TEST_F(ToolMistakes, VerifyCallsSoundOnlyWhatTheSystemCanStart) {
    const std::string f = folder_ + "/";
    // Same leading bytes as the MSI in the first test, so the payload is taken for an MSI.
    const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0');
    ASSERT_EQ(Tool({"pack", "--stub", linuxLauncher_, f + "install.sh", f + "good.run"}).exitCode, 0);
    struct Case {
        std::string stub;
        std::string payload;
        const char* says;
    };
    // Each payload is one the package's system cannot start, so verify and inspect must both call
    // the package unsound, whichever launcher wraps it.
    std::vector<Case> cases = {
        {linuxLauncher_, msi, "the payload is a Windows Installer package (MSI); a linux package's installer must be"},
        {linuxLauncher_, PeImage(0x0102), "the payload is a Windows program (PE); a linux package's installer"},
        {linuxLauncher_, "echo no shebang\n", "the payload is neither an ELF program nor a script that begins with #!"},
    };
    if (const std::string windows = WindowsLauncher(); !windows.empty()) {
        cases.push_back({windows, msi, "the payload is a Windows Installer package (MSI), which Windows starts only "
                                       "through msiexec, not as a program"});
        cases.push_back({windows, "#!/bin/sh\n", "the payload is a script (it begins with #!)"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        // Package builds the odd package directly from the stub and payload, without tarvex pack,
        // which would refuse such a payload, and returns its path.
        const std::string package = Package("odd package", c.stub, c.payload, true);
        for (const char* command : {"verify", "inspect"}) {
            // good.run comes second, so its report on standard output shows that one unsound
            // package does not stop the run.
            const RunResult run = Tool({command, package, f + "good.run"});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err.rfind("tarvex: " + package + ": " + c.says, 0), 0u) << run.err;
            EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
            EXPECT_NE(run.out.find(f + "good.run"), std::string::npos) << "the next package was not reported";
        }
        // In JSON the same package carries "sound":false instead of a message line.
        const RunResult json = Tool({"verify", "--json", package});
        EXPECT_NE(json.out.find("\"sound\":false"), std::string::npos) << json.out;
    }
}

// A stub whose resource tree makes every leaf read one large datum is
// reported as malformed, within the section's size, and the run goes on.
TEST_F(ToolMistakes, HostileResourceTreeIsReportedAndTheRunGoesOn) {
    const std::string f = folder_ + "/";
    ASSERT_EQ(Tool({"pack", "--stub", linuxLauncher_, f + "install.sh", f + "good.run"}).exitCode, 0);
    using namespace tarvex_hostile;
    // The stub is a PE image whose resource section comes from the hostile-resource helpers; its
    // arguments and layout are theirs.
    WriteFile(f + "hostile stub.exe", ImageWithResources(SharedDataSection(4096, 64 * 1024)));
    // The returned path is not kept; the package is used below as f + "hostile.exe".
    Package("hostile.exe", f + "hostile stub.exe", PeImage(0x0102), true);
    for (const char* command : {"inspect", "verify"}) {
        const RunResult run = Tool({command, f + "hostile.exe", f + "good.run"});
        EXPECT_EQ(run.exitCode, 1);
        // The message must start with the fixed "resource section is malformed" text; what follows
        // is not checked.
        EXPECT_EQ(run.err.rfind("tarvex: " + f + "hostile.exe: the resource section is malformed: ", 0), 0u)
            << run.err;
        EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.out.find(f + "good.run"), std::string::npos) << "the next package was not reported";
    }
}

// ------------------------------------------------ what a pack says and stores

TEST_F(ToolMistakes, PackStoresTheDigestByDefaultAndSaysWhatItWrote) {
    const std::string f = folder_ + "/";
    // The version string the tool reports for itself, expected again in the launcher lines of
    // verify and inspect.
    const std::string version = ProjectVersion(inspect_);
    RunResult run = Tool({"pack", "--stub", linuxLauncher_, f + "install.sh", f + "product.run"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string bytes = ReadFile(f + "product.run");
    // The digest is read from kReservedAt bytes into the last kRecord bytes, up to the first NUL.
    const std::string digest(bytes.c_str() + bytes.size() - kRecord + kReservedAt);
    ASSERT_EQ(digest.rfind("xxh128:", 0), 0u) << "no digest stored by default";
    // The line gives the size in bytes of the whole package, the system and the same digest text
    // that was stored.
    EXPECT_EQ(run.out, "wrote " + f + "product.run (" + std::to_string(bytes.size()) + " bytes, for linux, digest " +
                           digest + ")\n");
    EXPECT_EQ(run.err, "");

    // A flipped payload byte is caught, as makeself's default check does.
    std::string flipped = bytes;
    // The byte flipped lies 20 bytes past the launcher's length, which the test takes to be inside
    // the payload; XOR with 0x20 changes one bit, enough to break the digest.
    flipped[ReadFile(linuxLauncher_).size() + 20] ^= 0x20;
    WriteFile(f + "flipped.run", flipped, 0755);
    run = Tool({"verify", f + "flipped.run"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("the payload does not match its digest"), std::string::npos) << run.err;
    // extract checks the digest in the copy itself (the payload is read
    // once): the same report, nothing moved into place, nothing left
    // beside it.
    const std::vector<std::string> before = ListFolder(folder_);
    run = Tool({"extract", "-o", f + "flipped.sh", f + "flipped.run"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "tarvex: " + f + "flipped.run: the payload does not match its digest\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ListFolder(folder_), before);

    // --no-checksum: the package of /COMPRESS without /CHECKSUM; --json.
    run = Tool({"pack", "--json", "--no-checksum", "--stub", linuxLauncher_, f + "install.sh", f + "plain.run"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string plain = ReadFile(f + "plain.run");
    // With --no-checksum the first byte of the digest field is NUL, so the string read there is
    // empty.
    EXPECT_EQ(std::string(plain.c_str() + plain.size() - kRecord + kReservedAt), "");
    // The JSON form has a "digest" member of null and none of the human-readable text.
    EXPECT_EQ(run.out, "{\"package\":\"" + f + "plain.run\",\"size\":" + std::to_string(plain.size()) +
                           ",\"system\":\"linux\",\"digest\":null}\n");
    // --checksum is still understood; both at once is a usage error.
    EXPECT_EQ(Tool({"pack", "--checksum", "--stub", linuxLauncher_, f + "install.sh", f + "product.run"}).exitCode, 0);
    // Packing with --checksum gives the same bytes as the default pack, so the output depends only
    // on its inputs.
    EXPECT_EQ(ReadFile(f + "product.run"), bytes);
    // Exit code 2 is the usage error; it comes before any file is read, so a.sh and x.run need not
    // exist.
    EXPECT_EQ(Tool({"pack", "--checksum", "--no-checksum", f + "install.sh", f + "x.run"}).exitCode, 2);

    // verify --json, and inspect's system and launcher lines.
    run = Tool({"verify", "--json", f + "product.run"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\"sound\":true"), std::string::npos) << run.out;
    // The check includes the closing brace and newline, so "system" and "launcher_version" must be
    // the last two members of the object.
    EXPECT_NE(run.out.find(",\"system\":\"linux\",\"launcher_version\":\"" + version + "\"}\n"), std::string::npos)
        << run.out;
    run = Tool({"inspect", f + "product.run"});
    // inspect prints aligned name-value lines; system, launcher and result must appear in this
    // order, one after the other.
    EXPECT_NE(run.out.find("\nsystem         linux\nlauncher       TarvexSetup " + version + "\nresult         sound\n"),
              std::string::npos)
        << run.out;
    if (const std::string windows = WindowsLauncher(); !windows.empty()) {
        WriteFile(f + "setup.exe", PeImage(0x0102), 0755);
        // A Windows pack also stores an xxh128 digest by default and says "for windows".
        run = Tool({"pack", "--stub", windows, f + "setup.exe", f + "product.exe"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(" bytes, for windows, digest xxh128:"), std::string::npos) << run.out;
        run = Tool({"inspect", f + "product.exe"});
        EXPECT_NE(run.out.find("\nsystem         windows\nlauncher       TarvexSetup " + version + "\n"),
                  std::string::npos)
            << run.out;
    }
}

// ------------------------------------------------ reading files and pipes

TEST_F(ToolMistakes, SpecialFilesAreNeverOpenedAndTheBatchGoesOn) {
    const std::string f = folder_ + "/";
    // A sound package after each special file shows that the batch goes on after a refusal.
    ASSERT_EQ(Tool({"pack", "--stub", linuxLauncher_, f + "install.sh", f + "good.run"}).exitCode, 0);
    ASSERT_EQ(::mkfifo((f + "pipe").c_str(), 0600), 0);
    RunResult run = Tool({"verify", f + "pipe", f + "good.run"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, f + "good.run: sound\n");
    // The tool must decide from the file's type alone, without opening it; opening a FIFO with no
    // writer would block.
    EXPECT_EQ(run.err, "tarvex: " + f + "pipe: is not a plain file (a FIFO, a device or a socket), so no package; "
                       "it was not opened\n");
    // A FIFO, a character device and a package in one inspect --json run: one JSON line per
    // argument (three in all), the third sound, and one error line for each of the first two.
    run = Tool({"inspect", "--json", f + "pipe", "/dev/zero", f + "good.run"});
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(SplitLines(run.out).size(), 3u) << run.out;
    EXPECT_NE(SplitLines(run.out)[2].find("\"sound\":true"), std::string::npos);
    EXPECT_EQ(SplitLines(run.err).size(), 2u) << run.err;
    run = Tool({"extract", "-o", f + "out", f + "pipe"});
    EXPECT_EQ(run.exitCode, 1);
    // A refused source must not leave an output file behind, even an empty one.
    EXPECT_FALSE(Exists(f + "out"));
    // The identity's files go through the same check: a FIFO as the icon or
    // the identity file is refused, not waited on.
    const std::string windows = WindowsLauncher();
    if (windows.empty()) GTEST_SKIP() << "the Windows launcher is not built: the identity cases did not run";
    WriteFile(f + "setup.exe", PeImage(0x0102), 0755);
    const struct {
        const char* option;
        const char* what;
    } inputs[] = {{"--icon", "icon file"}, {"--identity", "identity file"}};
    for (const auto& input : inputs) {
        // The FIFO is given as the icon or identity file; the message names it as that kind of
        // input, not as a package.
        run = Tool({"pack", "--stub", windows, input.option, f + "pipe", f + "setup.exe", f + "product.exe"});
        EXPECT_EQ(run.exitCode, 1) << input.option;
        EXPECT_EQ(run.err, "tarvex: " + f + "pipe: is not a plain file (a FIFO, a device or a socket), so no " +
                               input.what + "; it was not opened\n");
        EXPECT_FALSE(Exists(f + "product.exe"));
    }
    // C1 controls (CSI, NEL) are control characters too: they never reach
    // the version record or a window's title.
    for (const char* name : {"Product\xC2\x9B" "2J", "Product\xC2\x85Setup"}) {
        run = Tool({"pack", "--stub", windows, "--product-name", name, f + "setup.exe", f + "product.exe"});
        // A control character in an option value is a usage error (exit 2), found before anything
        // is written.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err.rfind("tarvex pack: the product name holds a control character", 0), 0u) << run.err;
        EXPECT_FALSE(Exists(f + "product.exe"));
    }
}

TEST_F(ToolMistakes, StandardInputAndOutputCarryPackagesAndPayloads) {
    const std::string f = folder_ + "/";
    ASSERT_EQ(Tool({"pack", "--stub", linuxLauncher_, f + "install.sh", f + "good.run"}).exitCode, 0);
    // "-" as the package means standard input; it is reported under the name "-".
    RunResult run = Shell("\"$TOOL\" verify - < good.run");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "-: sound\n");
    run = Shell("cat good.run | \"$TOOL\" inspect --json -");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("{\"package\":\"-\",", 0), 0u) << run.out;
    // The first 1000 bytes hold no record at the end, so standard input is reported as holding no
    // package.
    run = Shell("head -c 1000 good.run | \"$TOOL\" verify -");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "tarvex: -: no package record found\n");
    // extract -o - writes the payload itself to standard output; the copy must equal install.sh
    // byte for byte.
    run = Shell("\"$TOOL\" extract -o - good.run > copy");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadFile(f + "copy") == ReadFile(f + "install.sh"));
    // Reading from a pipe may need a scratch copy in the cache folder; none may remain afterwards.
    EXPECT_EQ(ListFolder(folder_ + "/home/.cache"), std::vector<std::string>{}) << "a scratch file was left";
}

// A reader that goes away early (head) makes the write fail: the scratch
// copy of the payload is removed and the failure reported, exit code 1.
// A scratch file that a run which died left is swept by the next run.
TEST_F(ToolMistakes, ClosedPipeIsAWriteFailureAndNoScratchFileStays) {
    const std::string f = folder_ + "/";
    // A payload of a little over 3 MiB (3u << 20 = 3145728 bytes of x) is more than a pipe buffer
    // holds, so head exits while the tool is still writing.
    WriteFile(f + "big.sh", "#!/bin/sh\nexit 0\n#" + std::string(3u << 20, 'x') + "\n", 0755);
    ASSERT_EQ(Tool({"pack", "--stub", linuxLauncher_, f + "big.sh", f + "big.run"}).exitCode, 0);
    const std::string cache = folder_ + "/home/.cache";
    // Two files named as if earlier runs that were killed had left them; the test expects both to
    // be swept, so the cache ends empty.
    const std::string deadRuns[] = {cache + "/tarvex-.~4d2-1-0badc0de.tmp", cache + "/setup.~9-3-00000001.exe"};
    for (const std::string& left : deadRuns) WriteFile(left, "left by a run that was killed");
    // The braces group the tool with the echo, so $? is the tool's own exit code, not head's; it
    // is saved to code, since the shell's status is that of head.
    const RunResult run = Shell("{ \"$TOOL\" extract -o - big.run; echo $? > code; } | head -c 4 > first");
    EXPECT_EQ(ReadFile(f + "code"), "1\n") << run.err;
    // head -c 4 keeps only the script's first four bytes.
    EXPECT_EQ(ReadFile(f + "first"), "#!/b");
    EXPECT_EQ(run.err, "tarvex: big.run: cannot write standard output: Broken pipe\n");
    // The cache must be empty: this run's scratch copy is removed after the failed write, and the
    // two planted files are swept.
    EXPECT_EQ(ListFolder(cache), std::vector<std::string>{}) << "a scratch file was left";
}

// tarvex.exe passes bytes through standard input and output untranslated
// (a CR LF or a Ctrl+Z in a package is no line end and no end of file).
TEST_F(ToolMistakes, WindowsToolPassesPackagesThroughStandardStreamsUnderWine) {
    std::string why;
    // Get returns null when no Wine prefix can be used, with the reason in why, and the test is
    // then skipped.
    WinePrefix* wine = WinePrefix::Get(why);
    if (wine == nullptr) GTEST_SKIP() << why;
    const std::string tool = Setting("TARVEX_WINDOWS_BUILD") + "/tarvex.exe";
    ASSERT_TRUE(Exists(tool)) << tool;
    // The payload is a PE image followed by CR LF pairs, lone CRs and 5000 Ctrl+Z bytes; any
    // translation of line ends or end-of-file bytes on the streams would change its length or
    // content.
    WriteFile(folder_ + "/setup.exe", PeImage(0x0102) + "\r\n\x1a\n\r\r\n" + std::string(5000, '\x1a'), 0755);
    ASSERT_EQ(Tool({"pack", "--stub", wine->launcher(), folder_ + "/setup.exe", folder_ + "/product.exe"}).exitCode, 0);
    const auto run = [&](const std::string& line) {
        Environment env = wine->BaseEnvironment();
        env["WINE"] = wine->wine();
        // The tool's path is handed over through ZPath, in the form Wine is given the program.
        env["TOOL"] = ZPath(tool);
        return RunProcess(Command{{"/bin/sh", "-c", line}, env, folder_}, 120s);
    };
    RunResult result = run("\"$WINE\" \"$TOOL\" verify - < product.exe");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("-: sound"), std::string::npos) << result.out;
    result = run("\"$WINE\" \"$TOOL\" extract -o - product.exe > copy.exe");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Byte equality of copy.exe with setup.exe proves that standard output passed the payload
    // through unchanged.
    EXPECT_TRUE(ReadFile(folder_ + "/copy.exe") == ReadFile(folder_ + "/setup.exe")) << "the payload was translated";
}

// ------------------------------------------------------ extract's names

TEST_F(ToolMistakes, ExtractAsksBeforeHiddenOrDeviceNamesAndSaysWhereItWrote) {
    const std::string f = folder_ + "/";
    // A 4096-byte stub that is no launcher serves; only the record's name field matters to these
    // cases.
    WriteFile(f + "stub", std::string(4096, 's'), 0755);
    const std::string package = Package("package", f + "stub", "#!/bin/sh\nexit 0\n", false);
    const std::string bytes = ReadFile(package);
    // Start of the package's trailing record, where the test expects the recorded file name.
    const std::size_t recordAt = bytes.size() - kRecord;
    MakeFolders(f + "home/out");
    struct Case {
        const char* recorded;
        const char* hint;
    };
    for (const Case& c : std::vector<Case>{{".bash_profile", "give -o ./.bash_profile"},
                                           {"..hidden", "give -o ./..hidden"},
                                           {"CON", "Windows treats as a device"},
                                           {"nul.exe", "Windows treats as a device"},
                                           {"com1.txt", "Windows treats as a device"},
                                           {"COM\xC2\xB9.exe", "Windows treats as a device"},
                                           {"lpt\xC2\xB3", "Windows treats as a device"},
                                           {"AUX .txt", "Windows treats as a device"},
                                           {"setup.exe.", "Windows treats as a device or another name"},
                                           // C1 and bytes that are not UTF-8 make no file name either
                                           {"setup\xC2\x9B" "2J.exe", "no usable file name (\"setup\\xC2\\x9B2J.exe\")"},
                                           {"caf\xE9.exe", "no usable file name (\"caf\\xE9.exe\")"}}) {
        SCOPED_TRACE(c.recorded);
        std::string renamed = bytes;
        // The first 260 bytes of the record are cleared, then the case's name is written at its
        // start, so no bytes of the previous name remain after it.
        renamed.replace(recordAt, 260, std::string(260, '\0'));
        renamed.replace(recordAt, std::string(c.recorded).size(), c.recorded);
        WriteFile(f + "renamed", renamed, 0755);
        // extract runs without -o inside home/out, so it would have to use the recorded name;
        // every case must be refused with exit 1 and home/out must stay empty.
        const RunResult run = RunProcess(Command{{inspect_, "extract", f + "renamed"}, {{"PATH", "/usr/bin:/bin"}},
                                                 f + "home/out"},
                                         60s);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.hint), std::string::npos) << run.err;
        EXPECT_EQ(ListFolder(f + "home/out"), std::vector<std::string>{});
    }
    // Named with -o, it is written, and the path is printed.
    const RunResult run = RunProcess(
        Command{{inspect_, "extract", "-o", "./.bash_profile", f + "renamed"}, {{"PATH", "/usr/bin:/bin"}}, f + "home/out"},
        60s);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "wrote ./.bash_profile (17 bytes)\n");
}

TEST_F(ToolMistakes, ExtractedFilesGetAnInstallersModesUnderTheUmask) {
    const std::string f = folder_ + "/";
    WriteFile(f + "stub", std::string(4096, 's'), 0755);
    struct Case {
        const char* name;
        std::string payload;
        // Expected modes after the umask: a program gets 0777 minus the mask (0777 & ~077 = 0700),
        // data gets 0666 minus the mask (0666 & ~022 = 0644).
        unsigned underUmask022;
        unsigned underUmask077;
    };
    const std::vector<Case> cases = {
        {"script", "#!/bin/sh\nexit 0\n", 0755, 0700},
        {"elf", ReadFile(linuxLauncher_).substr(0, 4096), 0755, 0700},
        {"pe", PeImage(0x0102), 0755, 0700},
        {"text", "just data\n", 0644, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string package = Package(std::string(c.name) + ".pkg", f + "stub", c.payload, false);
        // Each payload is extracted once under umask 022 and once under 077, to separate files
        // named after the case and the mask.
        for (const auto& [mask, mode] : {std::pair{"022", c.underUmask022}, std::pair{"077", c.underUmask077}}) {
            const std::string out = f + c.name + "-" + mask;
            // exec runs the tool in the shell process itself, so the umask set just before applies
            // to it; the single quotes keep the paths as one word each.
            const RunResult run = Shell(std::string("umask ") + mask + "; exec \"$TOOL\" extract -o '" + out + "' '" +
                                        package + "'");
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.out, "wrote " + out + " (" + std::to_string(c.payload.size()) + " bytes)\n");
            struct stat status {};
            ASSERT_EQ(::stat(out.c_str(), &status), 0);
            // Masking with 07777 keeps the permission and special bits and drops the file-type
            // bits, so the mode must match exactly.
            EXPECT_EQ(status.st_mode & 07777, mode) << mask;
        }
    }
}

// ------------------------------------------------------ messages and usage

// Each mistake in an identity file gets one line that names the file, the
// place (line and column, or the member) and what to do; the package is
// not written.
TEST_F(ToolMistakes, IdentityFileMistakesNameTheFileAndThePlace) {
    const std::string windowsLauncher = WindowsLauncher();
    if (windowsLauncher.empty()) GTEST_SKIP() << "the Windows launcher is not built";
    WriteFile(folder_ + "/setup.exe", PeImage(0x0102), 0755);
    MakeFolders(folder_ + "/conf");
    WriteFile(folder_ + "/conf/notes.ico", "release notes\n");
    struct Case {
        const char* name;
        std::string json;
        // The whole of standard error is compared, so each message must be exactly one line with
        // its newline.
        std::string err;  // the whole of standard error
    };
    // The file is named as given on the command line, a path relative to the scratch folder, and
    // every message begins with that name.
    const std::string file = "tarvex: conf/identity.json";
    const std::vector<Case> cases = {
        {"a trailing comma", "{\n  \"product-name\": \"Zeitmesser Pro\",\n}\n",
         file + ":3:1: a member name in double quotes expected after ',', not '}': remove the ',' after the last "
                "member\n"},
        {"a number for a text", "{\"product-name\": \"Z\",\n \"product-version\": 2.5}",
         file + ":2:21: \"product-version\" needs a text in double quotes, not a number: write \"2.5\"\n"},
        {"true for a text", "{\"company\": true}", file + ":1:13: \"company\" needs a text in double quotes, not true or false\n"},
        {"null for a text", "{\"company\": null}",
         file + ":1:13: \"company\" needs a text in double quotes, not null: leave the member out\n"},
        {"a list for a text", "{\"company\": [\"a\"]}", file + ":1:13: \"company\" needs a text in double quotes, not a list\n"},
        {"single quotes", "{'company': 'x'}", file + ":1:2: a member name in double quotes expected, not \"'\"\n"},
        {"no object", "[]", file + ":1:1: '{' expected, not '[': an identity file is one JSON object\n"},
        {"an empty file", "", file + ":1:1: '{' expected, not the end of the file: an identity file is one JSON object\n"},
        {"a missing colon", "{\"company\" \"x\"}", file + ":1:12: ':' expected after \"company\", not '\"'\n"},
        {"a missing comma", "{\"company\": \"x\"\n \"description\": \"y\"}",
         file + ":2:2: ',' or '}' expected after the value of \"company\", not '\"'\n"},
        {"a text that never ends", "{\"company\": \"x}", file + ":1:16: '\"' expected to end the text, not the end of the file\n"},
        {"a line break in a text", "{\"company\": \"x\ny\"}",
         file + ":1:15: a control character inside a text: end the text with '\"' on its line, or write it as \\n, "
                "\\t, ...\n"},
        {"a bad escape", "{\"icon\": \"C:\\new\\x.ico\"}",
         file + ":1:17: an escape expected after '\\' (\\\", \\\\, \\/, \\b, \\f, \\n, \\r, \\t or \\u and four hex "
                "digits; a lone surrogate is none): write a backslash as \\\\\n"},
        {"a member given twice", "{\"company\": \"a\",\n \"company\": \"b\"}",
         file + ":2:2: \"company\" is given twice (first on line 1): keep one\n"},
        {"more after the object", "{} {}", file + ":1:4: nothing expected after the object, not '{'\n"},
        {"a missing icon", "{\"icon\": \"product.ico\"}",
         file + ": \"icon\": conf/product.ico: cannot open the file: No such file or directory (a relative path is taken "
                "from the identity file's folder)\n"},
        {"an icon that is none", "{\"icon\": \"notes.ico\"}",
         file + ": \"icon\": conf/notes.ico: is not an icon file (.ico): it does not start with an icon directory\n"},
        {"Latin-1 bytes", "{\"product-name\": \"Caf\xE9\"}",
         file + ": \"product-name\": is not valid UTF-8: save the file as UTF-8\n"},
        {"an empty text", "{\"company\": \"\"}", file + ": \"company\": is empty: give a text or leave the member out\n"},
        {"a version number over 65535", "{\"product-version\": \"1.70000\"}",
         file + ": \"product-version\": has a number over 65535 (each of its leading numbers is at most 65535)\n"},
        {"an unknown elevation", "{\"elevation\": \"root\"}",
         file + ": \"elevation\": unknown level 'root' (requireAdministrator, highestAvailable, asInvoker)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(folder_ + "/conf/identity.json", c.json);
        // --identity is checked before the package is written, so each mistake gives exit 1 and no
        // package.exe.
        const RunResult run = Tool({"pack", "--stub", windowsLauncher, "--identity", "conf/identity.json",
                                    "setup.exe", "package.exe"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(Exists(folder_ + "/package.exe"));
    }
    // The same mistakes as options are usage errors, and the --for of any
    // letter case is taken.
    const RunResult run = Tool({"pack", "--for", "Windows", "--product-name", "Caf\xE9", "setup.exe", "package.exe"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.rfind("tarvex pack: the product name is not valid UTF-8", 0), 0u) << run.err;
}

TEST_F(ToolMistakes, MessagesEscapeC1ControlsAsWellAsC0) {
    // U+009B (CSI) as UTF-8 and as a bare byte, and an ESC.
    const std::string name = folder_ + "/a\xC2\x9B" "2J b\x9B" "c\x1B";
    const RunResult run = Tool({"verify", name});
    EXPECT_EQ(run.exitCode, 1);
    // Every byte that is not printable, the two-byte UTF-8 CSI, the bare 0x9B and the ESC, is
    // written as \x with two upper-case hex digits.
    EXPECT_EQ(run.err.rfind("tarvex: " + folder_ + "/a\\xC2\\x9B2J b\\x9Bc\\x1B: cannot open the file", 0), 0u)
        << run.err;
    // No raw CSI or ESC byte may reach standard error, where a terminal would act on it.
    EXPECT_EQ(run.err.find_first_of(std::string("\x9B\x1B", 2)), std::string::npos) << run.err;
}

TEST_F(ToolMistakes, UsageErrorsNameTheBadValueAndHelpTakesACommand) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Each bad command line must exit with 2 and name the offending value in its message.
    const std::vector<Case> cases = {
        {{"pack", "--for", "install.sh", "a", "b"}, "unknown system 'install.sh' for --for (windows or linux)"},
        {{"pack", "--frobnicate", "a", "b"}, "unknown option '--frobnicate'"},
        {{"pack", "a", "b", "c"}, "unexpected 'c' after SOURCE and TARGET"},
        {{"pack", "only-one"}, "give TARGET after SOURCE 'only-one'"},
        {{"pack", "--checksum=yes", "a", "b"}, "--checksum takes no value, not 'yes'"},
        {{"extract", "a", "b"}, "give one PACKAGE, not also 'b'"},
        {{"frob"}, "unknown command 'frob'"},
        {{"help", "frob"}, "unknown command 'frob'"},
    };
    for (const Case& c : cases) {
        // PrintToString turns the argument vector into readable text for the trace, so a failure
        // shows which command line went wrong.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const RunResult run = Tool(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    for (const char* command : {"pack", "inspect", "verify", "extract"}) {
        const RunResult help = Tool({"help", command});
        EXPECT_EQ(help.exitCode, 0);
        // help COMMAND must print exactly what COMMAND --help prints, and that text must begin
        // with the usage line for that command.
        EXPECT_EQ(help.out, Tool({command, "--help"}).out);
        EXPECT_EQ(help.out.rfind(std::string("usage: tarvex ") + command, 0), 0u) << help.out;
    }
}

}  // namespace
}  // namespace tarvex_e2e
