// Stopping a long staging on Linux: SIGINT, SIGTERM or SIGHUP while the
// package is copied out ends the run at the next block with 128 plus the
// signal's number, silently, with the temporary copy and the partial
// installer gone and nothing started. Once the installer runs, the launcher
// waits for it and returns its code. The launcher is held still (SIGSTOP)
// while the signal is sent, so that the signal lands while staging still has
// blocks to copy on any machine.
#include <signal.h>
#include <sys/stat.h>

#include "harness.h"

namespace tarvex_e2e {
namespace {

constexpr std::uint64_t kPayloadSize = std::uint64_t{256} << 20;

class StopStaging : public LauncherTest {
protected:
    // The stand-in installer padded (after its last line, as a comment) to
    // kPayloadSize and packed; empty when the pack failed.
    std::string LargePackage(const Profile& profile) {
        std::string installer = ReadFile(FakeInstaller()) + "\n";
        installer.append(kPayloadSize - installer.size(), '#');
        const std::string payload = testFolder_ + "/large setup.sh";
        WriteFile(payload, installer, 0755);
        const std::string package = testFolder_ + "/Large Product";
        const RunResult pack = Pack(payload, package, profile);
        EXPECT_EQ(pack.exitCode, 0) << pack.err;
        RemoveTree(payload);
        return pack.exitCode == 0 ? package : std::string();
    }

    // Whether staging has written part of its work but not all of it: the
    // temporary copy or the installer exists and is not whole.
    static bool StagingUnderWay(const Profile& profile, std::uint64_t packageSize) {
        for (const std::string& name : ListFolder(profile.local)) {
            struct stat status {};
            if (name.rfind("TarvexSetupTemp_", 0) == 0 && ::stat((profile.local + "/" + name).c_str(), &status) == 0 &&
                static_cast<std::uint64_t>(status.st_size) < packageSize) {
                return true;
            }
        }
        struct stat status {};
        return ::stat((profile.roaming + "/Tarvex.exe").c_str(), &status) == 0 &&
               static_cast<std::uint64_t>(status.st_size) < kPayloadSize;
    }

    static bool StagingBegun(const Profile& profile) {
        if (Exists(profile.roaming + "/Tarvex.exe")) return true;
        for (const std::string& name : ListFolder(profile.local)) {
            if (name.rfind("TarvexSetupTemp_", 0) == 0) return true;
        }
        return false;
    }
};

TEST_P(StopStaging, SignalDuringStagingRemovesEverythingAndStartsNothing) {
    const Profile profile = MakeProfile();
    const std::string package = LargePackage(profile);
    ASSERT_FALSE(package.empty());
    const std::uint64_t packageSize = ReadFile(package).size();
    struct Case {
        const char* name;
        int signal;
        int expected;
    };
    const Case cases[] = {{"SIGINT", SIGINT, 130}, {"SIGTERM", SIGTERM, 143}, {"SIGHUP", SIGHUP, 129}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string record = testFolder_ + "/record.txt";
        bool landed = false;
        RunResult run;
        // The signal must land while staging still copies; a machine that
        // finished first gets another try.
        for (int attempt = 0; attempt < 5 && !landed; ++attempt) {
            RemoveTree(record);
            RemoveTree(profile.roaming + "/Tarvex.exe");
            const std::vector<std::string> before = ListTree(profile.local);
            Child launcher;
            ASSERT_TRUE(launcher.Start(LauncherCommand(package, {"/S"}, profile, InstallerEnvironment({record, "", 0}))));
            ASSERT_TRUE(WaitUntil([&] { return StagingBegun(profile) || !launcher.Running(); }, 120s));
            launcher.Signal(SIGSTOP);
            landed = StagingUnderWay(profile, packageSize);
            launcher.Signal(c.signal);
            launcher.Signal(SIGCONT);
            run = launcher.Finish(120s);
            if (!landed) continue;
            EXPECT_EQ(run.exitCode, c.expected) << run.err;
            EXPECT_EQ(run.out, InstallProgress(GetParam()));
            EXPECT_EQ(run.err, "") << "a stop is no failure to report";
            EXPECT_FALSE(Exists(record)) << "the installer was started";
            EXPECT_FALSE(Exists(profile.roaming + "/Tarvex.exe")) << "the partial installer was left";
            std::vector<std::string> after = ListTree(profile.local);
            std::erase(after, std::string("KZW_APPLICATION_WAIT_EXIT_.lock"));
            std::erase_if(after, [&](const std::string& path) {
                return std::find(before.begin(), before.end(), path) != before.end();
            });
            EXPECT_EQ(after, std::vector<std::string>{}) << "the temporary copy was left";
        }
        EXPECT_TRUE(landed) << "the signal never landed while staging ran";
    }
}

// Once the installer runs, a stop is the installer's: Ctrl+C reaches it
// through the terminal (here: the process group), SIGTERM sent to the
// launcher alone is passed on; the launcher waits and ends with the
// installer's code, 143 for an installer that SIGTERM ended.
TEST_P(StopStaging, OnceTheInstallerRunsTheLauncherWaitsAndReturnsItsCode) {
    const Profile profile = MakeProfile();
    const std::string package = FreshPackage();
    ASSERT_FALSE(package.empty());
    const std::string record = testFolder_ + "/record.txt";
    const std::string release = testFolder_ + "/release";

    {
        SCOPED_TRACE("SIGINT to the launcher alone: ignored, the installer goes on");
        Child launcher;
        ASSERT_NO_FATAL_FAILURE(StartUntilInstallerRuns(
            launcher, LauncherCommand(package, {}, profile, InstallerEnvironment({record, release, 5})), record));
        launcher.Signal(SIGINT);
        WriteFile(release, "");
        const RunResult run = launcher.Finish(120s);
        EXPECT_EQ(run.exitCode, 5) << run.err;
        EXPECT_TRUE(ReadRecord(record).finished);
        RemoveTree(release);
    }
    {
        SCOPED_TRACE("SIGTERM to the launcher alone: passed on to the installer");
        RemoveTree(record);
        Child launcher;
        ASSERT_NO_FATAL_FAILURE(StartUntilInstallerRuns(
            launcher, LauncherCommand(package, {}, profile, InstallerEnvironment({record, release, 0})), record));
        launcher.Signal(SIGTERM);
        const RunResult run = launcher.Finish(120s);
        EXPECT_EQ(run.exitCode, 143) << run.err;
        EXPECT_FALSE(ReadRecord(record).finished) << "the installer was not stopped";
    }
}

INSTANTIATE_TEST_SUITE_P(Flavors, StopStaging, ::testing::Values(Flavor::Native), FlavorName);

}  // namespace
}  // namespace tarvex_e2e
