// What staging refuses and what it leaves: folders another user could change,
// links planted at the staged path, temporary copies of killed launchers, and
// partial installers.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "actions/setup_launcher.h"
#include "actions/stage_payload.h"
#include "actions_test_support.h"
#include "package_roads_support.h"
#include "error_text_printing.h"
#include "platform/fault_injection.h"
#include "platform/files.h"
#include "platform/folder_trust.h"
#include "platform/held_copy.h"
#include "platform/last_error.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

using actions::RunSetupAndWait;
using actions::StagedInstaller;
using actions::StagedInstallerIsTheOneWritten;
using actions::kTemporaryCopyPrefix;
using actions::kTemporaryCopySuffix;

namespace {

using tarvex_test::ActionTest;
using tarvex_test::FolderEntries;
using tarvex_test::OnPosix;
using tarvex_test::PackageBytes;
using tarvex_test::PatternBytes;
using tarvex_test::ReadAll;
using tarvex_test::WriteAll;
namespace fs = std::filesystem;

// A package in the scratch folder and the setup file path in the roaming
// folder of the throw-away home (both as the install road forms them).
class StagingSafetyTest : public ActionTest {
protected:
    void SetUp() override {
        ActionTest::SetUp();
        launcher_ = Put("pkg/TarvexSetup.exe", PackageBytes(PatternBytes(40000, 11), payload_, "setup.exe"));
        ASSERT_TRUE(platform::GetSpecialFolderPath(platform::SpecialFolder::RoamingAppData, roaming_));
        setupPath_ = roaming_ + platform::PathSeparator() + "Tarvex.exe";
    }

    // Windows keeps one local folder for all tests: what a test put there goes.
    void TearDown() override {
        for (const std::string& name : FolderEntries(localAppData_)) {
            std::error_code error;
            if (!localEntriesBefore_.contains(name)) fs::remove(InLocalAppData(name), error);
        }
    }

    bool Stage(ErrorText& errorText) { return tarvex_test::StageHeld(errorText, setupPath_, launcher_).has_value(); }

    const std::vector<char> payload_ = PatternBytes(70000, 12);
    std::string launcher_;
    std::string roaming_;
    std::string setupPath_;
};

// ---- Folders another user could change (POSIX) ----

struct FolderCase {
    const char* name;
    const char* folder;  // relative to the home folder; "" is the home itself
    unsigned mode;
    bool refused;
    // The folder's group: a shared one (nogroup), or the one it was made
    // with, root's private group when run as root (as CI runs).
    enum { Shared, PrivateOfRoot } group = Shared;
};

class UntrustedFolderTest : public StagingSafetyTest,
                            public ::testing::WithParamInterface<FolderCase> {};

TEST_P(UntrustedFolderTest, StagingIsRefusedNamingTheFolder) {
    if (!OnPosix()) GTEST_SKIP() << "POSIX folder modes";
    const FolderCase& c = GetParam();
    const fs::path folder = home_.Home() / c.folder;
    const fs::path loosened = std::string(c.folder).empty() ? home_.Home() : folder;
#if !defined(_WIN32)
    if (c.group == FolderCase::PrivateOfRoot && ::geteuid() != 0) GTEST_SKIP() << "root's own group";
    if (c.group == FolderCase::Shared && (c.mode & 020) != 0 &&
        ::chown(loosened.c_str(), static_cast<uid_t>(-1), 65534) != 0) {
        GTEST_SKIP() << "the folder's group cannot be made a shared one";
    }
#endif
    fs::permissions(loosened, static_cast<fs::perms>(c.mode));

    ErrorText errorText = "left from before";
    const bool staged = Stage(errorText);
    const std::uint32_t code = errorText.SystemCode().value_or(0);
    fs::permissions(loosened, fs::perms::owner_all);
    if (!c.refused) {
        EXPECT_TRUE(staged) << errorText;
        EXPECT_EQ(ReadAll(setupPath_), payload_);
        return;
    }
    EXPECT_FALSE(staged);
    EXPECT_EQ(errorText, "Open file [" + loosened.string() + "] failt [StagePayload]");
    EXPECT_EQ(code, static_cast<std::uint32_t>(EACCES));
    EXPECT_FALSE(fs::exists(fs::symlink_status(setupPath_)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UntrustedFolderTest,
    ::testing::Values(FolderCase{"RoamingWritableByOthers", ".local/share", 0777, true},
                      FolderCase{"RoamingWritableByGroup", ".local/share", 0770, true},
                      FolderCase{"RoamingWritableByItsOwnersPrivateGroup", ".local/share", 0775, false,
                                 FolderCase::PrivateOfRoot},
                      FolderCase{"RoamingParentWritableByOthers", ".local", 0757, true},
                      FolderCase{"HomeWritableByOthers", "", 0777, true},
                      FolderCase{"LocalWritableByOthers", ".cache", 0707, true},
                      FolderCase{"RoamingWithStickyBit", ".local/share", 01777, false},
                      FolderCase{"RoamingReadableByAll", ".local/share", 0755, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A roaming folder that is a link to a folder others may write counts as
// that folder.
TEST_F(StagingSafetyTest, LinkedRoamingFolderIsJudgedByItsTarget) {
    if (!OnPosix()) GTEST_SKIP() << "POSIX folder modes";
    const fs::path open = home_.Scratch().Path() / "open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::all);
    const fs::path roaming = home_.Home() / ".local" / "share";
    fs::remove_all(roaming);
    fs::create_directory_symlink(open, roaming);

    ErrorText errorText;
    EXPECT_FALSE(Stage(errorText));
    EXPECT_EQ(errorText, "Open file [" + open.string() + "] failt [StagePayload]");
    EXPECT_TRUE(FolderEntries(open.string()).empty());
}

// The `sudo -E` case: the launcher runs as root with the home of a user.
TEST_F(StagingSafetyTest, HomeOfAnotherUserIsRefused) {
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX owners";
#else
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the home to another user";
    ASSERT_EQ(::chown(home_.Home().c_str(), 65534, 65534), 0);
    ErrorText errorText;
    const bool staged = Stage(errorText);
    ASSERT_EQ(::chown(home_.Home().c_str(), 0, 0), 0);
    EXPECT_FALSE(staged);
    EXPECT_EQ(errorText, "Open file [" + home_.Home().string() + "] failt [StagePayload]");
    EXPECT_FALSE(fs::exists(setupPath_));
#endif
}

TEST(FolderTrust, FolderOfTheUserIsTrustedAndOffendingIsUntouched) {
    tarvex_test::TestHome home;
    std::string offending = "unchanged";
    EXPECT_TRUE(platform::IsTrustedFolder(home.Home().string(), offending));
    EXPECT_EQ(offending, "unchanged");
    if (!OnPosix()) return;
    const std::string missing = (home.Home() / "missing").string();
    EXPECT_FALSE(platform::IsTrustedFolder(missing, offending));
    EXPECT_EQ(offending, missing);
    EXPECT_EQ(platform::GetLastErrorCode(), static_cast<std::uint32_t>(ENOENT));
}

// ---- Links planted at the staged path (POSIX) ----

struct LinkCase {
    const char* name;
    bool targetExists;
};

class PlantedLinkTest : public StagingSafetyTest, public ::testing::WithParamInterface<LinkCase> {};

// The link is set aside like a file: the installer is written at the setup
// path itself and the link's target is neither created nor changed.
TEST_P(PlantedLinkTest, LinkIsReplacedAndItsTargetUntouched) {
    if (!OnPosix()) GTEST_SKIP() << "links need privileges on Windows";
    const std::string victim = home_.File("victim");
    const std::vector<char> victimBytes = PatternBytes(100, 13);
    if (GetParam().targetExists) WriteAll(victim, victimBytes);
    fs::create_symlink(victim, setupPath_);

    ErrorText errorText;
    EXPECT_TRUE(Stage(errorText)) << errorText;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(setupPath_)));
    EXPECT_EQ(ReadAll(setupPath_), payload_);
    EXPECT_EQ(fs::exists(victim), GetParam().targetExists);
    if (GetParam().targetExists) {
        EXPECT_EQ(ReadAll(victim), victimBytes);
    }
    EXPECT_EQ(FolderEntries(roaming_), std::set<std::string>{"Tarvex.exe"});
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedLinkTest,
                         ::testing::Values(LinkCase{"Dangling", false}, LinkCase{"ToAFile", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Temporary copies: held while their launcher lives, else cleaned ----

TEST_F(StagingSafetyTest, HeldCopyIsReadableAndOutlivesTheCleanUp) {
    const std::string copy = InLocalAppData("TarvexSetupTemp_1.temp");
    platform::FileHold hold;
    ASSERT_TRUE(platform::MakeHeldCopy(launcher_, copy, hold));
    EXPECT_TRUE(hold.IsHeld());
    // Left by killed launchers, or no copies of ours at all.
    WriteAll(InLocalAppData("TarvexSetupTemp_2.temp"), PatternBytes(10, 1));
    WriteAll(InLocalAppData("TarvexSetupTemp_-3.temp"), PatternBytes(10, 1));
    WriteAll(InLocalAppData("TarvexSetupTemp_4.tmp"), PatternBytes(10, 1));
    WriteAll(InLocalAppData("Other_5.temp"), PatternBytes(10, 1));

    platform::DeleteUnheldFiles(localAppData_, kTemporaryCopyPrefix, kTemporaryCopySuffix);
    ExpectLocalAppDataAsBefore({"TarvexSetupTemp_1.temp", "TarvexSetupTemp_4.tmp", "Other_5.temp"});
    // The hold keeps out no reader, the extraction's included.
    platform::File reader;
    EXPECT_TRUE(reader.Open(copy, platform::File::Mode::ReadExisting));
    reader.Close();
    EXPECT_EQ(ReadAll(copy), ReadAll(launcher_));

    hold.Release();
    platform::DeleteUnheldFiles(localAppData_, kTemporaryCopyPrefix, kTemporaryCopySuffix);
    ExpectLocalAppDataAsBefore({"TarvexSetupTemp_4.tmp", "Other_5.temp"});
}

TEST_F(StagingSafetyTest, HeldCopyNeverReplacesWhatStandsAtItsName) {
    const std::string taken = InLocalAppData("TarvexSetupTemp_7.temp");
    WriteAll(taken, PatternBytes(10, 2));
    platform::FileHold hold;
    EXPECT_FALSE(platform::MakeHeldCopy(launcher_, taken, hold));
    EXPECT_FALSE(hold.IsHeld());
    EXPECT_EQ(ReadAll(taken), PatternBytes(10, 2));
    if (!OnPosix()) return;
    const std::string victim = home_.File("victim");
    const std::string link = InLocalAppData("TarvexSetupTemp_8.temp");
    fs::create_symlink(victim, link);
    EXPECT_FALSE(platform::MakeHeldCopy(launcher_, link, hold));
    EXPECT_FALSE(fs::exists(victim));
}

// A run removes the copies that killed launchers left, and its own.
TEST_F(StagingSafetyTest, StagingCleansUpCopiesOfKilledLaunchers) {
    WriteAll(InLocalAppData("TarvexSetupTemp_12345.temp"), PatternBytes(5000, 3));
    ErrorText errorText;
    EXPECT_TRUE(Stage(errorText)) << errorText;
    ExpectLocalAppDataAsBefore();
}

// A refused extraction leaves no (empty) installer behind.
TEST_F(StagingSafetyTest, FailedExtractionDeletesItsOutput) {
    const std::vector<char> stub = PatternBytes(40000, 11);
    launcher_ = Put("pkg/Damaged.exe",
                    tarvex_test::Concat({stub, payload_,
                                         tarvex_test::RecordBytes("setup.exe", payload_.size() + 5000,
                                                                  stub.size())}));
    ErrorText errorText;
    EXPECT_FALSE(Stage(errorText));
    EXPECT_FALSE(fs::exists(setupPath_));
    ExpectLocalAppDataAsBefore();
}

// ---- The staged installer is the file that was written ----

// The gap between the extraction and the hold, played out: the staged file
// is changed before the hold is taken. Only the file written may start.
struct ChangeCase {
    const char* name;
    enum { None, Replaced, Rewritten, Appended } change;
};

class HeldFileCheckTest : public StagingSafetyTest,
                          public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(HeldFileCheckTest, OnlyTheFileWrittenPasses) {
    ErrorText errorText;
    std::optional<StagedInstaller> staged = tarvex_test::StageHeld(errorText, setupPath_, launcher_);
    ASSERT_TRUE(staged) << errorText;
    const std::string setupPath = staged->path;
    staged->hold.Release();  // the gap opened
    std::vector<char> changed = payload_;
    switch (GetParam().change) {
        case ChangeCase::None: break;
        case ChangeCase::Replaced: {
            // Same bytes, another file: moved over the staged path.
            const std::string other = home_.File("other.exe");
            WriteAll(other, payload_);
            fs::rename(other, setupPath);
            break;
        }
        case ChangeCase::Rewritten: changed[1000] ^= 1; WriteAll(setupPath, changed); break;
        case ChangeCase::Appended: changed.push_back('x'); WriteAll(setupPath, changed); break;
    }
    staged->hold = platform::HoldFileAgainstChanges(setupPath);
    ASSERT_TRUE(staged->hold.IsHeld());
    if (GetParam().change == ChangeCase::None) {
        EXPECT_TRUE(StagedInstallerIsTheOneWritten(*staged).ok());
        return;
    }
    platform::ClearFaults();
    std::uint32_t exitCode = 0;
    const platform::Status started = RunSetupAndWait(*staged, "/S", exitCode);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.failure().systemCode, std::optional<std::uint32_t>(platform::FileChangedErrorCode()));
    EXPECT_EQ(platform::CallsCounted(platform::FaultPoint::StartProcess), 0u) << "started";
    // Another file, or a file of another length, is refused unread.
    if (GetParam().change != ChangeCase::Rewritten) {
        EXPECT_EQ(platform::CallsCounted(platform::FaultPoint::ReadFile), 0u) << "read";
    }
    staged->hold.Release();
    EXPECT_EQ(ReadAll(setupPath), changed) << "the file must stay as found";
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldFileCheckTest,
                         ::testing::Values(ChangeCase{"Unchanged", ChangeCase::None},
                                           ChangeCase{"ReplacedByAnotherFile", ChangeCase::Replaced},
                                           ChangeCase{"Rewritten", ChangeCase::Rewritten},
                                           ChangeCase{"Appended", ChangeCase::Appended}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
