// The pack road tried as a careless user and as an attacker would: a
// mistyped path, a target that is an input, packs side by side, a package as
// the launcher, odd switch values, special files, a long own path; and the
// end user's command line, which reaches the installer as typed.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "harness.h"

namespace tarvex_e2e {
namespace {

std::string OpenFailure(const std::string& path) {
    return "Open file [" + path + "] failt [CPackageFile::WriteFileData]";
}

std::string FirstLine(const RunResult& run) {
    const std::vector<std::string> lines = SplitLines(run.err);
    return lines.empty() ? std::string("<no report>") : lines[0];
}

unsigned ModeOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0u;
}

class PackSafety : public LauncherTest {
protected:
    std::string Exe(const std::string& name) const { return name + (IsWine() ? ".exe" : ""); }

    // The bytes of a package of the stand-in installer, under the payload
    // name `name` (the fixture's own by default), made by the bare launcher.
    std::string Reference(const Profile& profile, const std::string& name = {}) {
        std::string payload = FakeInstaller();
        if (!name.empty()) {
            MakeFolders(testFolder_ + "/reference");
            payload = testFolder_ + "/reference/" + name;
            CopyFile(FakeInstaller(), payload, 0755);
        }
        const std::string path = testFolder_ + "/" + Exe("reference package");
        const RunResult run = Pack(payload, path, profile);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return ReadFile(path);
    }

    void InstallsFromOwnPathOf(const std::string& folder, size_t length, const Profile& profile);
};

// A mistyped source or an old package that cannot be replaced: exit 1, and
// the old package keeps every byte; nothing is left beside it.
TEST_P(PackSafety, FailedPackLeavesTheOldPackageAsItWas) {
    const Profile profile = MakeProfile();
    MakeFolders(testFolder_ + "/dist");
    const std::string target = testFolder_ + "/dist/" + Exe("Product Setup");
    const std::string old = "the package shipped last week";
    WriteFile(target, old);

    const std::string typo = testFolder_ + "/" + Exe("setpu");
    const RunResult run = Pack(typo, target, profile);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(FirstLine(run), OpenFailure(Arg(typo)));
    EXPECT_EQ(ReadFile(target), old);
    EXPECT_EQ(ListFolder(testFolder_ + "/dist"), std::vector<std::string>{Exe("Product Setup")});

    if (IsWine()) {
        // A read-only old package is not replaced behind the user's back.
        ::chmod(target.c_str(), 0444);
        const RunResult locked = Pack(FakeInstaller(), target, profile);
        EXPECT_EQ(locked.exitCode, 1);
        EXPECT_EQ(FirstLine(locked), OpenFailure(Arg(target)));
        EXPECT_EQ(ReadFile(target), old);
        EXPECT_EQ(ListFolder(testFolder_ + "/dist"), std::vector<std::string>{Exe("Product Setup")});
        ::chmod(target.c_str(), 0644);
    }
}

// The target is the source or the launcher under another name: refused
// before anything is touched, also without a local application-data folder.
// The launcher as target is refused; the source as target is replaced by
// the package, whose payload is the source's old bytes.
TEST_P(PackSafety, TargetThatIsTheLauncherIsRefusedAndTheSourceIsReplaced) {
    Profile profile = MakeProfile();
    const std::string source = testFolder_ + "/" + Exe("setup");
    const std::string launcher = testFolder_ + "/" + Exe("TarvexSetup");
    CopyFile(BareLauncher(), launcher, 0755);
    const std::string launcherBytes = ReadFile(launcher);

    struct Case {
        std::string what;
        std::string target;
        bool refused;
    };
    std::vector<Case> cases = {{"the source", Arg(source), false}, {"the launcher", Arg(launcher), true}};
    if (IsWine()) {
        cases.push_back({"the source in capitals", Arg(testFolder_) + "\\SETUP.EXE", false});
    }
    for (bool withoutHome : {false, true}) {
        if (withoutHome && IsWine()) continue;
        if (withoutHome) profile.env.erase("HOME");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + (withoutHome ? " without HOME" : ""));
            CopyFile(FakeInstaller(), source, 0755);
            const std::string installer = ReadFile(source);
            const RunResult run = RunChecked(
                launcher, {"/COMPRESS", "/SOURCE_FILE", Arg(source), "/TARGET_FILE", c.target}, profile);
            if (c.refused) {
                EXPECT_EQ(run.exitCode, 1);
                EXPECT_EQ(FirstLine(run), OpenFailure(c.target));
                EXPECT_EQ(ReadFile(source), installer) << "the installer was lost";
            } else {
                EXPECT_EQ(run.exitCode, 0) << run.err;
                const std::string package = ReadFile(source);
                EXPECT_EQ(package.size(), launcherBytes.size() + installer.size() + 608);
                EXPECT_EQ(package.substr(launcherBytes.size(), installer.size()), installer);
            }
            EXPECT_EQ(ReadFile(launcher), launcherBytes);
        }
    }
}

// Files of the user's own that carry the inputs' names in the local
// application-data folder survive a pack; two packs of inputs with the same
// names, started together, both succeed.
TEST_P(PackSafety, WorkingCopiesNeverMeetOtherFiles) {
    const Profile profile = MakeProfile();
    MakeFolders(profile.local);
    const std::string mine = "my own file, not the launcher's";
    for (const std::string& name : {Exe("setup"), Exe("TarvexSetup")}) {
        WriteFile(profile.local + "/" + name, mine);
    }
    std::vector<std::string> targets;
    std::vector<Child> packs(2);
    for (size_t i = 0; i < packs.size(); ++i) {
        const std::string folder = testFolder_ + (i == 0 ? "/x86" : "/x64");
        MakeFolders(folder);
        CopyFile(FakeInstaller(), folder + "/" + Exe("setup"), 0755);
        targets.push_back(folder + "/" + Exe("Product Setup"));
        ASSERT_TRUE(packs[i].Start(LauncherCommand(
            BareLauncher(),
            {"/COMPRESS", "/SOURCE_FILE", Arg(folder + "/" + Exe("setup")), "/TARGET_FILE", Arg(targets[i])},
            profile)));
    }
    std::vector<RunResult> runs;
    for (Child& pack : packs) runs.push_back(pack.Finish());
    // The reference pack checks that it leaves nothing in the local folder,
    // so it runs once the two are done: their working copies exist while
    // they run.
    const std::string reference = Reference(profile, Exe("setup"));
    for (size_t i = 0; i < packs.size(); ++i) {
        EXPECT_EQ(runs[i].exitCode, 0) << runs[i].err;
        EXPECT_TRUE(ReadFile(targets[i]) == reference) << targets[i] << " is not the expected package";
    }
    for (const std::string& name : {Exe("setup"), Exe("TarvexSetup")}) {
        EXPECT_EQ(ReadFile(profile.local + "/" + name), mine) << name;
    }
}

// A package used as the launcher packs exactly what the plain launcher
// packs: its old payload and trailer stay behind.
TEST_P(PackSafety, PackageAsLauncherMakesThePlainLaunchersPackage) {
    const Profile profile = MakeProfile();
    const std::string reference = Reference(profile);
    const std::string byPackage = testFolder_ + "/" + Exe("by package");
    const RunResult run = RunChecked(
        FreshPackage(), {"/COMPRESS", "/SOURCE_FILE", Arg(FakeInstaller()), "/TARGET_FILE", Arg(byPackage)},
        profile);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadFile(byPackage) == reference) << "the package made by a package differs";
}

// A device name or a folder as the target is refused and left alone.
TEST_P(PackSafety, TargetThatIsNoPlainFileIsRefused) {
    const Profile profile = MakeProfile();
    MakeFolders(testFolder_ + "/a folder/inside");
    std::vector<std::string> targets = {Arg(testFolder_ + "/a folder")};
    if (IsWine()) {
        targets.insert(targets.end(), {"NUL", "CON", "COM1", Arg(testFolder_) + "\\NUL"});
    } else {
        ::symlink("/proc/self/fd/1", (testFolder_ + "/link-to-stdout").c_str());
        targets.push_back(testFolder_ + "/link-to-stdout");
        const std::string node = testFolder_ + "/null-copy";
        if (::geteuid() == 0 && ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
            targets.push_back(node);
        }
        ::mkfifo((testFolder_ + "/fifo").c_str(), 0600);
        targets.push_back(testFolder_ + "/fifo");
    }
    const std::vector<std::string> before = ListFolder(testFolder_);
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const RunResult run = RunChecked(
            BareLauncher(), {"/COMPRESS", "/SOURCE_FILE", Arg(FakeInstaller()), "/TARGET_FILE", target}, profile);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(FirstLine(run), OpenFailure(target));
        EXPECT_EQ(run.out, PackProgress(GetParam()));
    }
    EXPECT_EQ(ListFolder(testFolder_), before);
    EXPECT_TRUE(IsFolder(testFolder_ + "/a folder/inside"));
    if (!IsWine()) {
        struct stat status {};
        if (::lstat((testFolder_ + "/null-copy").c_str(), &status) == 0) {
            EXPECT_TRUE(S_ISCHR(status.st_mode));
        }
        EXPECT_EQ(::lstat((testFolder_ + "/fifo").c_str(), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
    }
}

// A source that is not a plain file is refused; a FIFO no longer hangs.
TEST_P(PackSafety, SourceThatIsNoPlainFileIsRefused) {
    const Profile profile = MakeProfile();
    MakeFolders(testFolder_ + "/a folder");
    std::vector<std::string> sources = {testFolder_ + "/a folder"};
    if (!IsWine()) {
        ::mkfifo((testFolder_ + "/fifo").c_str(), 0600);
        sources.push_back(testFolder_ + "/fifo");
    }
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        const std::string target = testFolder_ + "/" + Exe("package");
        const RunResult run = Pack(source, target, profile);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(FirstLine(run), OpenFailure(Arg(source)));
        EXPECT_FALSE(Exists(target));
    }
}

// The installer gets what the end user typed after the package's name, also
// when the package was started by a relative name from its folder.
TEST_P(PackSafety, InstallerReceivesOnlyTheUsersArguments) {
    const Profile profile = MakeProfile();
    const std::string package = FreshPackage();
    ASSERT_FALSE(package.empty());
    const std::string record = testFolder_ + "/record.txt";
    const Environment env = InstallerEnvironment({record, "", 0});
    // On Windows any "/compress" in the command line selects packing.
    const std::vector<std::string> typed =
        IsWine() ? std::vector<std::string>{"/quiet", "/S", "a b"}
                 : std::vector<std::string>{"/quiet", "/Compression=high", "/S"};

    // By a relative name from its folder: Windows keeps the name as typed
    // at the start of the command line when cmd starts it (wine itself would
    // put the full path there).
    Command byName = LauncherCommand(package, typed, profile, env);
    if (IsWine()) {
        CopyFile(package, testFolder_ + "/Setup.exe", 0755);
        byName.argv = {Wine().wine(), "cmd", "/c", "Setup.exe"};
        byName.argv.insert(byName.argv.end(), typed.begin(), typed.end());
    } else {
        byName.argv[0] = "./setup package";
    }
    for (const Command& command : {LauncherCommand(package, typed, profile, env), byName}) {
        SCOPED_TRACE(::testing::PrintToString(command.argv));
        RemoveTree(record);
        const RunResult run = RunProcess(command);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, InstallProgress(GetParam())) << "the package took the pack road";
        std::vector<std::string> args = ReadRecord(record).args;
        ASSERT_EQ(args.size(), typed.size() + 1) << ::testing::PrintToString(args);
        args.pop_back();  // the log argument
        EXPECT_EQ(args, typed);
    }
}

// Started by another program with a command line of its own choosing
// (Windows): the line's first token goes only when it names the package's
// own file, found as the system finds a program (relative to the current
// folder, with or without ".exe", letter case aside); a line that holds the
// arguments alone keeps them all.
TEST_P(PackSafety, FirstTokenGoesOnlyWhenItNamesThePackage) {
    if (!IsWine()) GTEST_SKIP() << "the Linux launcher reads its arguments as a list";
    const std::string tools = Wine().fakeInstaller().substr(0, Wine().fakeInstaller().find_last_of('/'));
    if (!Exists(tools + "/start_with_line.exe")) GTEST_SKIP() << "start_with_line.exe is not built";
    const Profile profile = MakeProfile();
    const std::string folder = testFolder_ + "/dist";
    MakeFolders(folder);
    const std::string package = folder + "/Setup.exe";
    CopyFile(FreshPackage(), package, 0755);
    const std::string record = testFolder_ + "/record.txt";
    struct Case {
        std::string line;
        std::vector<std::string> args;  // what the installer gets before the log
        std::vector<std::string> after = {};  // and after it: NSIS's /D= stays last
    };
    const Case cases[] = {
        {"/S /D=C:\\Target", {"/S"}, {"/D=C:\\Target"}},
        {"/S /X=C:\\Target", {"/S", "/X=C:\\Target"}},
        // NSIS's documented line: the folder runs to the end, blanks and all.
        {"/S /D=C:\\Program Files\\Product", {"/S"}, {"/D=C:\\Program", "Files\\Product"}},
        {"\"a b\" /S", {"a b", "/S"}},
        {"Other.exe /S", {"Other.exe", "/S"}},
        {"Setup /S", {"/S"}},
        {"setup.EXE /S", {"/S"}},
        {"..\\dist\\Setup.exe /S", {"/S"}},
        {"\"" + ZPath(package) + "\" /S", {"/S"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RemoveTree(record);
        Command command{{Wine().wine(), ZPath(tools + "/start_with_line.exe"), ZPath(package), c.line},
                        profile.env, folder};
        for (const auto& [name, value] : InstallerEnvironment({record, "", 0})) command.env[name] = value;
        const RunResult run = RunProcess(command, 120s);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::string> args = ReadRecord(record).args;
        ASSERT_GT(args.size(), c.after.size()) << "the installer did not run";
        const std::vector<std::string> after(args.end() - static_cast<std::ptrdiff_t>(c.after.size()), args.end());
        EXPECT_EQ(after, c.after);
        args.resize(args.size() - c.after.size());
        EXPECT_EQ(args.back().substr(0, 5), "/LOG=");
        args.pop_back();
        EXPECT_EQ(args, c.args);
    }

    // Started from a folder that holds another Setup.exe, the package found
    // through PATH: for "Setup.exe" the system would start that other file,
    // so the token is an argument and stays.
    const std::string elsewhere = testFolder_ + "/elsewhere";
    MakeFolders(elsewhere);
    for (const bool anotherSetupHere : {false, true}) {
        SCOPED_TRACE(anotherSetupHere ? "another Setup.exe in the current folder" : "found through PATH");
        if (anotherSetupHere) WriteFile(elsewhere + "/Setup.exe", "another product's setup");
        RemoveTree(record);
        Command command{{Wine().wine(), ZPath(tools + "/start_with_line.exe"), ZPath(package), "Setup.exe /S"},
                        profile.env, elsewhere};
        for (const auto& [name, value] : InstallerEnvironment({record, "", 0})) command.env[name] = value;
        command.env["WINEPATH"] = ZPath(folder);
        const RunResult run = RunProcess(command, 120s);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::string> args = ReadRecord(record).args;
        ASSERT_FALSE(args.empty()) << "the installer did not run";
        args.pop_back();
        EXPECT_EQ(args, anotherSetupHere ? (std::vector<std::string>{"Setup.exe", "/S"})
                                         : (std::vector<std::string>{"/S"}));
    }
}

// A package in a folder whose path is longer than 1,024 bytes never
// installs the payload of a package whose path is its own cut short: Linux
// reads its whole path, Windows refuses a path that filled its buffer.
TEST_P(PackSafety, LongOwnPathIsReadWhole) {
    const Profile profile = MakeProfile();
    std::string folder = RealPath(testFolder_);
    const size_t wanted = 1023 - 6;  // "/setup" ends the cut path
    while (folder.size() + 1 < wanted) {
        const size_t room = wanted - folder.size() - 1;
        size_t length = std::min<size_t>(room, 200);
        if (room - length == 1) --length;  // a gap of one could hold no "/x"
        folder.append(1, '/');
        folder.append(length, 'd');
    }
    ASSERT_EQ(folder.size() + std::string("/setup").size(), 1023u);
    MakeFolders(folder);
    CopyFile(FreshPackage(), folder + "/setup-2.0", 0755);
    const std::string other = testFolder_ + "/other-installer";
    WriteFile(other, ReadFile(FakeInstaller()) + "\n# another installer\n", 0755);
    ASSERT_EQ(Pack(other, testFolder_ + "/other package", profile).exitCode, 0);
    CopyFile(testFolder_ + "/other package", folder + "/setup", 0755);

    const std::string record = testFolder_ + "/record.txt";
    const RunResult run = RunChecked(folder + "/setup-2.0", {}, profile, InstallerEnvironment({record, "", 0}));
    if (IsWine()) {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(FirstLine(run), "Get module file name failt [CAppAction::DoAction]");
        EXPECT_FALSE(Exists(record)) << "an installer was started";
        return;
    }
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadFile(profile.roaming + "/Tarvex.exe") == ReadFile(FakeInstaller()))
        << "another package's installer was staged";
}

// A folder under `base` whose path, followed by "/" and `name`, is `length`
// characters long as the launcher sees it (under wine "Z:" comes first).
std::string FolderForOwnPathOf(std::string base, size_t length, const std::string& name, bool wine) {
    const size_t wanted = length - name.size() - 1 - (wine ? 2 : 0);
    while (base.size() < wanted) {
        const size_t room = wanted - base.size() - 1;
        size_t step = std::min<size_t>(room, 200);
        if (room > step && room - step == 1) --step;  // a gap of one could hold no "/x"
        base.append(1, '/');
        base.append(step, 'd');
    }
    return base;
}

// A package at `folder`/setup, whose own path is `length` characters long,
// installs when that is 1,023 characters or fewer; a longer one is refused
// on Windows (Linux reads any length).
void PackSafety::InstallsFromOwnPathOf(const std::string& folder, size_t length, const Profile& profile) {
    MakeFolders(folder);
    CopyFile(FreshPackage(), folder + "/setup", 0755);
    const std::string record = testFolder_ + "/record.txt";
    RemoveTree(record);
    const RunResult run = RunChecked(folder + "/setup", {"/X"}, profile, InstallerEnvironment({record, "", 0}));
    if (IsWine() && length > 1023) {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(FirstLine(run), "Get module file name failt [CAppAction::DoAction]");
        EXPECT_FALSE(Exists(record)) << "an installer was started";
        return;
    }
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const InstallerRecord installer = ReadRecord(record);
    ASSERT_TRUE(installer.started) << "the installer did not run";
    ASSERT_FALSE(installer.args.empty());
    EXPECT_EQ(installer.args.front(), "/X");
}

// An own path of 1,023 characters fills the Windows buffer with its NUL and
// installs, far beyond MAX_PATH; one of 1,024 could be cut short and is
// refused on Windows (Linux reads any length).
TEST_P(PackSafety, OwnPathOf1023CharactersIsTaken) {
    const Profile profile = MakeProfile();
    for (const size_t length : {size_t{1023}, size_t{1024}}) {
        SCOPED_TRACE(length);
        const std::string folder =
            FolderForOwnPathOf(RealPath(testFolder_) + "/n" + std::to_string(length), length, "setup", IsWine());
        InstallsFromOwnPathOf(folder, length, profile);
    }
}

// The limit is in characters whatever the script: a package 1,023
// characters deep in folders named in Chinese (about three times as many
// UTF-8 bytes) installs; one character more is refused on Windows.
TEST_P(PackSafety, OwnPathLimitCountsCharactersNotBytes) {
    const Profile profile = MakeProfile();
    const std::string wide = "\xE4\xB8\xAD";  // U+4E2D, three UTF-8 bytes, one UTF-16 unit
    for (const size_t length : {size_t{447}, size_t{1023}, size_t{1024}}) {
        SCOPED_TRACE(length);
        // The test folder (ASCII), then folders of at most 80 wide
        // characters, then "/setup": `length` characters as the launcher
        // sees it (under wine "Z:" first).
        std::string folder = RealPath(testFolder_) + "/w" + std::to_string(length);
        size_t characters = folder.size() + (IsWine() ? 2 : 0);
        const size_t wanted = length - std::string("/setup").size();
        ASSERT_LT(characters + 2, wanted);
        while (characters < wanted) {
            size_t step = std::min<size_t>(wanted - characters - 1, 80);
            if (wanted - characters - 1 - step == 1) --step;  // a gap of one could hold no "/x"
            folder += "/";
            for (size_t i = 0; i < step; ++i) folder += wide;
            characters += 1 + step;
        }
        ASSERT_EQ(characters, wanted);
        InstallsFromOwnPathOf(folder, length, profile);
    }
}

// Linux values are used exactly as given; a path that begins like a switch
// is still a value; the package is readable like the launcher.
TEST_P(PackSafety, LinuxValuesAreTakenAsGiven) {
    if (IsWine()) GTEST_SKIP() << "Linux syntax";
    const Profile profile = MakeProfile();
    const std::string keep = testFolder_ + "/keepme";
    WriteFile(keep, "unrelated");
    const std::string quoted = testFolder_ + "/keep\"me";
    const RunResult run = RunChecked(
        "/bin/sh", {"-c", "umask 022; exec \"$@\"", "sh", BareLauncher(), "/COMPRESS", "/SOURCE_FILE",
                    FakeInstaller(), "/TARGET_FILE", quoted},
        profile);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(keep), "unrelated");
    EXPECT_TRUE(ReadFile(quoted) == Reference(profile)) << "not the expected package";
    EXPECT_EQ(ModeOf(quoted), ModeOf(BareLauncher()) & 0755u);
}

INSTANTIATE_TEST_SUITE_P(Flavors, PackSafety, ::testing::Values(Flavor::Native, Flavor::Wine),
                         FlavorName);

}  // namespace
}  // namespace tarvex_e2e
