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
        profile_ = MakeProfile();
        package_ = FreshPackage();
        ASSERT_FALSE(package_.empty());
        record_ = testFolder_ + "/record.txt";
        release_ = testFolder_ + "/release";
    }

    // Starts the package in the profile; its installer records into `record_`
    // and waits for `release_`. Returns once that installer has started.
    void StartHeldLauncher(Child& launcher) {
        StartUntilInstallerRuns(launcher,
                                LauncherCommand(package_, {}, profile_, InstallerEnvironment({record_, release_, 0})),
                                record_);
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
    Profile profile_;
    std::string package_;
    std::string record_;   // what the installer writes of itself
    std::string release_;  // the installer ends once this exists
};

// The install road's two steps with a pause between them (the driver calls
// the launcher's own staging and start): while held, every change fails and
// reading still works; the start succeeds with the hold in place and
// releases it.
TEST_P(StagedFileLock, HeldFromExtractionUntilTheStartHasReturned) {
    const std::string staged = testFolder_ + "/staged.exe";
    const std::string ready = testFolder_ + "/ready";
    const std::string go = testFolder_ + "/go";

    Command command{{Wine().wine(), ZPath(tools_ + "/hold_driver.exe"), ZPath(package_), ZPath(staged),
                     ZPath(ready), ZPath(go)},
                    profile_.env, testFolder_};
    for (const auto& [name, value] : InstallerEnvironment({record_, release_, 0})) command.env[name] = value;
    Child driver;
    ASSERT_TRUE(driver.Start(command));
    ASSERT_TRUE(WaitUntil([&] { return Exists(ready) || !driver.Running(); }, 120s));
    ASSERT_TRUE(Exists(ready)) << driver.Finish().err;

    EXPECT_TRUE(ReadFile(staged) == ReadFile(FakeInstaller())) << "others may still read it";
    EXPECT_EQ(Attempt({"write", ZPath(staged)}, profile_), kSharingViolation);
    EXPECT_EQ(Attempt({"rename", ZPath(staged), ZPath(staged + ".swapped")}, profile_), kSharingViolation);
    EXPECT_EQ(Attempt({"delete", ZPath(staged)}, profile_), kSharingViolation);
    EXPECT_TRUE(Exists(staged));
    EXPECT_FALSE(Exists(staged + ".swapped"));

    // The start: the loader opens the held file and the installer runs.
    WriteFile(go, "");
    ASSERT_TRUE(WaitUntil([&] { return ReadRecord(record_).started || !driver.Running(); }, 120s));
    ASSERT_TRUE(ReadRecord(record_).started) << driver.Finish().err;
    EXPECT_EQ(Attempt({"rename", ZPath(staged), ZPath(staged + ".moved")}, profile_), "ok")
        << "still held after the start";
    EXPECT_EQ(Attempt({"rename", ZPath(staged + ".moved"), ZPath(staged)}, profile_), "ok");

    WriteFile(release_, "");
    const RunResult end = driver.Finish(120s);
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_EQ(Attempt({"write", ZPath(staged)}, profile_), "ok");
    EXPECT_EQ(Attempt({"delete", ZPath(staged)}, profile_), "ok");
}

// The real launcher: the installer starts with the hold in place, and while
// it runs the hold is already gone (a rename succeeds).
TEST_P(StagedFileLock, LauncherReleasesTheHoldOnceTheInstallerHasStarted) {
    Child launcher;
    ASSERT_NO_FATAL_FAILURE(StartHeldLauncher(launcher));

    const std::string staged = profile_.roamingAsLauncherSees + "\\Tarvex.exe";
    EXPECT_EQ(Attempt({"rename", staged, staged + ".moved"}, profile_), "ok");
    EXPECT_EQ(Attempt({"rename", staged + ".moved", staged}, profile_), "ok");

    WriteFile(release_, "");
    const RunResult end = launcher.Finish(120s);
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_EQ(Attempt({"delete", staged}, profile_), "ok");
}

// The package itself is held from the start until the launcher ends: a
// program of the user can neither rename it aside (to put another package
// at its name) nor rewrite it while the launcher reads it and waits.
TEST_P(StagedFileLock, RunningPackageCannotBeSwappedOrRewritten) {
    const std::string before = ReadFile(package_);
    Child launcher;
    ASSERT_NO_FATAL_FAILURE(StartHeldLauncher(launcher));

    EXPECT_EQ(Attempt({"rename", ZPath(package_), ZPath(package_ + ".aside")}, profile_), kSharingViolation);
    EXPECT_EQ(Attempt({"write", ZPath(package_)}, profile_), kSharingViolation);
    EXPECT_EQ(Attempt({"delete", ZPath(package_)}, profile_), kSharingViolation);
    EXPECT_FALSE(Exists(package_ + ".aside"));
    EXPECT_TRUE(ReadFile(package_) == before);

    WriteFile(release_, "");
    const RunResult end = launcher.Finish(120s);
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_EQ(Attempt({"rename", ZPath(package_), ZPath(package_ + ".aside")}, profile_), "ok")
        << "still held after the launcher ended";
}

INSTANTIATE_TEST_SUITE_P(Flavors, StagedFileLock, ::testing::Values(Flavor::Wine), FlavorName);

}  // namespace
}  // namespace tarvex_e2e
