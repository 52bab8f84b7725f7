// Starting the installer: its command line, a failed start, and the wait.
#include "actions/setup_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "actions/pack_action.h"
#include "app/switches.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/path_rules.h"
#include "error_text_printing.h"
#include "package_bytes.h"
#include "package_roads_support.h"
#include "test_home.h"

using actions::FileNameOf;
using actions::FormatSetupCommandLine;
using actions::RunSetupAndWait;
using actions::StagedInstaller;
using app::GetModulePath;

namespace {

namespace fs = std::filesystem;

TEST(SetupCommandLine, QuotesPathAndKeepsArgumentLineAsItStands) {
    EXPECT_EQ(FormatSetupCommandLine("C:\\My Apps\\Tarvex.exe", ""), "\"C:\\My Apps\\Tarvex.exe\" ");
    EXPECT_EQ(FormatSetupCommandLine("/r/Tarvex.exe", "/X \"a b\"  /LOG=\"x\""),
              "\"/r/Tarvex.exe\" /X \"a b\"  /LOG=\"x\"");
}

// A staged installer whose name no longer leads to the file staging wrote
// is not started: the failure says the file changed.
TEST(RunSetupAndWait, MissingInstallerIsNotStarted) {
    tarvex_test::TestHome home;
    const std::string package = home.File("TarvexSetup.exe");
    tarvex_test::WriteAll(package, tarvex_test::PackageBytes(tarvex_test::PatternBytes(3000, 1),
                                                             tarvex_test::PatternBytes(500, 2), "setup.exe"));
    ErrorText errorText;
    std::optional<StagedInstaller> staged = tarvex_test::StageHeld(errorText, home.File("Tarvex.exe"), package);
    ASSERT_TRUE(staged) << errorText;
    staged->path = home.File("no such setup.exe");
    std::uint32_t exitCode = 0;
    const platform::Status started = RunSetupAndWait(*staged, "/X", exitCode);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.failure().systemCode, std::optional<std::uint32_t>(platform::FileChangedErrorCode()));
}

constexpr const char* kChildReportVariable = "TARVEX_UNIT_CHILD_REPORT";

// Run as the installer by the test below: takes its time, leaves a file as
// it ends, and exits with code 3.
TEST(SetupLauncherChild, DISABLED_ReportsAndExitsWithCode3) {
    const auto report = tarvex_test::GetEnvironment(kChildReportVariable);
    if (!report) GTEST_SKIP() << "runs only as the installer of RunSetupAndWait's test";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tarvex_test::WriteAll(*report, {'e', 'n', 'd', 'e', 'd'});
    std::exit(3);
}

// The installer is this test binary, packed and staged into a folder with
// blanks. The start succeeds once it has ended, although it failed, and
// hands on its exit code.
TEST(RunSetupAndWait, WaitsUntilInstallerHasEnded) {
    tarvex_test::TestHome home;
    const std::string self = GetModulePath();
    const std::string folder = home.File("setup folder");
    const std::string installer =
        folder + platform::PathSeparator() + FileNameOf(self, platform::NativeTextRules());
    fs::create_directories(folder);
    const std::string package = home.File("TarvexSetup.exe");
    tarvex_test::WriteAll(package, tarvex_test::PackageBytes(tarvex_test::PatternBytes(3000, 3),
                                                             tarvex_test::ReadAll(self), "setup.exe"));
    ErrorText errorText;
    std::optional<StagedInstaller> staged = tarvex_test::StageHeld(errorText, installer, package);
    ASSERT_TRUE(staged) << errorText;
    const std::string report = home.File("child report.txt");
    tarvex_test::ScopedEnvironment environment;
    environment.Set(kChildReportVariable, report);

    std::uint32_t exitCode = 0;
    EXPECT_TRUE(RunSetupAndWait(*staged, "--gtest_also_run_disabled_tests --gtest_filter=SetupLauncherChild.*",
                                exitCode)
                    .ok());
    EXPECT_EQ(exitCode, 3u);
    EXPECT_EQ(tarvex_test::ReadAll(report), (std::vector<char>{'e', 'n', 'd', 'e', 'd'}));
}

}  // namespace
