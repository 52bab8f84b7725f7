// The pack action: working copies in the local application-data folder, the
// package writer's result and message, and nothing left behind.
#include "error_text_printing.h"
#include "actions/pack_action.h"
#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "text_rules_cases.h"

#include <string>

#include "actions_test_support.h"
#include "platform/files.h"
#include "platform/temporary_file.h"

using actions::FileNameOf;
using actions::PackPayload;

namespace fs = std::filesystem;

namespace {

using tarvex_test::ActionTest;
using tarvex_test::PackageBytes;
using tarvex_test::PatternBytes;
using tarvex_test::ReadAll;

const platform::TextRules kWindows{platform::NoLeadBytes, platform::PathStyle::Windows};
using tarvex_test::kGbk;

TEST(PackNames, DoubleByteTrailBackslashIsNoSeparator) {
    EXPECT_EQ(FileNameOf("D:\\in\\\x81\\x.exe", kGbk), "\x81\\x.exe");
    EXPECT_EQ(FileNameOf("D:\\in\\\x81\\x.exe", kWindows), "x.exe");
}

class PackActionTest : public ActionTest {
protected:
    const std::vector<char> stub_ = PatternBytes(70000, 1);
    const std::vector<char> payload_ = PatternBytes(130000, 2);
};

TEST_F(PackActionTest, BuildsPackageAndLeavesNoWorkingCopies) {
    const std::string launcher = Put("bin/TarvexSetup.exe", stub_);
    const std::string source = Put("in/setup.exe", payload_);
    const std::string target = Put("out/pkg.exe", PatternBytes(10, 3));  // replaced

    ErrorText errorText = "left from before";
    EXPECT_TRUE(PackPayload(errorText, source, target, launcher));
    EXPECT_EQ(errorText, "");
    EXPECT_EQ(ReadAll(target), PackageBytes(stub_, payload_, "setup.exe"));
    EXPECT_EQ(ReadAll(launcher), stub_);
    EXPECT_EQ(ReadAll(source), payload_);
    ExpectLocalAppDataAsBefore();
}

// Where the launcher, the source and the target lie, and the names they
// share with the working copies in the local application-data folder.
struct PlacesCase {
    const char* name;
    const char* launcher;       // under the home
    const char* source;         // under the home, or (sourceInLocalAppData) a name in that folder
    bool sourceInLocalAppData;
    const char* target;         // likewise
    bool targetInLocalAppData;
    const char* payloadName;    // what the package's record calls the payload
};

class PackActionPlacesTest : public PackActionTest, public ::testing::WithParamInterface<PlacesCase> {};

// The package is built from the source's bytes, the source is kept, and the
// local application-data folder holds nothing new but the files placed there.
TEST_P(PackActionPlacesTest, BuildsThePackageAndKeepsTheSource) {
    const PlacesCase& c = GetParam();
    const std::string launcher = Put(c.launcher, stub_);
    const std::string source = c.sourceInLocalAppData ? InLocalAppData(c.source) : Put(c.source, payload_);
    if (c.sourceInLocalAppData) tarvex_test::WriteAll(source, payload_);
    const std::string target = c.targetInLocalAppData ? InLocalAppData(c.target) : home_.File(c.target);
    std::set<std::string> placed;
    if (c.sourceInLocalAppData) placed.insert(c.source);
    if (c.targetInLocalAppData) placed.insert(c.target);

    ErrorText errorText;
    EXPECT_TRUE(PackPayload(errorText, source, target, launcher)) << errorText;
    EXPECT_EQ(ReadAll(target), PackageBytes(stub_, payload_, c.payloadName));
    EXPECT_EQ(ReadAll(source), payload_);
    ExpectLocalAppDataAsBefore(placed);
    if (c.sourceInLocalAppData) platform::DeleteFilePath(source);
    if (c.targetInLocalAppData) platform::DeleteFilePath(target);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackActionPlacesTest,
    ::testing::Values(
        PlacesCase{"SameFileNameCarriesLauncherThenPayload", "a/setup.exe", "b/setup.exe", false, "pkg.exe", false,
                   "setup.exe"},
        PlacesCase{"SourceInsideLocalAppDataIsReadInPlaceAndKept", "bin/TarvexSetup.exe", "tarvex-unit-setup.exe",
                   true, "pkg.exe", false, "tarvex-unit-setup.exe"},
        // The launcher's working copy would carry the source's own path: the
        // source must not be overwritten by the launcher.
        PlacesCase{"SourceUnderLaunchersNameInLocalAppDataIsKept", "bin/tarvex-unit-launcher.exe",
                   "tarvex-unit-launcher.exe", true, "pkg.exe", false, "tarvex-unit-launcher.exe"},
        // The payload's working copy would be the target itself, which the
        // writer deletes first: the source is read in place instead.
        PlacesCase{"TargetUnderSourcesNameInLocalAppDataIsBuilt", "bin/TarvexSetup.exe", "in/tarvex-unit-pkg.exe",
                   false, "tarvex-unit-pkg.exe", true, "tarvex-unit-pkg.exe"}),
    [](const auto& info) { return std::string(info.param.name); });

// A target that is one of the inputs, under any name, is refused before
// anything is touched: the installer is never lost or packed into itself.
TEST_F(PackActionTest, TargetThatIsTheLauncherIsRefusedAndOneThatIsTheSourceTakesItsPlace) {
    const std::string launcher = Put("bin/TarvexSetup.exe", stub_);
    const std::string source = Put("in/setup.exe", payload_);
    std::error_code error;
    fs::create_hard_link(source, home_.File("hard-link-to-setup.exe"), error);
    const bool haveHardLink = !error;
    fs::create_symlink(source, home_.File("link-to-setup.exe"), error);
    const bool haveSymlink = !error;
    fs::create_symlink(launcher, home_.File("link-to-launcher.exe"), error);

    struct Case {
        const char* what;
        std::string target;
        bool applies;
        bool launcher;  // refused; a source's name takes the package
    };
    const std::string sep = platform::PathSeparator();
    const Case cases[] = {
        {"the source itself", source, true, false},
        {"the source by a detour", home_.File("in") + sep + ".." + sep + "in" + sep + "setup.exe", true, false},
        {"a hard link to the source", home_.File("hard-link-to-setup.exe"), haveHardLink, false},
        {"a link to the source", home_.File("link-to-setup.exe"), haveSymlink, false},
        {"the launcher", launcher, true, true},
        {"a link to the launcher", home_.File("link-to-launcher.exe"), haveSymlink, true},
    };
    for (const Case& c : cases) {
        if (!c.applies) continue;
        SCOPED_TRACE(c.what);
        ErrorText errorText;
        if (c.launcher) {
            EXPECT_FALSE(PackPayload(errorText, source, c.target, launcher));
            EXPECT_EQ(errorText, "Open file [" + c.target + "] failt [CPackageFile::WriteFileData]");
            EXPECT_EQ(errorText.SystemCode(), platform::AlreadyExistsErrorCode()) << "the report names no cause";
            EXPECT_EQ(ReadAll(source), payload_);
        } else {
            // The source's bytes are read before the package takes its name.
            ASSERT_TRUE(PackPayload(errorText, source, c.target, launcher)) << errorText;
            const std::vector<char> package = ReadAll(c.target);
            ASSERT_EQ(package.size(), stub_.size() + payload_.size() + 608);
            EXPECT_TRUE(std::equal(payload_.begin(), payload_.end(), package.begin() + stub_.size()));
            if (ReadAll(source) != payload_) tarvex_test::WriteAll(source, payload_);
        }
        EXPECT_EQ(ReadAll(launcher), stub_);
        EXPECT_TRUE(fs::exists(fs::symlink_status(c.target)));
    }
    ExpectLocalAppDataAsBefore();
}

// The user's own files in the local application-data folder that carry the
// inputs' names are neither written nor deleted: working copies are new
// files of the run's own.
TEST_F(PackActionTest, FilesUnderTheInputsNamesInLocalAppDataAreLeftAlone) {
    const std::string launcher = Put("bin/TarvexSetup.exe", stub_);
    const std::string source = Put("in/setup.exe", payload_);
    const std::string target = home_.File("pkg.exe");
    const std::vector<char> mine = PatternBytes(321, 9);
    for (const char* name : {"TarvexSetup.exe", "setup.exe"}) tarvex_test::WriteAll(InLocalAppData(name), mine);

    ErrorText errorText;
    EXPECT_TRUE(PackPayload(errorText, source, target, launcher)) << errorText;
    EXPECT_EQ(ReadAll(target), PackageBytes(stub_, payload_, "setup.exe"));
    for (const char* name : {"TarvexSetup.exe", "setup.exe"}) {
        EXPECT_EQ(ReadAll(InLocalAppData(name)), mine) << name;
    }
    ExpectLocalAppDataAsBefore({"TarvexSetup.exe", "setup.exe"});
}

// The working copies a killed pack left (closed, unheld, under the names
// working copies get) are swept by the next pack, whatever it packs; a live
// pack's copy and the user's files of like names stay.
TEST_F(PackActionTest, NextPackSweepsEveryKilledPacksWorkingCopies) {
    const std::string launcher = Put("bin/TarvexSetup.exe", stub_);
    const std::string source = Put("in/setup.exe", payload_);
    const std::string target = home_.File("pkg.exe");
    const std::vector<char> bytes = PatternBytes(321, 9);
    const char* const left[] = {"other installer.~1f-2-0badc0de.msi", "OtherLauncher.~3-1-00000001.exe",
                                "noextension.~a-b-12345678", "tarvex-.~4d2-1-deadbeef.tmp"};
    const char* const mine[] = {"notes.~1-2-3.txt", "archive.~1-2-12345678.tar.gz", "setup.exe.~1-2-1234567z"};
    for (const char* name : left) tarvex_test::WriteAll(InLocalAppData(name), bytes);
    for (const char* name : mine) tarvex_test::WriteAll(InLocalAppData(name), bytes);
    platform::TemporaryFile live;
    ASSERT_TRUE(live.Create(InLocalAppData("Another Product"), ".exe"));

    ErrorText errorText;
    EXPECT_TRUE(PackPayload(errorText, source, target, launcher)) << errorText;
    for (const char* name : left) EXPECT_FALSE(fs::exists(InLocalAppData(name))) << name << " was left";
    for (const char* name : mine) EXPECT_EQ(ReadAll(InLocalAppData(name)), bytes) << name;
    EXPECT_TRUE(fs::exists(live.Path())) << "a live pack's working copy was deleted";
}

// A failed pack leaves an existing package exactly as it was.
TEST_F(PackActionTest, FailedPackKeepsTheOldPackage) {
    const std::string launcher = Put("bin/TarvexSetup.exe", stub_);
    const std::vector<char> old = PatternBytes(5555, 7);
    const std::string target = Put("out/pkg.exe", old);
    const std::string typo = home_.File("in/setpu.exe");

    ErrorText errorText;
    EXPECT_FALSE(PackPayload(errorText, typo, target, launcher));
    EXPECT_EQ(errorText, "Open file [" + typo + "] failt [CPackageFile::WriteFileData]");
    EXPECT_EQ(ReadAll(target), old);
    EXPECT_EQ(tarvex_test::FolderEntries(home_.File("out")), std::set<std::string>{"pkg.exe"});
    ExpectLocalAppDataAsBefore();
}

TEST_F(PackActionTest, MissingSourceReportsWritersMessage) {
    const std::string launcher = Put("bin/TarvexSetup.exe", stub_);
    const std::string source = home_.File("no-such-setup.exe");
    const std::string target = home_.File("pkg.exe");

    ErrorText errorText = "left from before";
    EXPECT_FALSE(PackPayload(errorText, source, target, launcher));
    EXPECT_EQ(errorText, "Open file [" + source + "] failt [CPackageFile::WriteFileData]");
    EXPECT_EQ(ReadAll(launcher), stub_);
    ExpectLocalAppDataAsBefore();
}

TEST_F(PackActionTest, EmptyTargetReportsWritersMessage) {
    const std::string launcher = Put("bin/TarvexSetup.exe", stub_);
    const std::string source = Put("in/setup.exe", payload_);

    ErrorText errorText;
    EXPECT_FALSE(PackPayload(errorText, source, "", launcher));
    EXPECT_EQ(errorText, "Open file [] failt [CPackageFile::WriteFileData]");
    EXPECT_EQ(ReadAll(source), payload_);
    ExpectLocalAppDataAsBefore();
}

// Without a local application-data folder the inputs are read in place; no
// copy lands at the root of the file system.
TEST_F(PackActionTest, NoLocalAppDataOnPosixReadsInputsInPlace) {
    if (!tarvex_test::OnPosix()) GTEST_SKIP() << "the shell's folders do not follow HOME";
    const std::string name = "tarvex-unit-root-probe-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".exe";
    const std::string launcher = Put("bin/" + name, stub_);
    const std::string source = Put("in/setup.exe", payload_);
    const std::string target = home_.File("pkg.exe");
    home_.Set("HOME", std::nullopt);
    home_.Set("XDG_CACHE_HOME", std::nullopt);

    ErrorText errorText;
    EXPECT_TRUE(PackPayload(errorText, source, target, launcher));
    EXPECT_EQ(ReadAll(target), PackageBytes(stub_, payload_, "setup.exe"));
    EXPECT_FALSE(platform::PathExists("/" + name));
    EXPECT_FALSE(platform::PathExists("/setup.exe"));
}

}  // namespace
