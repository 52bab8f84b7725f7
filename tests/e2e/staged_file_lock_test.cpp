// The staged installer cannot be swapped before it starts (Windows, under
// wine): from the end of its extraction until the start has returned, the
// launcher holds the file so that others may read it but not write, rename
// or delete it. Once the installer has started, the hold is gone; what still
// refuses a write or a removal then is the system's own guard of a running
// program, which ends with the installer.
#include "harness.h"

namespace tarvex_e2e {
namespace {

constexpr const char* kSharingViolation = "failed 32";

class StagedFileLock : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string installer = Wine().fakeInstaller();
        tools_ = installer.substr(0, installer.find_last_of('/'));
        for (const char* tool : {"file_attempts.exe", "hold_driver.exe"}) {
            if (!Exists(tools_ + "/" + tool)) GTEST_SKIP() << tool << " is not built";
        }
    }

    // Another program's attempt; "ok" or "failed <code>".
    std::string Attempt(const std::vector<std::string>& args, const Profile& profile) {
        Command command{{Wine().wine(), ZPath(tools_ + "/file_attempts.exe")}, profile.env, testFolder_};
        command.argv.insert(command.argv.end(), args.begin(), args.end());
        const RunResult run = RunProcess(command, 60s);
        std::string out = run.out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out.empty() ? "no answer: " + run.err : out;
    }

    std::string tools_;
};

// The install road's two steps with a pause between them (the driver calls
// the launcher's own staging and start): while held, every change fails and
// reading still works; the start succeeds with the hold in place and
// releases it.
TEST_P(StagedFileLock, HeldFromExtractionUntilTheStartHasReturned) {
    const Profile profile = MakeProfile();
    const std::string package = FreshPackage();
    ASSERT_FALSE(package.empty());
    const std::string staged = testFolder_ + "/staged.exe";
    const std::string ready = testFolder_ + "/ready";
    const std::string go = testFolder_ + "/go";
    const std::string record = testFolder_ + "/record.txt";
    const std::string release = testFolder_ + "/release";

    Command command{{Wine().wine(), ZPath(tools_ + "/hold_driver.exe"), ZPath(package), ZPath(staged),
                     ZPath(ready), ZPath(go)},
                    profile.env, testFolder_};
    for (const auto& [name, value] : InstallerEnvironment({record, release, 0})) command.env[name] = value;
    Child driver;
    ASSERT_TRUE(driver.Start(command));
    ASSERT_TRUE(WaitUntil([&] { return Exists(ready) || !driver.Running(); }, 120s));
    ASSERT_TRUE(Exists(ready)) << driver.Finish().err;

    EXPECT_TRUE(ReadFile(staged) == ReadFile(FakeInstaller())) << "others may still read it";
    EXPECT_EQ(Attempt({"write", ZPath(staged)}, profile), kSharingViolation);
    EXPECT_EQ(Attempt({"rename", ZPath(staged), ZPath(staged + ".swapped")}, profile), kSharingViolation);
    EXPECT_EQ(Attempt({"delete", ZPath(staged)}, profile), kSharingViolation);
    EXPECT_TRUE(Exists(staged));
    EXPECT_FALSE(Exists(staged + ".swapped"));

    // The start: the loader opens the held file and the installer runs.
    WriteFile(go, "");
    ASSERT_TRUE(WaitUntil([&] { return ReadRecord(record).started || !driver.Running(); }, 120s));
    ASSERT_TRUE(ReadRecord(record).started) << driver.Finish().err;
    EXPECT_EQ(Attempt({"rename", ZPath(staged), ZPath(staged + ".moved")}, profile), "ok")
        << "still held after the start";
    EXPECT_EQ(Attempt({"rename", ZPath(staged + ".moved"), ZPath(staged)}, profile), "ok");

    WriteFile(release, "");
    const RunResult end = driver.Finish(120s);
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_EQ(Attempt({"write", ZPath(staged)}, profile), "ok");
    EXPECT_EQ(Attempt({"delete", ZPath(staged)}, profile), "ok");
}

// The real launcher: the installer starts with the hold in place, and while
// it runs the hold is already gone (a rename succeeds).
TEST_P(StagedFileLock, LauncherReleasesTheHoldOnceTheInstallerHasStarted) {
    const Profile profile = MakeProfile();
    const std::string package = FreshPackage();
    ASSERT_FALSE(package.empty());
    const std::string record = testFolder_ + "/record.txt";
    const std::string release = testFolder_ + "/release";
    Child launcher;
    ASSERT_TRUE(launcher.Start(LauncherCommand(package, {}, profile, InstallerEnvironment({record, release, 0}))));
    ASSERT_TRUE(WaitUntil([&] { return ReadRecord(record).started || !launcher.Running(); }, 120s));
    ASSERT_TRUE(ReadRecord(record).started) << launcher.Finish().err;

    const std::string staged = profile.roamingAsLauncherSees + "\\Tarvex.exe";
    EXPECT_EQ(Attempt({"rename", staged, staged + ".moved"}, profile), "ok");
    EXPECT_EQ(Attempt({"rename", staged + ".moved", staged}, profile), "ok");

    WriteFile(release, "");
    const RunResult end = launcher.Finish(120s);
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_EQ(Attempt({"delete", staged}, profile), "ok");
}

// The package itself is held from the start until the launcher ends: a
// program of the user can neither rename it aside (to put another package
// at its name) nor rewrite it while the launcher reads it and waits.
TEST_P(StagedFileLock, RunningPackageCannotBeSwappedOrRewritten) {
    const Profile profile = MakeProfile();
    const std::string package = FreshPackage();
    ASSERT_FALSE(package.empty());
    const std::string record = testFolder_ + "/record.txt";
    const std::string release = testFolder_ + "/release";
    const std::string before = ReadFile(package);
    Child launcher;
    ASSERT_TRUE(launcher.Start(LauncherCommand(package, {}, profile, InstallerEnvironment({record, release, 0}))));
    ASSERT_TRUE(WaitUntil([&] { return ReadRecord(record).started || !launcher.Running(); }, 120s));
    ASSERT_TRUE(ReadRecord(record).started) << launcher.Finish().err;

    EXPECT_EQ(Attempt({"rename", ZPath(package), ZPath(package + ".aside")}, profile), kSharingViolation);
    EXPECT_EQ(Attempt({"write", ZPath(package)}, profile), kSharingViolation);
    EXPECT_EQ(Attempt({"delete", ZPath(package)}, profile), kSharingViolation);
    EXPECT_FALSE(Exists(package + ".aside"));
    EXPECT_TRUE(ReadFile(package) == before);

    WriteFile(release, "");
    const RunResult end = launcher.Finish(120s);
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_EQ(Attempt({"rename", ZPath(package), ZPath(package + ".aside")}, profile), "ok")
        << "still held after the launcher ended";
}

INSTANTIATE_TEST_SUITE_P(Flavors, StagedFileLock, ::testing::Values(Flavor::Wine), FlavorName);

}  // namespace
}  // namespace tarvex_e2e
