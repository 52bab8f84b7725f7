// tarvex pack as a release engineer runs it: the package it writes is byte
// for byte the one the launcher writes with /COMPRESS, from either system and
// for either system, and a pack that cannot finish leaves the target as it
// was and nothing beside it.
#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

#include <cstdlib>

#include "harness.h"

namespace tarvex_e2e {
namespace {

// The words in single quotes, for sh -c.
std::string ShellLine(const std::vector<std::string>& words) {
    // Each word is wrapped in single quotes and the words are joined by one space, so sh -c sees
    // each word as one argument even with spaces: {"a b", "c"} gives 'a b' 'c'.
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) line += ' ';
        line += '\'';
        line += word;
        line += '\'';
    }
    return line;
}

// The path comes from the test environment. Tests that need the Linux tool assert that it is not
// empty.
std::string NativeTool() { return Setting("TARVEX_NATIVE_TOOL"); }
// The Windows build folder is expected to hold tarvex.exe. Tests check Exists() before they run it
// under wine.
std::string WindowsTool() { return Setting("TARVEX_WINDOWS_BUILD") + "/tarvex.exe"; }

// --------------------------------------------- the same bytes as /COMPRESS

class ToolPack : public LauncherTest {
protected:
    // Runs tarvex.exe under wine in this run's prefix.
    RunResult RunWindowsTool(const std::vector<std::string>& args) {
        std::string why;
        // With no wine prefix there is nothing to run, so a default RunResult is returned. Callers
        // check haveWine or IsWine() before they reach this.
        WinePrefix* wine = WinePrefix::Get(why);
        if (wine == nullptr) return {};
        Command command{{wine->wine(), ZPath(WindowsTool())}, wine->BaseEnvironment(), testFolder_};
        command.argv.insert(command.argv.end(), args.begin(), args.end());
        return RunProcess(command, 120s);
    }

    RunResult RunNativeTool(const std::vector<std::string>& args) {
        // The environment is kept to a fixed PATH and a UTF-8 locale, so the tool reads non-ASCII
        // arguments the same way on every host.
        Command command{{NativeTool()}, {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}}, testFolder_};
        command.argv.insert(command.argv.end(), args.begin(), args.end());
        return RunProcess(command, 60s);
    }
};

TEST_P(ToolPack, PackagesAreByteForByteTheLaunchersOwnFromEitherSystem) {
    ASSERT_FALSE(NativeTool().empty()) << "TARVEX_NATIVE_TOOL is not set";
    const Profile profile = MakeProfile();
    // The package is given the extension and the --for system of the flavor under test, so the
    // launcher's /COMPRESS and the tools must agree on the same target.
    const std::string suffix = IsWine() ? ".exe" : "";
    const std::string system = IsWine() ? "windows" : "linux";
    std::string why;
    // The Windows half of each loop runs only when a prefix exists and tarvex.exe is built.
    // Otherwise the loop continues after the Linux checks.
    const bool haveWine = WinePrefix::Get(why) != nullptr && Exists(WindowsTool());
    // A name from several scripts: the record carries it, so every packer
    // must read its arguments the same way (UTF-8).
    const std::string installer = testFolder_ + "/setup é安 Ж" + suffix;
    CopyFile(FakeInstaller(), installer, 0755);

    // Both digest modes are covered. For each mode the launcher's package is rebuilt first and
    // becomes the expected bytes for every tool in that pass.
    for (const bool checksum : {false, true}) {
        SCOPED_TRACE(checksum ? "with the digest" : "without the digest");
        const std::string byLauncher = testFolder_ + "/by launcher" + suffix;
        std::vector<std::string> switches = {"/COMPRESS", "/SOURCE_FILE", Arg(installer), "/TARGET_FILE",
                                             Arg(byLauncher)};
        if (checksum) switches.push_back("/CHECKSUM");
        ASSERT_EQ(RunChecked(BareLauncher(), switches, profile).exitCode, 0);
        const std::string expected = ReadFile(byLauncher);
        const std::vector<std::string> digest = checksum ? std::vector<std::string>{"--checksum"}
                                                         : std::vector<std::string>{"--no-checksum"};

        // The Linux tool, its launcher found through --for.
        const std::string byLinuxTool = testFolder_ + "/by linux tool" + suffix;
        std::vector<std::string> args = {"pack", "--for", system};
        args.insert(args.end(), digest.begin(), digest.end());
        args.insert(args.end(), {installer, byLinuxTool});
        RunResult run = RunNativeTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // rfind with position 0 only matches at the start, so this is a prefix test: the line must
        // begin with "wrote <target> (".
        EXPECT_EQ(run.out.rfind("wrote " + byLinuxTool + " (", 0), 0u) << "a pack says what it wrote: " << run.out;
        EXPECT_EQ(SplitLines(run.out).size(), 1u) << run.out;
        // The check compares with == inside EXPECT_TRUE, so a mismatch does not print two whole
        // packages.
        EXPECT_TRUE(ReadFile(byLinuxTool) == expected) << "differs from the launcher's package";

        // A package as the stub contributes only the launcher in front of it.
        const std::string byPackage = testFolder_ + "/by package" + suffix;
        // The stub here is the package just written, which already carries a payload. The result
        // must still equal the launcher's package, so only the launcher part of the stub may be
        // reused.
        args = {"pack", "--stub", byLinuxTool};
        args.insert(args.end(), digest.begin(), digest.end());
        args.insert(args.end(), {installer, byPackage});
        run = RunNativeTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(ReadFile(byPackage) == expected) << "a package as stub brought its old payload along";

        // The Windows tool under wine.
        if (!haveWine) continue;
        const std::string byWindowsTool = testFolder_ + "/by windows tool" + suffix;
        args = {"pack", "--for", system};
        args.insert(args.end(), digest.begin(), digest.end());
        // Both paths go through ZPath, as tarvex.exe itself does in RunWindowsTool, because the
        // tool runs under wine.
        args.insert(args.end(), {ZPath(installer), ZPath(byWindowsTool)});
        run = RunWindowsTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(ReadFile(byWindowsTool) == expected) << "differs from the launcher's package";
    }

    // The tool's package installs like the launcher's.
    const std::string record = testFolder_ + "/record.txt";
    // The file at this path is the one the Linux tool wrote in the last pass, the one with the
    // digest. It is run with /quiet, and the fake installer's record must say it finished.
    const RunResult install =
        RunChecked(testFolder_ + "/by linux tool" + suffix, {"/quiet"}, profile, InstallerEnvironment({record, "", 0}));
    EXPECT_EQ(install.exitCode, 0) << install.err;
    EXPECT_TRUE(ReadRecord(record).finished);
}

// tarvex.exe keeps the target as it was when a pack cannot be made, like the
// Linux build (whose refusals are tested in full below).
TEST_P(ToolPack, WindowsToolLeavesTheTargetAloneWhenItRefuses) {
    // tarvex.exe is only run in the wine flavor. The native flavor skips this test entirely.
    if (!IsWine()) GTEST_SKIP() << "tarvex.exe runs under wine";
    ASSERT_TRUE(Exists(WindowsTool())) << WindowsTool();
    const std::string f = testFolder_ + "/";
    WriteFile(f + "Product Setup.exe", "the package of yesterday");
    WriteFile(f + "notes.txt", "not a launcher\n");
    CopyFile(FakeInstaller(), f + "setup.exe", 0755);
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after "tarvex.exe pack"
    };
    const std::string target = ZPath(f + "Product Setup.exe");
    const std::vector<Case> cases = {
        {"missing source", {"--for", "windows", ZPath(f + "missing.exe"), target}},
        {"source is the target", {"--for", "windows", target, target}},
        {"stub neither PE nor ELF", {"--stub", ZPath(f + "notes.txt"), ZPath(f + "setup.exe"), target}},
        {"target folder missing", {"--for", "windows", ZPath(f + "setup.exe"), ZPath(f + "gone/x.exe")}},
    };
    // The snapshot is taken after the fixture files are written. Every refused case must leave
    // exactly this listing, with no temporary file beside the target.
    const std::vector<std::string> before = ListTree(testFolder_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"pack"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = RunWindowsTool(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind("tarvex: ", 0), 0u) << run.err;
        // The target's old contents must survive every refusal, including the case where the
        // source path is the target itself.
        EXPECT_EQ(ReadFile(f + "Product Setup.exe"), "the package of yesterday");
        EXPECT_EQ(ListTree(testFolder_), before);
    }
}

// Each ToolPack test runs once per flavor, native and wine. FlavorName gives the instance names.
INSTANTIATE_TEST_SUITE_P(Flavors, ToolPack, ::testing::Values(Flavor::Native, Flavor::Wine), FlavorName);

// ------------------------------------------------ packs that must not happen

class ToolPackFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(NativeTool().empty()) << "TARVEX_NATIVE_TOOL is not set";
        // Each test gets its own folder under the scratch root, holding a launcher stub, a script
        // installer, a non-launcher text file, an old package and an empty folder.
        folder_ = MakeTempFolder(ScratchRoot(), "tool-pack");
        CopyFile(Setting("TARVEX_NATIVE_LAUNCHER"), folder_ + "/TarvexSetup", 0755);
        CopyFile(std::string(TARVEX_FIXTURES_DIR) + "/fake_installer.sh", folder_ + "/setup.sh", 0755);
        WriteFile(folder_ + "/notes.txt", "not a launcher\n");
        WriteFile(folder_ + "/Product Setup", "the package of yesterday", 0755);
        MakeFolders(folder_ + "/a folder");
    }
    void TearDown() override {
        // On failure the folder is kept so its leftover files can be examined.
        if (!HasFailure()) RemoveTree(folder_);
    }

    std::string folder_;
};

TEST_F(ToolPackFiles, FailedPackLeavesTheTargetAsItWasAndNothingBesideIt) {
    // The link and the pipe are made before the snapshot, so they belong to the expected tree and
    // no case may remove them.
    ASSERT_EQ(::symlink((folder_ + "/setup.sh").c_str(), (folder_ + "/link to setup").c_str()), 0);
    ASSERT_EQ(::mkfifo((folder_ + "/a pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after "tarvex pack"
        std::string named;              // the file the message names
        std::string shellPrefix;        // run through sh with this first
    };
    const std::string f = folder_ + "/";
    const std::string target = f + "Product Setup";
    const std::string stub = f + "TarvexSetup";
    const std::vector<Case> cases = {
        {"missing source", {"--stub", stub, f + "missing.sh", target}, f + "missing.sh", ""},
        {"source is the target", {"--stub", stub, f + "Product Setup", target}, target, ""},
        {"source is the target through a link", {"--stub", stub, f + "link to setup", f + "setup.sh"},
         f + "setup.sh", ""},
        {"source is the stub", {"--stub", stub, stub, target}, stub, ""},
        {"stub neither PE nor ELF", {"--stub", f + "notes.txt", f + "setup.sh", target}, f + "notes.txt", ""},
        {"stub of the other system", {"--for", "windows", "--stub", stub, f + "setup.sh", target}, stub, ""},
        {"missing stub", {"--stub", f + "missing", f + "setup.sh", target}, f + "missing", ""},
        {"source is a folder", {"--stub", stub, f + "a folder", target}, f + "a folder", ""},
        {"target is a folder", {"--stub", stub, f + "setup.sh", f + "a folder"}, f + "a folder", ""},
        {"source is a pipe", {"--stub", stub, f + "a pipe", target}, f + "a pipe", ""},
        {"target is a pipe", {"--stub", stub, f + "setup.sh", f + "a pipe"}, f + "a pipe", ""},
        {"target folder missing", {"--stub", stub, f + "setup.sh", f + "gone/Product Setup"},
         f + "gone/Product Setup", ""},
        // The file-size limit stands in for a full disk: the write fails
        // part-way through the stub.
        {"no room for the package", {"--force", "--stub", stub, f + "setup.sh", target}, target, "ulimit -f 64; "},
    };
    // One listing serves all cases, so a file left by one case also fails every case after it.
    const std::vector<std::string> before = ListTree(folder_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Command command{{NativeTool(), "pack"}, {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}}, folder_};
        command.argv.insert(command.argv.end(), c.args.begin(), c.args.end());
        if (!c.shellPrefix.empty()) {
            // The tool runs through sh so the prefix, a file-size limit, applies to it. exec
            // replaces the shell, so the exit code and standard error are the tool's own.
            command.argv = {"/bin/sh", "-c", c.shellPrefix + "exec " + ShellLine(command.argv)};
        }
        const RunResult run = RunProcess(command, 60s);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        // The message must begin with "tarvex: <named path>: ". For the link case the named file
        // is the link's target, setup.sh, not the link.
        EXPECT_EQ(run.err.rfind("tarvex: " + c.named + ": ", 0), 0u) << run.err;
        EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(ReadFile(target), "the package of yesterday");
        EXPECT_EQ(ListTree(folder_), before) << "a file was left behind or removed";
        // The installer script must still match the fixture byte for byte, so no case may write
        // through the link into setup.sh.
        EXPECT_EQ(ReadFile(f + "setup.sh"), ReadFile(std::string(TARVEX_FIXTURES_DIR) + "/fake_installer.sh"));
    }
}

TEST_F(ToolPackFiles, ReplacedTargetIsANewFileUnderTheUmask) {
    // The old package stays readable to whoever holds it open; the new one
    // is a new file with the launcher's mode under the umask.
    ASSERT_EQ(::chmod((folder_ + "/Product Setup").c_str(), 0600), 0);
    const std::string line = "umask 027; exec " + ShellLine({NativeTool(), "pack", "--force", "--stub", folder_ + "/TarvexSetup",
                                                             folder_ + "/setup.sh", folder_ + "/Product Setup"});
    const RunResult run = RunProcess(Command{{"/bin/sh", "-c", line}, {{"PATH", "/usr/bin:/bin"}}, folder_}, 60s);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    struct stat status {};
    ASSERT_EQ(::stat((folder_ + "/Product Setup").c_str(), &status), 0);
    // The stub was copied with 0755 and the umask is 027, so 0755 & ~027 gives 0750.
    EXPECT_EQ(status.st_mode & 07777, 0750u);
}

TEST_F(ToolPackFiles, InterruptedPackLeavesNothingBehind) {
    // A sparse payload large enough that the pack is still writing when the
    // signal comes.
    const std::string payload = folder_ + "/large.sh";
    WriteFile(payload, "#!/bin/sh\n", 0755);
    // truncate extends the 10-byte script to 256 << 20 = 268435456 bytes without writing them. The
    // pack then has 256 MiB to copy, so it is still writing when the signal arrives.
    ASSERT_EQ(::truncate(payload.c_str(), 256 << 20), 0);
    const std::vector<std::string> before = ListTree(folder_);
    Child pack;
    ASSERT_TRUE(pack.Start(Command{{NativeTool(), "pack", "--force", "--stub", folder_ + "/TarvexSetup", payload,
                                    folder_ + "/Product Setup"},
                                   {{"PATH", "/usr/bin:/bin"}},
                                   folder_}));
    // The pack counts as writing once the folder holds more entries than before, meaning the tool
    // has created its new file beside the target.
    const auto writing = [&] { return ListTree(folder_).size() > before.size(); };
    ASSERT_TRUE(WaitUntil(writing, 10s)) << "the pack never began its file";
    pack.Signal(SIGTERM);
    const RunResult run = pack.Finish(30s);
    // An exit code of -1 is what this check takes as the signal having ended the pack. Any other
    // code means the pack finished or failed on its own first.
    EXPECT_EQ(run.exitCode, -1) << "the pack ended before the signal came: " << run.err;
    EXPECT_EQ(ReadFile(folder_ + "/Product Setup"), "the package of yesterday");
    // The listing must match the one taken before the start, so the partly written file must have
    // been removed when the signal came.
    EXPECT_EQ(ListTree(folder_), before) << "the interrupted pack left its file behind";
}

TEST_F(ToolPackFiles, LongWorkShowsProgressOnATerminalOnly) {
    if (!Exists("/usr/bin/script")) GTEST_SKIP() << "script (bsdutils) is needed";
    std::string script = "#!/bin/sh\nexit 0\n";
    // The shell exits at the second line, so the 64 MiB of '#' after it are never run. They only
    // make the pack and the extract take long enough to report progress.
    script.append(64u << 20, '#');
    WriteFile(folder_ + "/big.sh", script, 0755);
    const std::string pack = ShellLine({NativeTool(), "pack", "--stub", folder_ + "/TarvexSetup", folder_ + "/big.sh",
                                        folder_ + "/big package"});
    const std::string extract =
        ShellLine({NativeTool(), "extract", "-o", folder_ + "/big copy", folder_ + "/big package"});
    const Environment env = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}, {"TERM", "dumb"}};

    // Standard error a pipe: no progress, only the line that says what was
    // written.
    RunResult run = RunProcess(Command{{"/bin/sh", "-c", pack}, env, folder_}, 120s);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("wrote " + folder_ + "/big package (", 0), 0u) << run.out;
    run = RunProcess(Command{{"/bin/sh", "-c", extract}, env, folder_}, 120s);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The copy is the 17-byte header "#!/bin/sh\nexit 0\n" plus 64 << 20 = 67108864 filler bytes,
    // so the report reads 67108881 bytes.
    EXPECT_EQ(run.out, "wrote " + folder_ + "/big copy (" + std::to_string((64u << 20) + 17) + " bytes)\n");
    // The copy is removed so the terminal run of extract below must write it again. The final
    // comparison then checks that run's output.
    RemoveTree(folder_ + "/big copy");

    // On a terminal (script gives the command one): a percentage up to 100.
    for (const auto& [command, line] : {std::pair{pack, "packing " + folder_ + "/big package 100%"},
                                        std::pair{extract, "extracting " + folder_ + "/big copy 100%"}}) {
        // script -qec runs the command on a terminal of its own and returns the command's exit
        // code, discarding its log to /dev/null. What the command wrote to the terminal arrives on
        // script's standard output.
        run = RunProcess(Command{{"/usr/bin/script", "-qec", command, "/dev/null"}, env, folder_}, 120s);
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
    }
    // The copy extracted under the terminal must equal the original big.sh, so showing progress
    // did not alter the bytes written.
    EXPECT_TRUE(ReadFile(folder_ + "/big copy") == ReadFile(folder_ + "/big.sh"));
}

}  // namespace
}  // namespace tarvex_e2e
