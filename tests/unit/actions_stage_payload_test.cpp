// Payload staging: the way cleared at the setup file path, the temporary
// launcher copy, the reader's result and message.
#include "error_text_printing.h"
#include "actions/stage_payload.h"

#include <gtest/gtest.h>

#include "text_rules_cases.h"

#include <string>

#include "actions_test_support.h"
#include "package_roads_support.h"
#include "platform/clock.h"
#include "platform/files.h"

using actions::FormatSetAsideName;
using actions::FormatTemporaryCopyName;
using actions::FormatUniqueSetupName;
using actions::StagedInstaller;

namespace {

using tarvex_test::ActionTest;
using tarvex_test::FolderEntries;
using tarvex_test::PackageBytes;
using tarvex_test::PatternBytes;
using tarvex_test::ReadAll;
namespace fs = std::filesystem;

// Text rules with no lead bytes, one for each path style. The unique-name cases pair these with
// kGbk, so separator handling and lead-byte handling are exercised apart.
const platform::TextRules kWindows{platform::NoLeadBytes, platform::PathStyle::Windows};
const platform::TextRules kPosix{platform::NoLeadBytes, platform::PathStyle::Posix};
using tarvex_test::kGbk;

TEST(StageNames, SetAsideNameCarriesTimeAndTicksAfterExtension) {
    // Hour 9, minute 30 and second 15 print as the two-digit fields "09", "30" and "15". The ticks
    // 1234567 follow, and all of it is appended after the whole name, extension included.
    EXPECT_EQ(FormatSetAsideName("C:\\R\\Tarvex.exe", 9, 30, 15, 1234567),
              "C:\\R\\Tarvex.exe0930151234567");
    // Negative time fields are not padded: each prints as "-1", giving "-1-1-1" before the ticks
    // 42.
    EXPECT_EQ(FormatSetAsideName("/r/Tarvex.exe", -1, -1, -1, 42), "/r/Tarvex.exe-1-1-142");
    // After about 24.8 days of uptime the tick count prints with a minus sign.
    EXPECT_EQ(FormatSetAsideName("x", 0, 0, 0, 0x80000000u), "x000000-2147483648");
}

TEST(StageNames, TemporaryCopyName) {
    // The name joins the folder, the given separator, the fixed prefix "TarvexSetupTemp_", the
    // ticks and ".temp".
    EXPECT_EQ(FormatTemporaryCopyName("C:\\Local", "\\", 77), "C:\\Local\\TarvexSetupTemp_77.temp");
    // 0xFFFFFFFF ticks print as the signed -1, as in the set-aside name.
    EXPECT_EQ(FormatTemporaryCopyName("/c", "/", 0xFFFFFFFFu), "/c/TarvexSetupTemp_-1.temp");
}

// One row of the unique-name table; `name` becomes the test's suffix through the generator lambda
// below.
struct UniqueCase {
    const char* name;
    std::string setupPath;
    platform::TextRules rules;
    std::string expected;
};

class UniqueSetupNameTest : public ::testing::TestWithParam<UniqueCase> {};

// Every case uses the ticks 1234567, so the expected names differ only in where those digits land.
TEST_P(UniqueSetupNameTest, PutsTicksBeforeExtension) {
    EXPECT_EQ(FormatUniqueSetupName(GetParam().setupPath, 1234567, GetParam().rules),
              GetParam().expected);
}

// A backslash, 60 'd' and a backslash make 62 characters, 64 with "C:". The "Beyond" case adds
// "d\\" to pass that length.
const std::string kDir62 = "\\" + std::string(60, 'd') + "\\";  // 62 characters
// A dot and 62 'e' make 63 characters; the long-extension case adds one more 'e'.
const std::string kExt63 = "." + std::string(62, 'e');

// The ticks go just before the last extension, or at the end when there is none, however long the
// folder, extension or base name. With kGbk, the backslash after 0x81 still leaves "x.exe" as the
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, UniqueSetupNameTest,
    ::testing::Values(
        UniqueCase{"WindowsPath", "C:\\R\\Tarvex.exe", kWindows, "C:\\R\\Tarvex1234567.exe"},
        UniqueCase{"PosixPath", "/home/me/.local/share/Tarvex.exe", kPosix,
                   "/home/me/.local/share/Tarvex1234567.exe"},
        UniqueCase{"NoExtension", "/r/Tarvex", kPosix, "/r/Tarvex1234567"},
        UniqueCase{"DirectoryFillsItsRoom", "C:" + kDir62 + "x.exe", kWindows,
                   "C:" + kDir62 + "x1234567.exe"},
        // A deep folder still gets its unique name: keeping the blocked
        // path would refuse the run whenever another launcher holds it.
        UniqueCase{"DirectoryBeyondAFixedBufferStillGetsTicks", "C:" + kDir62 + "d\\x.exe", kWindows,
                   "C:" + kDir62 + "d\\x1234567.exe"},
        UniqueCase{"ExtensionFillsItsRoom", "/r/x" + kExt63, kPosix, "/r/x1234567" + kExt63},
        UniqueCase{"LongExtensionStillGetsTicks", "/r/x" + kExt63 + "e", kPosix,
                   "/r/x1234567" + kExt63 + "e"},
        UniqueCase{"LongBaseNameStillGetsTicks", "/r/" + std::string(1024, 'b') + ".exe",
                   kPosix, "/r/" + std::string(1024, 'b') + "1234567.exe"},
        UniqueCase{"DoubleByteCharacterStaysInBaseName", "C:\\R\\\x81\\x.exe", kGbk,
                   "C:\\R\\\x81\\x1234567.exe"}),
    [](const auto& info) { return std::string(info.param.name); });

class StagePayloadTest : public ActionTest {
protected:
    void SetUp() override {
        ActionTest::SetUp();
        // A 50000-byte stub (pattern 5) carries the 90000-byte payload (pattern 6) under
        // "setup.exe". The different patterns let ReadAll tell payload bytes from stub bytes.
        launcher_ = Put("pkg/TarvexSetup.exe", PackageBytes(PatternBytes(50000, 5), payload_, "setup.exe"));
        setupFolder_ = home_.Scratch().Path() / "roaming";
        fs::create_directories(setupFolder_);
        setupPath_ = (setupFolder_ / "Tarvex.exe").string();
    }

    // Initialized at construction, so it is ready when SetUp packs it.
    const std::vector<char> payload_ = PatternBytes(90000, 6);
    std::string launcher_;
    fs::path setupFolder_;
    std::string setupPath_;
};

TEST_F(StagePayloadTest, ExtractsPayloadAndRemovesTemporaryCopy) {
    // Seeded with a stale message to show that success clears it to empty.
    ErrorText errorText = "left from before";
    const std::optional<StagedInstaller> staged = tarvex_test::StageHeld(errorText, setupPath_, launcher_);
    ASSERT_TRUE(staged) << errorText;
    EXPECT_EQ(errorText, "");
    const std::string& setupPath = staged->path;
    EXPECT_EQ(setupPath, setupPath_);
    // The staged installer still holds its file after StageHeld returns.
    EXPECT_TRUE(staged->hold.IsHeld());
    EXPECT_EQ(staged->written.size, payload_.size());
    EXPECT_EQ(ReadAll(setupPath), payload_);
    // On POSIX the written setup file must be readable, writable and executable by its owner.
    if (tarvex_test::OnPosix()) {
        const fs::perms mode = fs::status(setupPath).permissions();
        EXPECT_EQ(mode & fs::perms::owner_all, fs::perms::owner_all);
    }
    // Any temporary launcher copy made in local application data must be gone after staging.
    ExpectLocalAppDataAsBefore();
}

TEST_F(StagePayloadTest, EarlierInstallerIsReplacedWithoutSetAsideCopy) {
    // A 1000-byte earlier installer (pattern 7) must be overwritten whole. Afterwards only
    // "Tarvex.exe" is left in the folder, with no time-stamped set-aside copy.
    tarvex_test::WriteAll(setupPath_, PatternBytes(1000, 7));
    ErrorText errorText;
    const std::optional<StagedInstaller> staged = tarvex_test::StageHeld(errorText, setupPath_, launcher_);
    ASSERT_TRUE(staged) << errorText;
    EXPECT_EQ(staged->path, setupPath_);
    EXPECT_EQ(ReadAll(setupPath_), payload_);
    EXPECT_EQ(FolderEntries(setupFolder_.string()), std::set<std::string>{"Tarvex.exe"});
    ExpectLocalAppDataAsBefore();
}

// The message is matched by its start and end only; its middle is not checked.
struct BadLauncherCase {
    const char* name;
    std::size_t size;
    const char* messageStart;
    const char* messageEnd;
};

class StageBadLauncherTest : public StagePayloadTest,
                             public ::testing::WithParamInterface<BadLauncherCase> {};

// A launcher that carries no payload: false, the reader's message
// replaces the error text, and the temporary copy is gone all the same.
TEST_P(StageBadLauncherTest, FailsWithReadersMessage) {
    const BadLauncherCase& c = GetParam();
    // Pattern bytes with no package record appended.
    const std::string launcher = Put("bare/TarvexSetup.exe", PatternBytes(c.size, 8));
    ErrorText errorText = "left from before";
    EXPECT_FALSE(tarvex_test::StageHeld(errorText, setupPath_, launcher));
    EXPECT_TRUE(errorText.Message().starts_with(c.messageStart)) << errorText;
    EXPECT_TRUE(errorText.Message().ends_with(c.messageEnd)) << errorText;
    EXPECT_FALSE(fs::exists(setupPath_)) << "no setup file for a package without a payload";
    ExpectLocalAppDataAsBefore();
}

// 40000 bytes are long enough to read a record and find none. 100 bytes fail earlier, with a
// different message.
INSTANTIATE_TEST_SUITE_P(
    Cases, StageBadLauncherTest,
    ::testing::Values(BadLauncherCase{"NoRecord", 40000, "The file is invalid [",
                                      "CPackageFile::UnPackageFile]"},
                      BadLauncherCase{"ShorterThanRecord", 100, "The file[",
                                      "] is invalid1 CPackageFile::GetFilePro"}),
    [](const auto& info) { return std::string(info.param.name); });

// With HOME and XDG_CACHE_HOME unset, staging must still succeed and the staged file must hold the
// payload.
TEST_F(StagePayloadTest, NoLocalAppDataOnPosixReadsLauncherItself) {
    if (!tarvex_test::OnPosix()) GTEST_SKIP() << "the shell's folders do not follow HOME";
    home_.Set("HOME", std::nullopt);
    home_.Set("XDG_CACHE_HOME", std::nullopt);
    ErrorText errorText;
    const std::optional<StagedInstaller> staged = tarvex_test::StageHeld(errorText, setupPath_, launcher_);
    ASSERT_TRUE(staged) << errorText;
    EXPECT_EQ(ReadAll(staged->path), payload_);
}

// A setup path that can be neither moved aside nor deleted (here a folder
// whose set-aside name would be too long for the file system) gives way to
// the unique name, and the staged installer names it.
TEST_F(StagePayloadTest, BlockedSetupPathFallsBackToUniqueName) {
    if (!tarvex_test::OnPosix()) GTEST_SKIP() << "needs POSIX name limits";
    // A short relative folder keeps the directory part within its room.
    const fs::path folder = fs::relative(setupFolder_, fs::current_path());
    // The ticks print as a signed 32-bit number, so their digits are counted the same way.
    const std::size_t tickDigits = std::to_string(static_cast<std::int32_t>(platform::TickCount())).size();
    // With 7 tick digits this is 243 'T' plus ".exe", 247 characters. The set-aside name adds 6
    // time digits and 7 ticks, giving 260, past POSIX's usual 255-byte name limit. The unique
    // name, 243 + 7 + 4 = 254, still fits.
    const std::string name = std::string(254 - tickDigits - 4, 'T') + ".exe";
    const std::string blocked = (folder / name).string();
    // A folder holding an entry cannot be deleted like a plain file, so the setup path cannot be
    // cleared.
    fs::create_directories(fs::path(blocked) / "inside");

    ErrorText errorText;
    const std::optional<StagedInstaller> staged = tarvex_test::StageHeld(errorText, blocked, launcher_);
    ASSERT_TRUE(staged) << errorText;
    const std::string& setupPath = staged->path;
    ASSERT_NE(setupPath, blocked);
    // rfind(..., 0) == 0 is a prefix test: the result starts with the folder and the base name
    // without ".exe".
    EXPECT_EQ(setupPath.rfind((folder / std::string(name.size() - 4, 'T')).string(), 0), 0u);
    EXPECT_TRUE(setupPath.ends_with(".exe"));
    EXPECT_EQ(ReadAll(setupPath), payload_);
    // The blocked folder is left where it was.
    EXPECT_TRUE(fs::is_directory(blocked));
}

}  // namespace
