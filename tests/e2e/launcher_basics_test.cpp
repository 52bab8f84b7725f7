// The launcher as a process: exit codes, the progress line on a pipe, the
// single-launcher guard and the failure report.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <regex>

#include "harness.h"

namespace tarvex_e2e {
namespace {

// The report: first line the error text, second line the system's text.
struct Report {
    std::vector<std::string> lines;
    std::string First() const { return lines.empty() ? std::string("<no report>") : lines[0]; }
    std::string Second() const { return lines.size() < 2 ? std::string("<no line 2>") : lines[1]; }
};

Report ReadReport(const RunResult& run) { return Report{SplitLines(run.err)}; }

class FailureReport : public LauncherTest {};

TEST_P(FailureReport, PackWithMissingSourceNamesThePathAndTheCause) {
    const Profile profile = MakeProfile();
    const std::string missing = testFolder_ + "/no such setup.exe";
    const std::string target = testFolder_ + "/package";
    const RunResult run = Pack(missing, target, profile);

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, PackProgress(GetParam()));
    const Report report = ReadReport(run);
    EXPECT_EQ(report.First(), "Open file [" + Arg(missing) + "] failt [CPackageFile::WriteFileData]");
    if (IsWine()) {
        EXPECT_FALSE(report.Second().empty());
    } else {
        EXPECT_EQ(report.Second(), ErrnoText(ENOENT));
    }
    EXPECT_TRUE(Exists(FakeInstaller()));
}

TEST_P(FailureReport, PackWithoutTargetNamesTheEmptyPath) {
    const Profile profile = MakeProfile();
    const RunResult run =
        RunChecked(BareLauncher(), {"/COMPRESS", "/SOURCE_FILE", Arg(FakeInstaller())}, profile);

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, PackProgress(GetParam()));
    const Report report = ReadReport(run);
    EXPECT_EQ(report.First(), "Open file [] failt [CPackageFile::WriteFileData]");
    EXPECT_GE(report.lines.size(), 2u) << run.err;
}

// A payload that is no program: the package stages it, the start fails, and
// the report names the installer, its arguments and the system's reason.
TEST_P(FailureReport, InstallerThatCannotStartIsReportedWithItsArguments) {
    const Profile profile = MakeProfile();
    const std::string payload = testFolder_ + "/not a program.exe";
    WriteFile(payload, "this is text, not a program\n");
    const std::string package = testFolder_ + "/package.exe";
    const RunResult pack = Pack(payload, package, profile);
    ASSERT_EQ(pack.exitCode, 0) << pack.err;

    const RunResult run = RunChecked(package, {}, profile);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, InstallProgress(GetParam()));
    const Report report = ReadReport(run);
    const std::string sep(1, Separator());
    const std::string setupPath = profile.roamingAsLauncherSees + sep + "Tarvex.exe";
    const std::string logFolder =
        profile.documentsAsLauncherSees + sep + "Tarvex" + sep + "log" + sep + "TarvexSetupLog" + sep;
    const std::string first = report.First();
    const std::string head = "Excute Setup file\xE3\x80\x90" + setupPath +
                             "\xE3\x80\x91 Params\xE3\x80\x90 /LOG=\"" + logFolder + "TarvexSetupLog(";
    const std::string tail = ").log\"\xE3\x80\x91 [CAppAction::DoAction]";
    EXPECT_EQ(first.substr(0, head.size()), head) << first;
    ASSERT_GE(first.size(), head.size() + tail.size()) << first;
    EXPECT_EQ(first.substr(first.size() - tail.size()), tail) << first;
    if (IsWine()) {
        EXPECT_FALSE(report.Second().empty());
    } else {
        EXPECT_EQ(report.Second(), ErrnoText(ENOEXEC));
    }
}

INSTANTIATE_TEST_SUITE_P(Flavors, FailureReport, ::testing::Values(Flavor::Native, Flavor::Wine),
                         FlavorName);

class NativeOnly : public LauncherTest {};

// Without HOME and XDG folders there is no roaming folder: the install road
// stops before staging anything.
TEST_P(NativeOnly, InstallWithoutAnyHomeReportsTheMissingFolder) {
    Profile profile = MakeProfile();
    profile.env.erase("HOME");
    profile.env.erase("XDG_RUNTIME_DIR");
    const RunResult run = RunProcess(LauncherCommand(FreshPackage(), {}, profile));

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, InstallProgress(GetParam()));
    EXPECT_EQ(ReadReport(run).First(),
              "\xE8\x8E\xB7\xE5\x8F\x96TEMP\xE7\x9B\xAE\xE5\xBD\x95\xE5\xA4\xB1\xE8\xB4\xA5  "
              "[CAppAction::DoAction]");
    EXPECT_GE(ReadReport(run).lines.size(), 2u);
}

// A guard that cannot be taken (a runtime folder that is gone) is reported,
// never skipped: unguarded, two launchers could stage into each other's
// installer. Nothing is started.
TEST_P(NativeOnly, GuardThatCannotBeTakenIsReported) {
    Profile profile = MakeProfile();
    profile.env["XDG_RUNTIME_DIR"] = testFolder_ + "/no such runtime folder";
    const std::string record = testFolder_ + "/record.txt";
    const RunResult run =
        RunProcess(LauncherCommand(FreshPackage(), {}, profile, InstallerEnvironment({record, "", 0})));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadReport(run).First(), "Open file [KZW_APPLICATION_WAIT_EXIT_] failt [CAppAction::DoAction]");
    ASSERT_GE(ReadReport(run).lines.size(), 2u) << "the report names no cause";
    EXPECT_FALSE(ReadReport(run).lines[1].empty()) << "the report names no cause";
    EXPECT_FALSE(Exists(record)) << "an installer was started";
}

// Another launcher holds the guard (here: the test, through the same lock
// file the launcher takes): an install run leaves at once, silently, with
// the "already running" code, and starts nothing; a pack run is never turned
// away.
struct HeldGuard {
    const char* name;
    bool inRuntimeFolder;  // else XDG_RUNTIME_DIR is unset: local app data
};

TEST_P(NativeOnly, GuardHeldElsewhereTurnsInstallAwayButNotPack) {
    for (const HeldGuard guard : {HeldGuard{"XDG_RUNTIME_DIR", true}, HeldGuard{"local app data", false}}) {
        SCOPED_TRACE(guard.name);
        Profile profile = MakeProfile();
        std::string lockFolder = profile.env["XDG_RUNTIME_DIR"];
        if (!guard.inRuntimeFolder) {
            profile.env.erase("XDG_RUNTIME_DIR");
            lockFolder = profile.local;
            MakeFolders(lockFolder);
        }
        const std::string lockPath = lockFolder + "/KZW_APPLICATION_WAIT_EXIT_.lock";
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

        const std::string record = testFolder_ + "/record.txt";
        const RunResult install =
            RunChecked(FreshPackage(), {}, profile, InstallerEnvironment({record, "", 0}));
        EXPECT_EQ(install.exitCode, 75) << "not EX_TEMPFAIL, the \"already running\" code";
        EXPECT_EQ(install.out, "");
        EXPECT_EQ(install.err, "");
        EXPECT_LT(install.seconds, 10.0);
        EXPECT_FALSE(Exists(record)) << "the installer was started";
        EXPECT_FALSE(Exists(profile.roaming + "/Tarvex.exe"));

        const std::string target = testFolder_ + "/packed while held";
        const RunResult pack = Pack(FakeInstaller(), target, profile);
        EXPECT_EQ(pack.exitCode, 0) << pack.err;
        EXPECT_EQ(pack.out, PackProgress(GetParam()));
        EXPECT_TRUE(Exists(target));
        ::close(fd);
        RemoveTree(target);
    }
}

// A roaming folder on a file system mounted noexec (here: a tmpfs mounted
// in a mount namespace of the launcher's own, so nothing outside sees it):
// the report names the folder and the cause before anything is copied,
// instead of a bare "Permission denied" after the whole staging.
TEST_P(NativeOnly, NoexecStagingFolderIsNamedAsTheCause) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
    const RunResult probe = RunProcess(Command{{"/usr/bin/unshare", "-m", "/bin/true"}, {{"PATH", "/usr/bin:/bin"}}, "/"});
    if (probe.exitCode != 0) GTEST_SKIP() << "no mount namespace can be made here: " << probe.err;
    const Profile profile = MakeProfile();
    MakeFolders(profile.roaming);
    const std::string record = testFolder_ + "/record.txt";
    Command command = LauncherCommand(FreshPackage(), {}, profile, InstallerEnvironment({record, "", 0}));
    command.argv.insert(command.argv.begin(),
                        {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                         "mount -t tmpfs -o noexec,mode=0700 tmpfs \"$1\" && shift && exec \"$@\"", "sh",
                         profile.roaming});
    const RunResult run = RunProcess(command, 120s);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(SplitLines(run.err),
              std::vector<std::string>{"cannot run programs from " + profile.roaming +
                                       ": its file system is mounted noexec"});
    EXPECT_FALSE(Exists(record)) << "an installer was started";
}

class WindowsOnly : public LauncherTest {};

// The guard's name held by another kind of object (a mutex): no event can
// be made under it. The install goes on unguarded, as the staged files,
// created new and held without sharing, keep two launchers apart anyway.
TEST_P(WindowsOnly, GuardNameHeldByAMutexStillInstalls) {
    const Profile profile = MakeProfile();
    const std::string package = FreshPackage();
    const std::string tools = Wine().fakeInstaller().substr(0, Wine().fakeInstaller().find_last_of('/'));
    const std::string record = testFolder_ + "/record.txt";
    std::string line = "\"";
    line += ZPath(package);
    line += "\" /X";
    const RunResult run = RunChecked(tools + "/start_with_line.exe",
                                     {"--mutex", "KZW_APPLICATION_WAIT_EXIT_", ZPath(package), line}, profile,
                                     InstallerEnvironment({record, "", 0}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const InstallerRecord installer = ReadRecord(record);
    EXPECT_TRUE(installer.finished) << "the installer did not run";
    ASSERT_FALSE(installer.args.empty());
    EXPECT_EQ(installer.args.front(), "/X");
}

INSTANTIATE_TEST_SUITE_P(Flavors, WindowsOnly, ::testing::Values(Flavor::Wine), FlavorName);

INSTANTIATE_TEST_SUITE_P(Flavors, NativeOnly, ::testing::Values(Flavor::Native), FlavorName);

}  // namespace
}  // namespace tarvex_e2e
