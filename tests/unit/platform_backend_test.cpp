// The platform layer's promises, checked against whichever backend this
// binary was built with (POSIX natively, Win32 under wine): files without
// sharing and with 64-bit positions, error codes left for the report, the
// guard, folders, and starting a program and waiting for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file_error.h"
#include "platform/files.h"
#include "platform/file_identity.h"
#include "platform/folders.h"
#include "platform/own_image.h"
#include "platform/guard.h"
#include "platform/invocation.h"
#include "platform/last_error.h"
#include "platform/path_rules.h"
#include "platform/process.h"
#include "platform/system_text.h"
#include "platform/temporary_file.h"
#include "test_home.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using platform::File;

// A throw-away home and scratch folder under the test's working folder (the
// build tree); the user-folder variables point into it while a test runs.
class PlatformBackend : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return home_.File(name); }
    const fs::path& Dir() const { return home_.Scratch().Path(); }

    static void WriteWhole(const std::string& path, const std::string& bytes) {
        tarvex_test::WriteAll(path, std::vector<char>(bytes.begin(), bytes.end()));
    }

    static std::string ReadWhole(const std::string& path) {
        const std::vector<char> bytes = tarvex_test::ReadAll(path);
        return std::string(bytes.begin(), bytes.end());
    }

    tarvex_test::TestHome home_;
};

TEST_F(PlatformBackend, FailedOpenLeavesACodeTheSystemCanDescribe) {
    platform::SetLastErrorCode(0);
    File file;
    EXPECT_FALSE(file.Open(PathOf("missing.bin"), File::Mode::ReadExisting));
    EXPECT_FALSE(file.IsOpen());
    const std::uint32_t code = platform::GetLastErrorCode();
    EXPECT_NE(code, 0u);
    EXPECT_FALSE(platform::SystemErrorText(code).empty());
}

TEST_F(PlatformBackend, WriteModesKeepOrTruncateAndReadStopsAtTheEnd) {
    const std::string path = PathOf("data.bin");
    {
        File file;
        ASSERT_TRUE(file.Open(path, File::Mode::WriteTruncate));
        file.Write("hello\0world", 11);
        EXPECT_EQ(file.Position(), 11u);
        EXPECT_EQ(file.Length(), 11u);
    }
    {
        File file;  // kept contents; writing at the end appends
        ASSERT_TRUE(file.Open(path, File::Mode::WriteKeep));
        EXPECT_EQ(file.Length(), 11u);
        file.SeekToEnd();
        file.Write("!\r\n", 3);
    }
    EXPECT_EQ(ReadWhole(path), std::string("hello\0world!\r\n", 14));

    File reader;
    ASSERT_TRUE(reader.Open(path, File::Mode::ReadExisting));
    reader.Seek(6);
    char buffer[32] = {};
    EXPECT_EQ(reader.Read(buffer, sizeof buffer), 8u);
    EXPECT_EQ(std::string(buffer, 8), "world!\r\n");
    EXPECT_EQ(reader.Read(buffer, sizeof buffer), 0u);
    reader.Close();

    File truncating;
    ASSERT_TRUE(truncating.Open(path, File::Mode::WriteTruncate));
    EXPECT_EQ(truncating.Length(), 0u);
}

// Positions past 4 GiB must survive: packages and payloads can be that big.
TEST_F(PlatformBackend, PositionsAreSixtyFourBits) {
    const std::string path = PathOf("small.bin");
    WriteWhole(path, "abc");
    File file;
    ASSERT_TRUE(file.Open(path, File::Mode::ReadExisting));
    const std::uint64_t far = (std::uint64_t{5} << 30) + 7;
    file.Seek(far);
    EXPECT_EQ(file.Position(), far);
    char byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), 0u);
    file.SeekToEnd();
    EXPECT_EQ(file.Position(), 3u);
    EXPECT_THROW(file.Seek(~std::uint64_t{0}), platform::FileError);
}

TEST_F(PlatformBackend, ClosedFileThrowsAndClosingTwiceIsHarmless) {
    File file;
    char byte = 0;
    EXPECT_THROW(file.Read(&byte, 1), platform::FileError);
    EXPECT_THROW(file.Write(&byte, 1), platform::FileError);
    EXPECT_THROW(file.Length(), platform::FileError);
    file.Close();
    file.Close();
}

// Without sharing, a file one holder has open cannot be opened by another,
// in any mode; once closed it can.
struct SharingCase {
    File::Mode first;
    File::Mode second;
};

class NoSharing : public PlatformBackend, public ::testing::WithParamInterface<SharingCase> {};

TEST_P(NoSharing, SecondOpenFailsUntilTheFirstCloses) {
    // POSIX readers take shared locks (network file systems give an
    // exclusive one only to writers): two readers are tested with the locks.
    if (std::string(platform::PathSeparator()) == "/" && GetParam().first == File::Mode::ReadExisting &&
        GetParam().second == File::Mode::ReadExisting) {
        GTEST_SKIP() << "readers share a file on POSIX";
    }
    const std::string path = PathOf("held.bin");
    WriteWhole(path, "payload");
    File first;
    ASSERT_TRUE(first.Open(path, GetParam().first));
    File second;
    platform::SetLastErrorCode(0);
    EXPECT_FALSE(second.Open(path, GetParam().second));
    EXPECT_NE(platform::GetLastErrorCode(), 0u);
    first.Close();
    // A refused truncating open must not have truncated the holder's file.
    EXPECT_EQ(ReadWhole(path).size(), GetParam().first == File::Mode::WriteTruncate ? 0u : 7u);
    EXPECT_TRUE(second.Open(path, GetParam().second));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, NoSharing,
    ::testing::Values(SharingCase{File::Mode::ReadExisting, File::Mode::ReadExisting},
                      SharingCase{File::Mode::ReadExisting, File::Mode::WriteTruncate},
                      SharingCase{File::Mode::WriteKeep, File::Mode::ReadExisting},
                      SharingCase{File::Mode::WriteTruncate, File::Mode::WriteKeep}));

TEST_F(PlatformBackend, CopyReplacesMoveNeverReplacesDeleteReports) {
    const std::string a = PathOf("a.bin");
    const std::string b = PathOf("b.bin");
    const std::string c = PathOf("c.bin");
    WriteWhole(a, "first");
    WriteWhole(b, "second, longer");

    ASSERT_TRUE(platform::CopyFileOver(a, b));
    EXPECT_EQ(ReadWhole(b), "first");
    std::uint64_t size = 0;
    ASSERT_TRUE(platform::FileSize(b, size));
    EXPECT_EQ(size, 5u);

    WriteWhole(c, "third");
    platform::SetLastErrorCode(0);
    EXPECT_FALSE(platform::MoveFilePath(a, c));
    EXPECT_NE(platform::GetLastErrorCode(), 0u);
    EXPECT_EQ(ReadWhole(c), "third");
    EXPECT_TRUE(platform::PathExists(a));

    EXPECT_TRUE(platform::DeleteFilePath(c));
    EXPECT_FALSE(platform::PathExists(c));
    EXPECT_TRUE(platform::MoveFilePath(a, c));
    EXPECT_FALSE(platform::PathExists(a));
    EXPECT_EQ(ReadWhole(c), "first");

    platform::SetLastErrorCode(0);
    EXPECT_FALSE(platform::DeleteFilePath(a));
    EXPECT_NE(platform::GetLastErrorCode(), 0u);
    EXPECT_FALSE(platform::FileSize(a, size));
    EXPECT_FALSE(platform::CopyFileOver(a, b));
    EXPECT_EQ(ReadWhole(b), "first");
}

// Windows' 8-bit file calls stop at MAX_PATH (260 characters), yet a
// package may lie 1,023 characters deep and must open its own file: every
// file call takes a path of any length the system takes.
TEST_F(PlatformBackend, PathsBeyondMaxPathWorkInEveryFileCall) {
    std::string folder = PathOf("deep");
    ASSERT_TRUE(platform::CreateOneDirectory(folder));
    while (folder.size() < 700) {
        folder += "/" + std::string(120, 'd');
        ASSERT_TRUE(platform::CreateOneDirectory(folder)) << folder.size() << " characters";
    }
    const std::string a = folder + "/a.bin";
    const std::string b = folder + "/b.bin";
    const std::string c = folder + "/c.bin";
    {
        platform::Result<File> created = platform::OpenFile(a, File::Mode::CreateHeld);
        ASSERT_TRUE(created) << platform::GetLastErrorCode();
        created->Write("bytes", 5);
    }
    EXPECT_TRUE(platform::PathExists(a));
    std::uint64_t size = 0;
    EXPECT_TRUE(platform::FileSize(a, size));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(platform::KindOfFile(a), platform::FileKind::Regular);
    EXPECT_EQ(platform::KindOfFile(folder), platform::FileKind::Folder);
    platform::FileIdentity identity;
    EXPECT_TRUE(platform::GetFileIdentity(a, identity));
    EXPECT_TRUE(platform::HoldFileAgainstChanges(a).IsHeld());
    ASSERT_TRUE(platform::CopyFileOver(a, b));
    ASSERT_TRUE(platform::MoveFilePath(b, c));
    EXPECT_FALSE(platform::PathExists(b));
    ASSERT_TRUE(platform::ReplaceFilePath(c, a));
    EXPECT_EQ(ReadWhole(a), "bytes");
    File read;
    ASSERT_TRUE(read.Open(a, File::Mode::ReadShared));
    read.Close();
    EXPECT_TRUE(platform::DeleteFilePath(a));
    EXPECT_FALSE(platform::PathExists(a));
}

TEST_F(PlatformBackend, SpecialFoldersExistAndHaveNoTrailingSeparator) {
    for (const auto folder : {platform::SpecialFolder::RoamingAppData,
                              platform::SpecialFolder::LocalAppData,
                              platform::SpecialFolder::Documents}) {
        std::string path;
        ASSERT_TRUE(platform::GetSpecialFolderPath(folder, path)) << static_cast<int>(folder);
        ASSERT_FALSE(path.empty());
        EXPECT_NE(path.back(), platform::PathSeparator()[0]) << path;
        EXPECT_TRUE(fs::is_directory(path)) << path;
    }
    const std::string made = PathOf("made");
    EXPECT_TRUE(platform::CreateOneDirectory(made));
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_FALSE(platform::CreateOneDirectory(made));  // an existing folder reports false
}

TEST_F(PlatformBackend, GuardIsHeldUntilTheProcessEnds) {
    const std::string name = "TarvexGuardTest_" + Dir().filename().string();
    EXPECT_EQ(platform::AcquireSingleInstanceGuard(name), platform::GuardState::Created);
    EXPECT_EQ(platform::AcquireSingleInstanceGuard(name), platform::GuardState::AlreadyExists);
    EXPECT_EQ(platform::AcquireSingleInstanceGuard(name), platform::GuardState::AlreadyExists);
}

TEST_F(PlatformBackend, ModulePathNamesThisProgram) {
    const std::string self = platform::GetModuleFilePath();
    EXPECT_TRUE(platform::PathExists(self)) << self;
    EXPECT_NE(self.find("tarvex_unit_tests"), std::string::npos) << self;
}

// The launcher reads its package only through its running image's own file.
// Linux: whatever path it was handed, the file read is the running program.
// Windows: the file at the path must carry the running image's headers; a
// file that differs there (another signed package) is refused.
TEST_F(PlatformBackend, OwnImageIsTheRunningProgramOrRefused) {
    const std::string self = platform::GetModuleFilePath();
    ASSERT_FALSE(self.empty());
    platform::Result<File> image = platform::OpenOwnImage(self);
    ASSERT_TRUE(image.ok()) << platform::KindText(image.failure().kind);
    platform::FileIdentity opened;
    platform::FileIdentity running;
    ASSERT_TRUE(image->Identity(opened));
    ASSERT_TRUE(platform::GetFileIdentity(self, running));
    EXPECT_EQ(opened, running);
    image->Close();

    // A copy of the program with another checksum, as another signed
    // package of the same launcher has, put where the program was named.
    std::vector<char> bytes(static_cast<std::size_t>(fs::file_size(self)));
    {
        File original;
        ASSERT_TRUE(original.Open(self, File::Mode::ReadShared));
        ASSERT_EQ(original.Read(bytes.data(), bytes.size()), bytes.size());
    }
    const std::uint32_t peAt = static_cast<unsigned char>(bytes[0x3C]) | static_cast<unsigned char>(bytes[0x3D]) << 8;
    bytes.at(peAt + 24 + 64) ^= 0x5A;  // the optional header's CheckSum field
    const std::string other = home_.File("other package.exe");
    {
        File copy;
        ASSERT_TRUE(copy.Open(other, File::Mode::CreateNew));
        copy.Write(bytes.data(), bytes.size());
    }
    bytes.at(peAt + 24 + 64) ^= 0x5A;
    // A forged copy with the genuine headers, checksum and all, moved to the
    // program's name: only the system's answer about the mapped file tells
    // it from the running image.
    const std::string forged = home_.File("forged package.exe");
    {
        File copy;
        ASSERT_TRUE(copy.Open(forged, File::Mode::CreateNew));
        copy.Write(bytes.data(), bytes.size());
    }
    for (const std::string& swappedIn : {other, forged}) {
        platform::Result<File> swapped = platform::OpenOwnImage(swappedIn);
        if (std::string(platform::PathSeparator()) == "/") {
            ASSERT_TRUE(swapped.ok());
            ASSERT_TRUE(swapped->Identity(opened));
            EXPECT_EQ(opened, running) << "the file at the path was read, not the running program";
        } else {
            ASSERT_FALSE(swapped.ok()) << swappedIn << " was taken for the running program";
            EXPECT_EQ(swapped.failure().path, swappedIn);
            EXPECT_TRUE(swapped.failure().systemCode.has_value());
        }
    }
}

#if !defined(_WIN32)
// A reader's open of a FIFO (put at a name after it was checked) returns at
// once instead of waiting for a writer, so the caller's check of the opened
// file can refuse it.
TEST_F(PlatformBackend, OpeningAFifoForReadingNeverWaitsForAWriter) {
    const std::string fifo = home_.File("a pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const File::Mode mode : {File::Mode::ReadShared, File::Mode::ReadExisting}) {
        File file;
        ASSERT_TRUE(file.Open(fifo, mode));
        platform::FileIdentity opened;
        ASSERT_TRUE(file.Identity(opened));
        EXPECT_EQ(platform::KindOfFile(fifo), platform::FileKind::Special);
        char byte = 0;
        EXPECT_EQ(file.Read(&byte, 1), 0u) << "no writer: the end at once";
    }
}
#endif

// The decision on the opened file: the headers are a first test only; the
// system's answer about the mapped file decides, and no answer refuses.
TEST(OwnImageDecision, OnlyTheSameMappedFileWithMatchingHeadersIsAccepted) {
    using platform::MappedFileAnswer;
    const struct {
        bool headersMatch;
        MappedFileAnswer answer;
        bool accepted;
    } cases[] = {
        {true, MappedFileAnswer::Same, true},       {true, MappedFileAnswer::Different, false},
        {true, MappedFileAnswer::Unknown, false},   {false, MappedFileAnswer::Same, false},
        {false, MappedFileAnswer::Different, false}, {false, MappedFileAnswer::Unknown, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::OwnImageAccepted(c.headersMatch, c.answer), c.accepted)
            << c.headersMatch << " " << static_cast<int>(c.answer);
    }
}

TEST_F(PlatformBackend, StartingAMissingProgramFailsWithACode) {
    platform::SetLastErrorCode(0);
    EXPECT_FALSE(platform::StartProcessAndWait("\"" + PathOf("no such setup.exe") + "\" /S"));
    EXPECT_NE(platform::GetLastErrorCode(), 0u);
}

// This test binary is started again as the child, from a path in quotes and
// with an argument holding a blank; the report file it writes when it ends
// must be complete when the wait returns.
TEST_F(PlatformBackend, StartedProgramHasEndedWhenTheWaitReturns) {
    const fs::path folder = Dir() / "with blank";
    ASSERT_TRUE(fs::create_directories(folder));
    const std::string report = (folder / "child.xml").string();
    const std::string line = "\"" + platform::GetModuleFilePath() +
                             "\" --gtest_filter=NoSuchSuite.NoSuchTest \"--gtest_output=xml:" +
                             report + "\"";
    ASSERT_TRUE(platform::StartProcessAndWait(line));
    const std::string xml = ReadWhole(report);
    EXPECT_NE(xml.find("</testsuites>"), std::string::npos) << xml;
}

// The installer is started so that the system's DLLs come from System32
// before its own folder (PROCESS_CREATION_MITIGATION_POLICY_IMAGE_LOAD_
// PREFER_SYSTEM32_ALWAYS_ON through an attribute list, with
// EXTENDED_STARTUPINFO_PRESENT); a system that turns the policy down as a bad
// parameter gets the plain start. Wine ignores the policy, so what was
// handed to the system is what is checked.
TEST_F(PlatformBackend, InstallerStartsPreferringSystemImages) {
    if (std::string(platform::PathSeparator()) == "/") GTEST_SKIP() << "a Windows start option";
    constexpr std::uint64_t kPreferSystem32 = std::uint64_t{1} << 60;
    constexpr std::uint32_t kExtendedStartupInfo = 0x00080000;
    constexpr std::uint32_t kInvalidParameter = 87;
    const std::string line = "\"" + platform::GetModuleFilePath() +
                             "\" --gtest_filter=NoSuchSuite.NoSuchTest";
    struct Case {
        const char* name;
        bool policyRefused;
    };
    for (const Case& c : {Case{"policy taken", false}, Case{"policy refused", true}}) {
        SCOPED_TRACE(c.name);
        platform::ClearFaults();
        if (c.policyRefused) platform::InjectFault(platform::FaultPoint::StartProcess, 1, kInvalidParameter);
        EXPECT_TRUE(platform::StartProcessAndWait(line));
        const platform::ProcessStartSeen seen = platform::LastProcessStart();
        EXPECT_EQ(platform::CallsCounted(platform::FaultPoint::StartProcess), c.policyRefused ? 2u : 1u);
        EXPECT_EQ(seen.mitigationPolicy, c.policyRefused ? 0u : kPreferSystem32);
        EXPECT_EQ((seen.creationFlags & kExtendedStartupInfo) != 0, !c.policyRefused);
    }
    platform::ClearFaults();
}

}  // namespace
