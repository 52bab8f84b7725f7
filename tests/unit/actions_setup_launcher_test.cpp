// Starting the installer: its command line, a failed start, and the wait.
#include "actions/setup_launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "actions/pack_action.h"
#include "app/switches.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/path_rules.h"
#include "test_home.h"

namespace {

namespace fs = std::filesystem;

TEST(SetupCommandLine, QuotesPathAndKeepsArgumentLineAsItStands) {
    EXPECT_EQ(FormatSetupCommandLine("C:\\My Apps\\Tarvex.exe", ""), "\"C:\\My Apps\\Tarvex.exe\" ");
    EXPECT_EQ(FormatSetupCommandLine("/r/Tarvex.exe", "/X \"a b\"  /LOG=\"x\""),
              "\"/r/Tarvex.exe\" /X \"a b\"  /LOG=\"x\"");
}

TEST(RunSetupAndWait, MissingInstallerIsNotStarted) {
    tarvex_test::ScratchFolder scratch;
    platform::SetLastErrorCode(0);
    EXPECT_FALSE(RunSetupAndWait(scratch.File("no such setup.exe"), "/X"));
    EXPECT_EQ(platform::GetLastErrorCode(), 2u);  // ENOENT, ERROR_FILE_NOT_FOUND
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

// The installer is a copy of this test binary in a folder with blanks. The
// launcher returns true once it has ended, although it failed, and hands on
// its exit code.
TEST(RunSetupAndWait, WaitsUntilInstallerHasEnded) {
    tarvex_test::ScratchFolder scratch("tarvex run ");
    const std::string self = GetModulePath();
    const std::string folder = scratch.File("setup folder");
    const std::string installer =
        folder + platform::PathSeparator() + FileNameOf(self, platform::NativeTextRules());
    fs::create_directories(folder);
    ASSERT_TRUE(platform::CopyFileOver(self, installer));
    platform::MakeExecutableByOwner(installer);
    const std::string report = scratch.File("child report.txt");
    tarvex_test::ScopedEnvironment environment;
    environment.Set(kChildReportVariable, report);

    std::uint32_t exitCode = 0;
    EXPECT_TRUE(RunSetupAndWait(installer,
                                "--gtest_also_run_disabled_tests --gtest_filter=SetupLauncherChild.*",
                                nullptr, nullptr, &exitCode));
    EXPECT_EQ(exitCode, 3u);
    EXPECT_EQ(tarvex_test::ReadAll(report), (std::vector<char>{'e', 'n', 'd', 'e', 'd'}));
}

}  // namespace
