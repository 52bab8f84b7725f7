// Failures caused through the fault-injection seam: the lock calls of both
// roads (as on file systems with few locks), and steps of the install road
// failing, with the result, the report's cause and the files left checked.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "actions/app_action.h"
#include "actions/pack_action.h"
#include "actions/setup_launcher.h"
#include "actions/stage_payload.h"
#include "actions_test_support.h"
#include "error_text_printing.h"
#include "platform/fault_injection.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/last_error.h"

using actions::CAppAction;
using actions::LaunchRequest;
using actions::PackPayload;
using actions::RunSetupAndWait;
using actions::StagePayload;
using actions::StagedInstaller;

namespace {

using platform::FaultPoint;
using tarvex_test::ActionTest;
using tarvex_test::OnPosix;
using tarvex_test::PackageBytes;
using tarvex_test::PatternBytes;
using tarvex_test::ReadAll;
namespace fs = std::filesystem;

// Forgets planned faults before and after each test, whatever it did.
class FaultTest : public ActionTest {
protected:
    void SetUp() override {
        platform::ClearFaults();
        ActionTest::SetUp();
        launcher_ = Put("pkg/TarvexSetup.exe", PackageBytes(stub_, payload_, "setup.exe"));
        // Held from the start, before any fault is planned, as the launcher
        // holds its own file.
        ASSERT_TRUE(image_.Open(launcher_, platform::File::Mode::ReadShared));
        platform::ClearFaults();
        const fs::path roaming = home_.Scratch().Path() / "roaming";
        fs::create_directories(roaming);
        setupPath_ = (roaming / "Tarvex.exe").string();
    }
    void TearDown() override { platform::ClearFaults(); }

    // Stages with the faults planned; `code` is the cause the report names
    // (0 when it names none).
    std::optional<StagedInstaller> Stage(ErrorText& errorText, std::uint32_t& code) {
        std::optional<StagedInstaller> staged = StagePayload(errorText, setupPath_, launcher_, image_);
        code = errorText.SystemCode().value_or(0);
        platform::ClearFaults();
        return staged;
    }

    const std::vector<char> stub_ = PatternBytes(30000, 21);
    const std::vector<char> payload_ = PatternBytes(60000, 22);
    std::string launcher_;
    platform::File image_;
    std::string setupPath_;
};

// ---- Locks (POSIX flock; Windows locks by the share mode of the open) ----

struct LockCase {
    const char* name;
    int error;
    bool goesOn;  // the file system has no locks: the road goes on unlocked
};

class LockFaultTest : public FaultTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockFaultTest, InstallRoad) {
    if (!OnPosix()) GTEST_SKIP() << "no lock calls on Windows";
    const LockCase& c = GetParam();
    platform::InjectFault(FaultPoint::LockFile, 1, static_cast<std::uint32_t>(c.error), true);
    ErrorText errorText;
    std::uint32_t code = 0;
    const std::optional<StagedInstaller> staged = Stage(errorText, code);
    if (c.goesOn) {
        ASSERT_TRUE(staged) << errorText;
        EXPECT_TRUE(staged->hold.IsHeld());
        EXPECT_EQ(ReadAll(setupPath_), payload_);
    } else {
        EXPECT_FALSE(staged);
        EXPECT_EQ(code, static_cast<std::uint32_t>(c.error));
        EXPECT_TRUE(errorText.Message().starts_with("Open file [")) << errorText;
        EXPECT_FALSE(fs::exists(setupPath_));
    }
    ExpectLocalAppDataAsBefore();
}

TEST_P(LockFaultTest, PackRoad) {
    if (!OnPosix()) GTEST_SKIP() << "no lock calls on Windows";
    const LockCase& c = GetParam();
    const std::string stub = Put("tools/TarvexSetup", stub_);
    const std::string source = Put("build/setup.bin", payload_);
    const std::string target = home_.File("Product Setup");
    platform::InjectFault(FaultPoint::LockFile, 1, static_cast<std::uint32_t>(c.error), true);
    ErrorText errorText;
    const bool packed = PackPayload(errorText, source, target, stub, PackageOptions{});
    const std::uint32_t code = errorText.SystemCode().value_or(0);
    platform::ClearFaults();
    if (c.goesOn) {
        EXPECT_TRUE(packed) << errorText;
        EXPECT_EQ(ReadAll(target), PackageBytes(stub_, payload_, "setup.bin"));
    } else {
        EXPECT_FALSE(packed);
        EXPECT_EQ(code, static_cast<std::uint32_t>(c.error));
        EXPECT_TRUE(errorText.Message().starts_with("Open file [")) << errorText;
    }
    ExpectLocalAppDataAsBefore();
}

INSTANTIATE_TEST_SUITE_P(Cases, LockFaultTest,
                         ::testing::Values(LockCase{"BadDescriptor", EBADF, false},
                                           LockCase{"NoLocksLeft", ENOLCK, true},
                                           LockCase{"LocksNotSupported", EOPNOTSUPP, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Readers share a file (the NFS case needs it: an exclusive lock there wants
// a descriptor open for writing); a writer is still kept out meanwhile.
TEST_F(FaultTest, ReadersShareAFileAndKeepWritersOut) {
    image_.Close();
    platform::File first;
    platform::File second;
    platform::File writer;
    ASSERT_TRUE(first.Open(launcher_, platform::File::Mode::ReadExisting));
    if (OnPosix()) {
        EXPECT_TRUE(second.Open(launcher_, platform::File::Mode::ReadExisting));
    }
    EXPECT_FALSE(writer.Open(launcher_, platform::File::Mode::WriteKeep));
    first.Close();
    second.Close();
    EXPECT_TRUE(writer.Open(launcher_, platform::File::Mode::WriteKeep));
}

// ---- Steps of the install road failing ----

// Each case fails one step of the install road on one file, named by a part
// of its path, so that the table does not depend on how many other calls
// come first.
struct StepCase {
    const char* name;
    FaultPoint point;
    const char* file;  // a part of the path of the file whose step fails
    unsigned nth;      // which call on that file
    bool staged;
    const char* messageHolds;  // a part of the error text ("" : any)
    bool setupFileLeft;
};

class StepFaultTest : public FaultTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(StepFaultTest, ReportsTheCauseAndLeavesNothingHalfDone) {
    const StepCase& c = GetParam();
    constexpr std::uint32_t kError = 5;  // EIO, ERROR_ACCESS_DENIED
    platform::InjectFaultAt(c.point, c.file, c.nth, kError);
    ErrorText errorText;
    std::uint32_t code = 0;
    std::optional<StagedInstaller> staged = Stage(errorText, code);
    EXPECT_EQ(staged.has_value(), c.staged) << errorText;
    if (c.staged) {
        EXPECT_EQ(ReadAll(setupPath_), payload_);
    } else {
        EXPECT_EQ(code, kError);
        EXPECT_NE(errorText.Message().find(c.messageHolds), std::string::npos) << errorText;
    }
    EXPECT_EQ(fs::exists(setupPath_), c.setupFileLeft);
    staged.reset();
    ExpectLocalAppDataAsBefore();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StepFaultTest,
    ::testing::Values(
        // Without a temporary copy the launcher's own file is read.
        StepCase{"NoTemporaryCopy", FaultPoint::OpenFile, "TarvexSetupTemp_", 1, true, "", true},
        StepCase{"OutputCannotBeOpened", FaultPoint::OpenFile, "Tarvex.exe", 1, false,
                 "Tarvex.exe] failt [CPackageFile::UnPackageFile]", false},
        StepCase{"WriteFailsMidway", FaultPoint::WriteFile, "Tarvex.exe", 1, false,
                 "Tarvex.exe] failt [CPackageFile::UnPackageFile]", false},
        // The package is read once, from the launcher's own file: the
        // temporary copy is only written.
        StepCase{"ReadFails", FaultPoint::ReadFile, "TarvexSetup.exe", 1, false,
                 "TarvexSetup.exe] failt [CPackageFile::GetFilePro]", false},
        // A temporary copy that cannot be written is given up; the payload
        // still comes out whole.
        StepCase{"TemporaryCopyWriteFails", FaultPoint::WriteFile, "TarvexSetupTemp_", 1, true, "", true},
        // The installer was written but cannot be held: nothing is deleted.
        StepCase{"HoldCannotBeTaken", FaultPoint::OpenFile, "Tarvex.exe (held)", 1, false,
                 "Tarvex.exe] failt [StagePayload]", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Steps of the pack road failing ----

struct PackStepCase {
    const char* name;
    FaultPoint point;
    const char* file;  // a part of the path of the file whose step fails
    bool packed;
    const char* firstLineHolds;  // names the failing step's file
};

class PackStepFaultTest : public FaultTest, public ::testing::WithParamInterface<PackStepCase> {};

// Every step that fails is reported with the file it failed on and the
// system's cause; the target is never left half written.
TEST_P(PackStepFaultTest, ReportsTheFileAndLeavesNoTarget) {
    const PackStepCase& c = GetParam();
    const std::string stub = Put("tools/TarvexSetup", stub_);
    const std::string source = Put("build/setup.bin", payload_);
    const std::string target = home_.File("Product Setup");
    constexpr std::uint32_t kError = 5;  // EIO, ERROR_ACCESS_DENIED
    platform::InjectFaultAt(c.point, c.file, 1, kError);
    ErrorText errorText;
    const bool packed = PackPayload(errorText, source, target, stub, PackageOptions{});
    platform::ClearFaults();
    EXPECT_EQ(packed, c.packed) << errorText;
    if (c.packed) {
        EXPECT_EQ(ReadAll(target), PackageBytes(stub_, payload_, "setup.bin"));
    } else {
        EXPECT_NE(errorText.Message().find(c.firstLineHolds), std::string::npos) << errorText;
        EXPECT_EQ(errorText.SystemCode(), kError) << "the report names no cause";
        EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_EQ(ReadAll(source), payload_);
    ExpectLocalAppDataAsBefore();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackStepFaultTest,
    ::testing::Values(
        PackStepCase{"LauncherCannotBeOpened", FaultPoint::OpenFile, "TarvexSetup", false,
                     "TarvexSetup] failt [CPackageFile::WriteFileData]"},
        PackStepCase{"SourceCannotBeOpened", FaultPoint::OpenFile, "setup.bin", false,
                     "setup.bin] failt [CPackageFile::WriteFileData]"},
        // Without a working copy the input is read in place.
        PackStepCase{"NoWorkingCopy", FaultPoint::OpenFile, ".~", true, ""},
        PackStepCase{"PackageCannotBeCreated", FaultPoint::OpenFile, "Product Setup", false,
                     "Product Setup] failt [CPackageFile::WriteFileData]"},
        PackStepCase{"WriteFailsMidway", FaultPoint::WriteFile, "Product Setup", false,
                     "Product Setup] failt [CPackageFile::WriteFileData]"},
        PackStepCase{"PackageCannotTakeItsPlace", FaultPoint::MoveFilePath, "Product Setup", false,
                     "Product Setup] failt [CPackageFile::WriteFileData]"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Files written in the user's folders are used through the handle that
// wrote them, never opened again by name ----

// Each file a road creates is opened once: a second open by name is where a
// program of the user could have swapped or rewritten it.
TEST_F(FaultTest, EveryFileARoadWritesIsOpenedOnce) {
    ErrorText errorText;
    std::optional<StagedInstaller> staged = StagePayload(errorText, setupPath_, launcher_, image_);
    ASSERT_TRUE(staged) << errorText;
    EXPECT_EQ(ReadAll(setupPath_), payload_);
    EXPECT_EQ(platform::MostCallsOnOneFile(FaultPoint::OpenFile, "TarvexSetupTemp_"), 1u)
        << "the temporary copy was opened again by name";
    EXPECT_EQ(platform::MostCallsOnOneFile(FaultPoint::OpenFile, "Tarvex.exe"), 1u)
        << "the staged installer was opened again by name";
    EXPECT_EQ(platform::MostCallsOnOneFile(FaultPoint::OpenFile, "Tarvex.exe (held)"), 1u)
        << "the hold was not taken from the handle that wrote the installer";
    EXPECT_EQ(platform::MostCallsOnOneFile(FaultPoint::OpenFile, "TarvexSetup.exe"), 0u)
        << "the package was opened by name instead of read through its held handle";
    staged.reset();

    platform::ClearFaults();
    const std::string stub = Put("tools/TarvexSetup", stub_);
    const std::string source = Put("build/setup.bin", payload_);
    const std::string target = home_.File("Product Setup");
    ASSERT_TRUE(PackPayload(errorText, source, target, stub, PackageOptions{})) << errorText;
    EXPECT_EQ(ReadAll(target), PackageBytes(stub_, payload_, "setup.bin"));
    EXPECT_EQ(platform::MostCallsOnOneFile(FaultPoint::OpenFile, ".~"), 1u)
        << "a working copy or the package under its temporary name was opened again by name";
    ExpectLocalAppDataAsBefore();
}

// An installer that another live launcher holds (it is about to start it)
// is never moved aside: this run writes a fresh file and the held one keeps
// its name and bytes.
TEST_F(FaultTest, InstallerHeldByAnotherLauncherIsLeftInPlace) {
    if (!OnPosix()) GTEST_SKIP() << "Windows refuses to move a held file by itself";
    const std::vector<char> theirs(4096, 'T');
    Put("roaming/Tarvex.exe", theirs);
    platform::FileHold theirHold = platform::HoldFileAgainstChanges(setupPath_);
    ASSERT_TRUE(theirHold.IsHeld());
    ErrorText errorText;
    std::optional<StagedInstaller> staged = StagePayload(errorText, setupPath_, launcher_, image_);
    ASSERT_TRUE(staged) << errorText;
    const std::string setupPath = staged->path;
    EXPECT_NE(setupPath, setupPath_) << "the other launcher's installer was taken";
    EXPECT_EQ(ReadAll(setupPath), payload_);
    EXPECT_EQ(ReadAll(setupPath_), theirs);
    platform::FileIdentity named;
    platform::FileIdentity held;
    ASSERT_TRUE(platform::GetFileIdentity(setupPath_, named));
    ASSERT_TRUE(theirHold.Identity(held));
    EXPECT_EQ(named, held) << "the held file was moved away";
    theirHold.Release();
    staged.reset();
    fs::remove(setupPath);
}

// The staged installer's start fails: the failure keeps the start's code.
TEST_F(FaultTest, FailedStartKeepsItsCode) {
    ErrorText errorText;
    std::uint32_t code = 0;
    std::optional<StagedInstaller> staged = Stage(errorText, code);
    ASSERT_TRUE(staged) << errorText;
    platform::InjectFault(FaultPoint::StartProcess, 1, 5);
    std::uint32_t exitCode = 0;
    const platform::Status started = RunSetupAndWait(*staged, "/S", exitCode);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.failure().systemCode, std::optional<std::uint32_t>(5u));
}

// The launcher's own file is opened before anything else of the install
// road: one that cannot be opened is reported by that step, with its cause.
TEST_F(FaultTest, OwnFileThatCannotBeOpenedIsReported) {
    image_.Close();
    LaunchRequest request;
    request.launcherPath = launcher_;
    // POSIX reads the running program's own file through /proc first.
    platform::InjectFaultAt(FaultPoint::OpenFile, OnPosix() ? "/proc/self/exe" : "TarvexSetup.exe", 1, 5);
    ErrorText errorText;
    std::uint32_t exitCode = 0;
    const bool done = CAppAction::DoAction(errorText, request, exitCode);
    platform::ClearFaults();
    EXPECT_FALSE(done);
    EXPECT_EQ(errorText, "Open file [" + launcher_ + "] failt [CAppAction::DoAction]");
    EXPECT_EQ(errorText.SystemCode(), std::optional<std::uint32_t>(5u));
    EXPECT_FALSE(fs::exists(setupPath_));
}

}  // namespace
