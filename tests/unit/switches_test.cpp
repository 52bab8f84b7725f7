// The two switch syntaxes, and Windows command-line quoting split back.
#include "app/switches.h"

#include <gtest/gtest.h>

#include "text_rules_cases.h"

#include <string>
#include <vector>

#include "platform/command_line_quoting.h"
#include "platform/text_rules.h"

using app::FindSwitchInArguments;
using app::FindSwitchInCommandLine;
using app::GetCommandLineText;
using app::GetModulePath;
using app::GetSwitchValue;

namespace {

using platform::TextRules;

using tarvex_test::kGbk;
using tarvex_test::kPosix;
using tarvex_test::kWindows;

// Value every search starts from; a not-found case expects it unchanged, which shows the search
// writes nothing when the switch is absent.
constexpr const char* kUntouched = "previous content";

// ---- Windows syntax: one command line, substring search ----

struct LineCase {
    const char* name;
    const char* commandLine;
    const char* switchName;
    bool found;
    const char* value;  // kUntouched when not found
    // Cases run under single-byte Windows rules unless they pass kGbk. A few restate kWindows to
    // contrast with the same line under kGbk.
    TextRules rules = kWindows;
};

class CommandLineSwitchTest : public ::testing::TestWithParam<LineCase> {};

// Because the value starts as kUntouched, a found case must overwrite it and a missing case must
// leave it. Both the return and the value are checked.
TEST_P(CommandLineSwitchTest, FindsSwitchAndValue) {
    const LineCase& c = GetParam();
    std::string value = kUntouched;
    EXPECT_EQ(FindSwitchInCommandLine(c.commandLine, c.switchName, value, c.rules), c.found);
    EXPECT_EQ(value, c.value);
}

// One line for the first three cases, with the following features: lower-case switches after a
// quoted program path, a quoted value with a blank, runs of blanks between words and trailing
// blanks. Together they test case-blind matching, where a value ends and trimming.
constexpr const char* kPackLine =
    "\"C:\\Tools\\TarvexSetup.exe\" /compress /source_file \"D:\\My Build\\Setup.exe\"   "
    "/target_file D:\\Out\\Pkg.exe  ";

// The cases expect the following. The name is found anywhere as a case-blind substring, and its
// first occurrence is used. The value runs from just after the name to the next slash, even inside
// quotes. ASCII white space around the value is trimmed, while quotes, an equals sign and letter
// case stay. So "x /COMPRESSED" searched for "/COMPRESS" gives "ED". Under kGbk, a byte from 0x81
// up joins the next byte, so a slash right after it neither starts a switch nor ends a value.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineSwitchTest,
    ::testing::Values(
        LineCase{"LowerCaseSwitchIsFoundWithEmptyValue", kPackLine, "/COMPRESS", true, ""},
        LineCase{"QuotedValueKeepsQuotesAndEndsBeforeNextSwitch", kPackLine, "/SOURCE_FILE", true,
                 "\"D:\\My Build\\Setup.exe\""},
        LineCase{"ValueKeepsItsLetterCaseAndLosesTrailingBlanks", kPackLine, "/TARGET_FILE", true,
                 "D:\\Out\\Pkg.exe"},
        LineCase{"ForwardSlashPathIsCutAtFirstSlash", "x /TARGET_FILE D:/out/pkg.exe",
                 "/TARGET_FILE", true, "D:"},
        LineCase{"QuotesDoNotProtectASlash", "x /TARGET_FILE \"D:/a b\"", "/TARGET_FILE", true,
                 "\"D:"},
        LineCase{"SwitchAtEndOfLineIsEmpty", "x /SOURCE_FILE", "/SOURCE_FILE", true, ""},
        LineCase{"SwitchFollowedBySwitchIsEmpty", "x /SOURCE_FILE /TARGET_FILE b", "/SOURCE_FILE",
                 true, ""},
        LineCase{"FirstOccurrenceWins", "x /SOURCE_FILE a /SOURCE_FILE b", "/SOURCE_FILE", true,
                 "a"},
        LineCase{"LongerSwitchNameStillCounts", "x /COMPRESSED", "/COMPRESS", true, "ED"},
        LineCase{"SwitchInsideOwnPathCounts", "\"C:/compress/TarvexSetup.exe\"", "/COMPRESS", true,
                 ""},
        LineCase{"FurtherWordsAndInnerBlanksStay", "x /SOURCE_FILE my  setup file.exe",
                 "/SOURCE_FILE", true, "my  setup file.exe"},
        LineCase{"EqualsSignStaysInValue", "x /TARGET_FILE=D:\\p.exe", "/TARGET_FILE", true,
                 "=D:\\p.exe"},
        LineCase{"ValueDirectlyAfterNameIsTakenWhole", "x /TARGET_FILEpkg.exe", "/TARGET_FILE",
                 true, "pkg.exe"},
        LineCase{"AllAsciiWhiteSpaceIsTrimmed", "x /SOURCE_FILE\t\v a.exe \f\r\n", "/SOURCE_FILE",
                 true, "a.exe"},
        LineCase{"NonAsciiBytesAreNotWhiteSpace", "x /SOURCE_FILE \xA0" "a\xA0", "/SOURCE_FILE",
                 true, "\xA0" "a\xA0"},
        LineCase{"AbsentSwitchLeavesValueUntouched", "x /SOURCE_FILE a", "/COMPRESS", false,
                 kUntouched},
        LineCase{"MixedCaseNameArgumentMatches", "x /Target_File a", "/target_file", true, "a"},
        LineCase{"DoubleByteCharacterHidesSwitch", "x \x81/COMPRESS", "/COMPRESS", false,
                 kUntouched, kGbk},
        LineCase{"SingleBytePageSeesSameSwitch", "x \x81/COMPRESS", "/COMPRESS", true, "",
                 kWindows},
        LineCase{"DoubleByteCharacterDoesNotEndValue", "x /SOURCE_FILE a\x81/b /C", "/SOURCE_FILE",
                 true, "a\x81/b", kGbk}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- POSIX syntax: the argument list ----

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* switchName;
    bool found;
    const char* value;
};

class ArgumentSwitchTest : public ::testing::TestWithParam<ArgumentCase> {};

// Same kUntouched check as for the command line, always under kPosix rules.
TEST_P(ArgumentSwitchTest, FindsSwitchAndValue) {
    const ArgumentCase& c = GetParam();
    std::string value = kUntouched;
    EXPECT_EQ(FindSwitchInArguments(c.arguments, c.switchName, value, kPosix), c.found);
    EXPECT_EQ(value, c.value);
}

// Holds "/compress" inside a path and slash-led paths with a blank. Values must come back whole,
// not cut at slashes, and text inside them must not count as a switch.
const std::vector<std::string> kPackArguments = {
    "/compress", "/source_file", "/home/Me/My Setup.sh", "/target_file", "/opt/compress/Pkg"};

// The cases expect a switch only at the start of an argument, in any letter case. /COMPRESS must
// be the whole argument: "/COMPRESSED" and "/Compression=high" are not it. /SOURCE_FILE and
// /TARGET_FILE take attached text, with a leading equals sign dropped, so "/TARGET_FILE=/x/y"
// gives "/x/y". With nothing attached, they take the next argument whole, even "/compress" or an
// empty string. That argument is then never read as a switch. The last argument gets "".
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentSwitchTest,
    ::testing::Values(
        ArgumentCase{"FollowedBySwitchIsEmpty", kPackArguments, "/COMPRESS", true, ""},
        ArgumentCase{"NextArgumentIsValueWithBlanksAndCase", kPackArguments, "/SOURCE_FILE", true,
                     "/home/Me/My Setup.sh"},
        ArgumentCase{"SlashPathIsNotCut", kPackArguments, "/TARGET_FILE", true,
                     "/opt/compress/Pkg"},
        ArgumentCase{"SwitchTextInsidePathDoesNotCount", {"/SOURCE_FILE", "/opt/compress/x"},
                     "/COMPRESS", false, kUntouched},
        ArgumentCase{"SwitchMustBeginArgument", {"x/COMPRESS"}, "/COMPRESS", false, kUntouched},
        ArgumentCase{"ValueAfterEqualsSign", {"/TARGET_FILE=/x/y"}, "/TARGET_FILE", true, "/x/y"},
        ArgumentCase{"EqualsSignWithNothingAfterIsEmpty", {"/Source_File="}, "/SOURCE_FILE", true, ""},
        ArgumentCase{"AttachedPath", {"/SOURCE_FILE/opt/build/setup.sh"}, "/SOURCE_FILE", true,
                     "/opt/build/setup.sh"},
        ArgumentCase{"AttachedValue", {"/target_filePkg"}, "/TARGET_FILE", true, "Pkg"},
        ArgumentCase{"LongerWordIsNoFlag", {"/COMPRESSED"}, "/COMPRESS", false, kUntouched},
        ArgumentCase{"InstallerOptionIsNoFlag", {"/quiet", "/Compression=high"}, "/COMPRESS", false,
                     kUntouched},
        ArgumentCase{"FlagInAnyLetterCase", {"/quiet", "/Compress"}, "/COMPRESS", true, ""},
        ArgumentCase{"LastArgumentIsEmpty", {"a", "/SOURCE_FILE"}, "/SOURCE_FILE", true, ""},
        ArgumentCase{"PathThatLooksLikeASwitchIsAValue", {"/SOURCE_FILE", "/logs/build/setup.sh"},
                     "/SOURCE_FILE", true, "/logs/build/setup.sh"},
        ArgumentCase{"SwitchNameAsValueIsAValue", {"/SOURCE_FILE", "/compress"}, "/SOURCE_FILE",
                     true, "/compress"},
        ArgumentCase{"ValueIsNeverASwitch", {"/SOURCE_FILE", "/compress"}, "/COMPRESS", false,
                     kUntouched},
        ArgumentCase{"ValueNamingAnotherValueSwitchIsSkipped",
                     {"/TARGET_FILE", "/SOURCE_FILE", "/SOURCE_FILE", "s"}, "/SOURCE_FILE", true, "s"},
        ArgumentCase{"QuotesStayInTheValue", {"/TARGET_FILE", "/x/keep\"me"}, "/TARGET_FILE", true,
                     "/x/keep\"me"},
        ArgumentCase{"UnknownSlashWordIsAValue", {"/SOURCE_FILE", "/X"}, "/SOURCE_FILE", true, "/X"},
        ArgumentCase{"EmptyNextArgumentIsEmptyValue", {"/SOURCE_FILE", "", "b"}, "/SOURCE_FILE",
                     true, ""},
        ArgumentCase{"FirstOccurrenceWins", {"/SOURCE_FILE", "a", "/SOURCE_FILE", "b"},
                     "/SOURCE_FILE", true, "a"},
        ArgumentCase{"NoArguments", {}, "/COMPRESS", false, kUntouched}),
    [](const auto& info) { return std::string(info.param.name); });

// The switch name is not on this test binary's command line, so the call must return false and
// keep kUntouched.
TEST(GetSwitchValue, AbsentSwitchLeavesValueUntouched) {
    std::string value = kUntouched;
    EXPECT_FALSE(GetSwitchValue("/NO_SUCH_TARVEX_SWITCH", value));
    EXPECT_EQ(value, kUntouched);
}

// The text must begin with this binary's own path, quoted or plain. Both sides are upper-cased
// under kWindows, so differences in letter case do not fail the check.
TEST(GetCommandLineText, BeginsWithOwnPath) {
    const std::string line = GetCommandLineText();
    const std::string path = GetModulePath();
    // An empty path would make both starts_with checks pass trivially.
    ASSERT_FALSE(path.empty());
    // The own path as the starter wrote it: quoted, or plain.
    const std::string quoted = "\"" + path + "\"";
    const std::string upperLine = platform::UpperCase(line, kWindows);
    EXPECT_TRUE(upperLine.starts_with(platform::UpperCase(quoted, kWindows)) ||
                upperLine.starts_with(platform::UpperCase(path, kWindows)))
        << line;
}

// ---- Windows command-line quoting ----

const std::vector<std::string> kTrickyArguments = {
    "plain",
    "",
    "a b",
    "  ",
    "\ttab",
    "line\nbreak",
    "a\"b",
    "\"",
    "\"\"",
    "\\",
    "a\\",
    "a\\\\",
    "a b\\",
    "a b\\\\",
    "a\\\"b",
    "a\\\\\"b",
    "\\\"",
    "C:\\Program Files\\",
    "/LOG=\"C:\\x y\\z.log\"",
    "\xC3\xA9t\xC3\xA9 d\xC3\xA9j\xC3\xA0",
    "\x81\\\" \xFE",
    "end\\\\\\",
};

// Each tricky argument is quoted after a quoted program name, and the line must split into exactly
// two pieces, the second equal to the input. The list covers empty text, blanks, tabs, a newline,
// inner quotes, and backslash runs before a quote or at the end.
TEST(CommandLineQuoting, EachArgumentSplitsBackUnchanged) {
    for (const std::string& argument : kTrickyArguments) {
        const std::string line = "\"prog\" " + platform::QuoteArgument(argument);
        const std::vector<std::string> split = platform::SplitCommandLine(line);
        ASSERT_EQ(split.size(), 2u) << line;
        EXPECT_EQ(split[1], argument) << line;
    }
}

// All arguments go into one line, so quoting of one cannot leak into its neighbour. The quoted
// program path, with blanks and high bytes, must come back as the first element.
TEST(CommandLineQuoting, WholeListSplitsBackUnchanged) {
    const std::string program = "/opt/My Tools/\xC3\xA9/TarvexSetup";
    std::string line = "\"" + program + "\"";
    for (const std::string& argument : kTrickyArguments) {
        line += ' ';
        line += platform::QuoteArgument(argument);
    }
    std::vector<std::string> expected = {program};
    expected.insert(expected.end(), kTrickyArguments.begin(), kTrickyArguments.end());
    EXPECT_EQ(platform::SplitCommandLine(line), expected);
}

// Arguments without blanks or quotes pass through, even with a trailing backslash. The empty
// argument becomes two quotes. In "a b\" the trailing backslash is doubled so it stays literal
// before the closing quote.
TEST(CommandLineQuoting, PlainArgumentsStayUnquoted) {
    EXPECT_EQ(platform::QuoteArgument("/X"), "/X");
    EXPECT_EQ(platform::QuoteArgument("C:\\a\\"), "C:\\a\\");
    EXPECT_EQ(platform::QuoteArgument("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(platform::QuoteArgument(""), "\"\"");
    EXPECT_EQ(platform::QuoteArgument("a b\\"), "\"a b\\\\\"");
}

struct SplitCase {
    const char* line;
    std::vector<std::string> arguments;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

// The cases expect the following. 2n backslashes before a quote give n backslashes, and the quote
// toggles quoting; 2n+1 give n backslashes and a literal quote. For example, a\\\"b becomes a\"b.
// Backslashes not before a quote stay. Runs of blanks and tabs separate, "" is an empty argument,
// and the first token keeps a backslash before its closing quote.
TEST_P(SplitCommandLineTest, SplitsLikeWindows) {
    EXPECT_EQ(platform::SplitCommandLine(GetParam().line), GetParam().arguments);
}

// The documented examples of the Windows argument rules.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(
        SplitCase{"p \"a b c\" d e", {"p", "a b c", "d", "e"}},
        SplitCase{"p \"ab\\\"c\" \"\\\\\" d", {"p", "ab\"c", "\\", "d"}},
        SplitCase{"p a\\\\\\b d\"e f\"g h", {"p", "a\\\\\\b", "de fg", "h"}},
        SplitCase{"p a\\\\\\\"b c d", {"p", "a\\\"b", "c", "d"}},
        SplitCase{"p a\\\\\\\\\"b c\" d e", {"p", "a\\\\b c", "d", "e"}},
        SplitCase{"\"C:\\Program Files\\a\\\" b", {"C:\\Program Files\\a\\", "b"}},
        SplitCase{"C:\\a\\b.exe  x\t\ty ", {"C:\\a\\b.exe", "x", "y"}},
        SplitCase{"p \"\" x", {"p", "", "x"}},
        SplitCase{"\"C:\\My App\\setup.exe\" ", {"C:\\My App\\setup.exe"}},
        SplitCase{"p", {"p"}}));

}  // namespace
