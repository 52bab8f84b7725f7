/*
 * Checks the byte-level text helpers (upper-casing, substring search and path splitting) under the
 * rule sets of text_rules_cases.h. Under kGbk, a byte from 0x81 to 0xFE joins the next byte into
 * one character, so that trail byte is not upper-cased, matched or taken as a separator. Under
 * kPosix only the slash separates, and no drive is split off.
 */
#include "platform/text_rules.h"

#include <gtest/gtest.h>

#include "text_rules_cases.h"

namespace {

using platform::TextRules;

using tarvex_test::kGbk;
using tarvex_test::kPosix;
using tarvex_test::kWindows;

TEST(UpperCase, ChangesOnlyAsciiLettersAndKeepsLength) {
    EXPECT_EQ(platform::UpperCase("/compress d:\\Out\xC3\xA9z", kWindows), "/COMPRESS D:\\OUT\xC3\xA9Z");
}

TEST(UpperCase, StepsOverDoubleByteCharacters) {
    // 0x81 'a' is one double-byte character: its trail byte is not a letter.
    EXPECT_EQ(platform::UpperCase("\x81" "ab", kGbk), "\x81" "aB");
}

TEST(FindText, IgnoresMatchesInsideDoubleByteCharacters) {
    // Under kGbk the backslash after 0x81 is a trail byte, so the first match is at index 3. Under
    // kWindows the same backslash is found at index 1.
    EXPECT_EQ(platform::FindText("\x81\\x\\", "\\", kGbk), 3u);
    EXPECT_EQ(platform::FindText("\x81\\x\\", "\\", kWindows), 1u);
}

struct SplitCase {
    const char* path;
    TextRules rules;
    const char* drive;
    const char* directory;
    const char* baseName;
    const char* extension;
};

class SplitPathTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathTest, SplitsLikeSplitpath) {
    const SplitCase& c = GetParam();
    const platform::PathParts parts = platform::SplitPath(c.path, c.rules);
    EXPECT_EQ(parts.drive, c.drive);
    EXPECT_EQ(parts.directory, c.directory);
    EXPECT_EQ(parts.baseName, c.baseName);
    EXPECT_EQ(parts.extension, c.extension);
}

// A UNC path has no drive, and server and share land in the directory. In "D:\<0x81>\" under kGbk,
// the final backslash is a trail byte, so it stays in the base name.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitPathTest,
    ::testing::Values(
        SplitCase{"D:\\build\\setup.exe", kWindows, "D:", "\\build\\", "setup", ".exe"},
        SplitCase{"D:\\build\\README", kWindows, "D:", "\\build\\", "README", ""},
        SplitCase{"setup.x64.exe", kWindows, "", "", "setup.x64", ".exe"},
        SplitCase{"C:/a.b/c", kWindows, "C:", "/a.b/", "c", ""},
        SplitCase{"\\\\server\\share\\x.msi", kWindows, "", "\\\\server\\share\\", "x", ".msi"},
        SplitCase{"D:\\\x81\\dir\\a.exe", kGbk, "D:", "\\\x81\\dir\\", "a", ".exe"},
        SplitCase{"D:\\\x81\\", kGbk, "D:", "\\", "\x81\\", ""},
        SplitCase{"/home/me/C:x.tar.gz", kPosix, "", "/home/me/", "C:x.tar", ".gz"},
        SplitCase{"/home/a\\b", kPosix, "", "/home/", "a\\b", ""}));

}  // namespace
