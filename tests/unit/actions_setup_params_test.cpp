// The installer's argument line: own path removed, arguments passed on, and a
// dated log argument under the documents folder unless one is there already.
#include "actions/setup_params.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/switches.h"
#include "platform/clock.h"
#include "platform/command_line_quoting.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/path_rules.h"
#include "test_home.h"

using actions::BuildSetupParams;
using actions::BuildSetupParamsFrom;
using actions::FormatLogFileName;
using actions::LogFolderChain;
using actions::LogTimeStamp;
using actions::LogTimeStampFrom;
using app::GetCommandLineText;
using app::GetModulePath;

namespace {

using platform::PathStyle;
using platform::SwitchSyntax;
using platform::TextRules;

const TextRules kWindows{platform::NoLeadBytes, PathStyle::Windows};
const TextRules kPosix{platform::NoLeadBytes, PathStyle::Posix};

// 21 November 2023, 16:45:02.
const LogTimeStamp kStamp{2023, 11, 21, 16, 45, 2};

constexpr const char* kWinLauncher = "C:\\App\\TarvexSetup.exe";
constexpr const char* kWinLog =
    " /LOG=\"D:\\Docs\\Tarvex\\log\\TarvexSetupLog\\TarvexSetupLog(2023-11-21 16_45_02).log\"";

struct WindowsCase {
    const char* name;
    const char* commandLine;
    std::string expected;
};

// The program names that stand for the launcher's file in these cases (in a
// real run the file system says so: platform::ProgramNameIsFile).
bool NamesTheLauncher(const std::string& programName, const std::string&) {
    for (const char* name : {"TarvexSetup.exe", "TarvexSetup", "C:\\APP~1\\TARVEX~1.EXE",
                             "my app\\Setup.exe", "Setup.exe", "Set\"up.exe"}) {
        if (programName == name) return true;
    }
    return false;
}

class WindowsSetupParamsTest : public ::testing::TestWithParam<WindowsCase> {};

TEST_P(WindowsSetupParamsTest, BuildsArgumentLine) {
    const WindowsCase& c = GetParam();
    EXPECT_EQ(BuildSetupParamsFrom(c.commandLine, {}, kWinLauncher, SwitchSyntax::CommandLineText,
                                   kWindows, "\\", std::string("D:\\Docs"), kStamp, NamesTheLauncher),
              c.expected);
}

std::string WithLog(const std::string& line) { return line + kWinLog; }

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsSetupParamsTest,
    ::testing::Values(
        WindowsCase{"QuotedOwnPathThenArgument", "\"C:\\App\\TarvexSetup.exe\" /X",
                    WithLog("/X")},
        WindowsCase{"NoArgumentsGiveOnlyLogWithLeadingBlank", "\"C:\\App\\TarvexSetup.exe\"",
                    kWinLog},
        WindowsCase{"UnquotedOwnPath", "C:\\App\\TarvexSetup.exe /X", WithLog("/X")},
        WindowsCase{"OwnPathInOtherLetterCase", "\"c:\\app\\tarvexsetup.EXE\" /x",
                    WithLog("/x")},
        WindowsCase{"QuotedThenPlainOwnPathBothRemoved",
                    "\"C:\\App\\TarvexSetup.exe\"C:\\App\\TarvexSetup.exe /X", WithLog("/X")},
        // Other spellings of the launcher's file: the first token, read as
        // the C runtime reads argv[0], goes when it names that file.
        WindowsCase{"RelativePathIsRemoved", "TarvexSetup.exe /X", WithLog("/X")},
        WindowsCase{"NameWithoutExeIsRemoved", "TarvexSetup /X", WithLog("/X")},
        WindowsCase{"ShortNameIsRemoved", "\"C:\\APP~1\\TARVEX~1.EXE\" /X", WithLog("/X")},
        WindowsCase{"QuotedRelativePathWithBlanksIsRemoved", "\"my app\\Setup.exe\" /S \"a b\"",
                    WithLog("/S \"a b\"")},
        WindowsCase{"TabEndsAnUnquotedToken", "Setup.exe\t/S", WithLog("/S")},
        WindowsCase{"QuoteInsideAnUnquotedTokenDoesNotGroup", "Set\"up.exe /S", WithLog("/S")},
        WindowsCase{"TokenAloneLeavesOnlyTheLog", "Setup.exe", kWinLog},
        WindowsCase{"UnclosedQuoteRunsToTheEnd", "\"Setup.exe", kWinLog},
        // A line without the program's name (CreateProcess(package, "/S
        // ...")) keeps its first argument.
        WindowsCase{"ArgumentsAloneStay", "/S /X=C:\\Target", WithLog("/S /X=C:\\Target")},
        // NSIS takes /D= only last and reads it to the end of the line: the
        // log goes in front of it, wherever the line began.
        WindowsCase{"ArgumentsAloneKeepNsisFolderLast", "/S /D=C:\\Target",
                    std::string("/S") + kWinLog + " /D=C:\\Target"},
        WindowsCase{"NsisFolderStaysLast", "\"C:\\App\\TarvexSetup.exe\" /S /D=C:\\Product",
                    std::string("/S") + kWinLog + " /D=C:\\Product"},
        WindowsCase{"NsisFolderWithBlanksStaysLast", "\"C:\\App\\TarvexSetup.exe\" /S  /D=C:\\Program Files\\P",
                    std::string("/S") + kWinLog + " /D=C:\\Program Files\\P"},
        WindowsCase{"QuotedNsisFolderStaysLast", "\"C:\\App\\TarvexSetup.exe\" /S \"/D=C:\\My P\"",
                    std::string("/S") + kWinLog + " \"/D=C:\\My P\""},
        WindowsCase{"NsisFolderAloneGetsTheLogInFront", "\"C:\\App\\TarvexSetup.exe\" /D=C:\\P",
                    std::string(kWinLog) + " /D=C:\\P"},
        WindowsCase{"LowerCaseSwitchIsNoNsisFolder", "\"C:\\App\\TarvexSetup.exe\" /S /d=C:\\P",
                    WithLog("/S /d=C:\\P")},
        WindowsCase{"SwitchInsideAnArgumentIsNoNsisFolder", "\"C:\\App\\TarvexSetup.exe\" /X=/D=C:\\P",
                    WithLog("/X=/D=C:\\P")},
        WindowsCase{"NsisFolderInsideQuotesOfAnotherArgumentIsNone",
                    "\"C:\\App\\TarvexSetup.exe\" \"a /D=C:\\P\"", WithLog("\"a /D=C:\\P\"")},
        WindowsCase{"QuotedFirstArgumentStays", "\"a b\" /S", WithLog("\"a b\" /S")},
        WindowsCase{"AnotherProgramsNameStays", "Other.exe /S", WithLog("Other.exe /S")},
        WindowsCase{"UnclosedQuoteNamingNothingStays", "\"Setup.exe /S", WithLog("\"Setup.exe /S")},
        WindowsCase{"ArgumentsPassByteForByte",
                    "\"C:\\App\\TarvexSetup.exe\" \t\r\n /A \"b  c\"  d\xC3\xA9  ",
                    WithLog("/A \"b  c\"  d\xC3\xA9  ")},
        WindowsCase{"ExistingLogInAnyCaseIsKept",
                    "\"C:\\App\\TarvexSetup.exe\" /log=\"C:\\x.log\" /Y", "/log=\"C:\\x.log\" /Y"},
        WindowsCase{"LongerSwitchCountsAsLog", "\"C:\\App\\TarvexSetup.exe\" /LOGFILE=x",
                    "/LOGFILE=x"},
        WindowsCase{"LogInsideForwardSlashPathCounts",
                    "\"C:\\App\\TarvexSetup.exe\" /X C:/logs/a", "/X C:/logs/a"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetupParams, NoDocumentsFolderMeansNoLogArgument) {
    EXPECT_EQ(BuildSetupParamsFrom("\"C:\\App\\TarvexSetup.exe\" /X", {}, kWinLauncher,
                                   SwitchSyntax::CommandLineText, kWindows, "\\", std::nullopt,
                                   kStamp, NamesTheLauncher),
              "/X");
}

// The POSIX launcher reads its arguments as a list; its command line is the
// quoted own path and the arguments quoted by the Windows rules.
struct PosixCase {
    const char* name;
    std::vector<std::string> arguments;
    bool logAdded;
    bool logBeforeLast = false;  // NSIS's /D= stays last
};

class PosixSetupParamsTest : public ::testing::TestWithParam<PosixCase> {};

TEST_P(PosixSetupParamsTest, LooksForLogAtArgumentStarts) {
    const PosixCase& c = GetParam();
    const std::string launcher = "/opt/my tools/TarvexSetup";
    std::string commandLine = "\"" + launcher + "\"";
    std::string passedOn;
    const std::string log =
        " /LOG=\"/home/me/Documents/Tarvex/log/TarvexSetupLog/TarvexSetupLog(2023-11-21 16_45_02).log\"";
    std::string expected;
    for (std::size_t i = 0; i < c.arguments.size(); ++i) {
        const std::string quoted = platform::QuoteArgument(c.arguments[i]);
        commandLine += ' ' + quoted;
        passedOn += passedOn.empty() ? "" : " ";
        if (c.logBeforeLast && i + 1 == c.arguments.size()) expected = passedOn.substr(0, passedOn.size() - 1) + log + " ";
        passedOn += quoted;
    }
    if (!c.logAdded) {
        expected = passedOn;
    } else if (c.logBeforeLast) {
        expected += platform::QuoteArgument(c.arguments.back());
    } else {
        expected = passedOn + log;
    }
    EXPECT_EQ(BuildSetupParamsFrom(commandLine, c.arguments, launcher,
                                   SwitchSyntax::ArgumentList, kPosix, "/",
                                   std::string("/home/me/Documents"), kStamp, NamesTheLauncher),
              expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PosixSetupParamsTest,
    ::testing::Values(PosixCase{"NoArguments", {}, true},
                      PosixCase{"ArgumentsWithBlanks", {"/X", "a b", "c"}, true},
                      PosixCase{"LogArgumentInAnyCase", {"/X", "/Log=/tmp/x.log"}, false},
                      PosixCase{"BareLogArgument", {"/LOG", "/tmp/x.log"}, false},
                      PosixCase{"LogInsidePathDoesNotCount", {"/X", "/home/me/logs"}, true},
                      PosixCase{"LogNotAtArgumentStart", {"x/LOG=y"}, true},
                      PosixCase{"NsisFolderLastStaysLast", {"/S", "/D=/opt/my product"}, true, true},
                      PosixCase{"NsisFolderAloneStaysLast", {"/D=/opt/p"}, true, true},
                      PosixCase{"NsisFolderNotLastKeepsTheOrder", {"/D=/opt/p", "/S"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetupParams, LogFileNameFields) {
    // month and day zero-padded; months counted from 0, years from 1900.
    const platform::LocalTimeFields fields{124, 2, 5, 14, 7, 9};
    EXPECT_EQ(FormatLogFileName(LogTimeStampFrom(fields)), "TarvexSetupLog(2024-03-05 14_07_09).log");
    EXPECT_EQ(FormatLogFileName(LogTimeStampFrom(std::nullopt)),
              "TarvexSetupLog(0000-00-00 -1_-1_-1).log");
}

TEST(SetupParams, LogFolderChainInOrder) {
    EXPECT_EQ(LogFolderChain("D:\\Docs", "\\"),
              (std::vector<std::string>{"D:\\Docs\\", "D:\\Docs\\Tarvex\\", "D:\\Docs\\Tarvex\\log\\",
                                        "D:\\Docs\\Tarvex\\log\\TarvexSetupLog\\"}));
    EXPECT_EQ(LogFolderChain("/home/me/Documents", "/").back(),
              "/home/me/Documents/Tarvex/log/TarvexSetupLog/");
}

std::string LocalLogFileName(std::int64_t calendarTime) {
    platform::LocalTimeFields fields{};
    std::optional<platform::LocalTimeFields> local;
    if (platform::ToLocalTime(calendarTime, fields)) local = fields;
    return FormatLogFileName(LogTimeStampFrom(local));
}

// The real run: folders made under the documents folder, this second's name.
TEST(SetupParams, BuildsLogFoldersAndNameFromThisRun) {
    tarvex_test::TestHome home;
    const std::string separator = platform::PathSeparator();
    std::string documents;
    ASSERT_TRUE(platform::GetSpecialFolderPath(platform::SpecialFolder::Documents, documents));
    const std::vector<std::string> chain = LogFolderChain(documents, separator.c_str());
    const std::string logArgument = " /LOG=\"" + chain.back();

    for (int run = 0; run < 2; ++run) {  // the second run finds the folders there
        const std::string before = LocalLogFileName(platform::CalendarTime());
        const std::string line = BuildSetupParams(GetModulePath(), GetCommandLineText());
        const std::string after = LocalLogFileName(platform::CalendarTime());

        const size_t at = line.rfind(logArgument);
        ASSERT_NE(at, std::string::npos) << line;
        ASSERT_EQ(line.back(), '"') << line;
        const std::string name = line.substr(at + logArgument.size(),
                                             line.size() - 1 - at - logArgument.size());
        EXPECT_GE(name, before);
        EXPECT_LE(name, after);
        for (const std::string& folder : chain) EXPECT_TRUE(platform::PathExists(folder)) << folder;
    }
}

TEST(SetupParams, NoDocumentsFolderOnPosix) {
    if (std::string(platform::PathSeparator()) != "/") {
        GTEST_SKIP() << "the shell's folders do not follow HOME";
    }
    tarvex_test::TestHome home;
    home.Set("HOME", std::nullopt);
    home.Set("XDG_DOCUMENTS_DIR", std::nullopt);
    EXPECT_EQ(BuildSetupParams(GetModulePath(), GetCommandLineText()).find("/LOG="), std::string::npos);
}

}  // namespace
