// What the install road refuses and cleans up, as a user sees it: a roaming
// folder that others may write, copies left by killed launchers, a home
// folder whose name holds a double quote.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

namespace tarvex_e2e {
namespace {

class StagingSafety : public LauncherTest {
protected:
    // Runs `package` without arguments; the installer records into `record`.
    RunResult Install(const std::string& package, const Profile& profile, const std::string& record) {
        return RunChecked(package, {}, profile, InstallerEnvironment({record, "", 0}));
    }
};

// A copy left by a killed launcher goes; one that a live launcher holds
// (here: this test, with the lock a launcher takes) stays.
TEST_P(StagingSafety, NextRunDeletesCopiesOfKilledLaunchersOnly) {
    const std::string package = FreshPackage();
    ASSERT_FALSE(package.empty());
    const Profile profile = MakeProfile();
    MakeFolders(profile.local);
    const std::string left = profile.local + "/TarvexSetupTemp_4242.temp";
    const std::string held = profile.local + "/TarvexSetupTemp_4343.temp";
    WriteFile(left, std::string(300000, 'x'));
    WriteFile(held, std::string(1000, 'y'));
    const int holder = IsWine() ? -1 : ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    if (!IsWine()) {
        ASSERT_EQ(::flock(holder, LOCK_SH), 0);
    }

    const RunResult run = Install(package, profile, testFolder_ + "/record.txt");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(Exists(left));
    if (!IsWine()) {
        EXPECT_TRUE(Exists(held));
        ::close(holder);
    }
}

TEST_P(StagingSafety, RoamingFolderOthersMayWriteIsRefused) {
    if (IsWine()) GTEST_SKIP() << "POSIX folder modes";
    const std::string package = FreshPackage();
    ASSERT_FALSE(package.empty());
    const Profile profile = MakeProfile();
    MakeFolders(profile.roaming);
    ASSERT_EQ(::chmod(profile.roaming.c_str(), 0777), 0);
    const std::string record = testFolder_ + "/record.txt";

    const RunResult run = Install(package, profile, record);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(SplitLines(run.err),
              (std::vector<std::string>{"Open file [" + profile.roaming + "] failt [StagePayload]",
                                        ErrnoText(EACCES)}));
    EXPECT_FALSE(Exists(record)) << "an installer was started";
    EXPECT_TRUE(ListFolder(profile.roaming).empty());
}

// The quote must reach the installer in its own path and in the log path.
TEST_P(StagingSafety, DoubleQuoteInTheHomeReachesTheInstaller) {
    if (IsWine()) GTEST_SKIP() << "Windows names hold no double quote";
    const std::string package = FreshPackage();
    ASSERT_FALSE(package.empty());
    Profile profile = MakeProfile();
    const std::string home = testFolder_ + "/my \"quoted\\\" home";
    MakeFolders(home);
    profile.env["HOME"] = home;
    profile.roaming = home + "/.local/share";
    profile.local = home + "/.cache";
    profile.documents = home + "/Documents";
    const std::string record = testFolder_ + "/record.txt";

    const RunResult run = RunChecked(package, {"/X"}, profile, InstallerEnvironment({record, "", 0}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const InstallerRecord installer = ReadRecord(record);
    ASSERT_TRUE(installer.present) << "the installer did not run";
    EXPECT_EQ(installer.exe, profile.roaming + "/Tarvex.exe");
    ASSERT_EQ(installer.args.size(), 2u) << ::testing::PrintToString(installer.args);
    EXPECT_EQ(installer.args[0], "/X");
    const std::string logHead = "/LOG=" + profile.documents + "/Tarvex/log/TarvexSetupLog/TarvexSetupLog(";
    EXPECT_EQ(installer.args[1].substr(0, logHead.size()), logHead);
    EXPECT_TRUE(IsFolder(profile.documents + "/Tarvex/log/TarvexSetupLog"));
}

INSTANTIATE_TEST_SUITE_P(Flavors, StagingSafety, ::testing::Values(Flavor::Native, Flavor::Wine),
                         FlavorName);

}  // namespace
}  // namespace tarvex_e2e
