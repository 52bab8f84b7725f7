#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "actions_test_support.h"
#include "error_text_printing.h"
#include "package/package_engine.h"
#include "package_bytes.h"
#include "package_roads_support.h"
#include "platform/fault_injection.h"
#include "signing_fixture.h"
#include "test_home.h"

namespace {

using namespace tarvex_test;  // package bytes, file helpers, the home and the roads
using package::FoundRecord;

std::string MarkerWithNul() { return std::string("ABCDEFGHIJKLMNOP", 17); }

void Put(std::vector<char>& file, std::size_t at, const std::vector<char>& bytes) {
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
}

// The plain scan the block reader must agree with: candidates at L-608,
// L-609, ... down to 1, one byte at a time; the first record from the end wins.
struct ReferenceResult {
    bool found = false;
    bool tooShort = false;
    std::size_t position = 0;
};

ReferenceResult ReferenceScan(const std::vector<char>& file) {
    ReferenceResult result;
    if (file.size() < kRecord) {
        result.tooShort = true;
        return result;
    }
    const std::string marker = MarkerWithNul();
    for (std::size_t k = kRecord; file.size() - k > 0; ++k) {
        const std::size_t position = file.size() - k;
        if (std::memcmp(file.data() + position + 280, marker.data(), marker.size()) == 0) {
            result.found = true;
            result.position = position;
            return result;
        }
    }
    return result;
}

class PackageReaderTest : public ::testing::Test {
protected:
    std::string File(const std::string& name) const { return home_.File(name); }
    tarvex_test::TestHome home_;
};

TEST_F(PackageReaderTest, SignedWorkedExampleIsFoundAndExtracted) {
    const auto payload = PatternBytes(13324845, 21);
    WriteAll(File("stub.exe"), PatternBytes(783360, 20));
    WriteAll(File("setup.exe"), payload);
    ErrorText errorText;
    ASSERT_TRUE(PackAsLauncher(errorText, File("signed.exe"), File("stub.exe"), File("setup.exe")));
    // A signing tool pads to a multiple of 8 and appends its table.
    auto package = ReadAll(File("signed.exe"));
    package.resize(package.size() + 3, '\0');
    const auto table = PatternBytes(5264, 22);
    package.insert(package.end(), table.begin(), table.end());
    ASSERT_EQ(package.size(), 14114080u);
    WriteAll(File("signed.exe"), package);

    const platform::Result<FoundRecord> found = FindRecordIn(File("signed.exe"));
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->record.ullDataOffset, 783360u);
    EXPECT_EQ(found->record.ullFileSize, 13324845u);
    EXPECT_STREQ(found->record.szFileName, "setup.exe");
    EXPECT_EQ(ReferenceScan(package).position, 14108205u);
    EXPECT_EQ(found->position, 14108205u);

    ASSERT_TRUE(UnpackAt(errorText, File("out.exe"), File("signed.exe")));
    EXPECT_TRUE(ReadAll(File("out.exe")) == payload);
    EXPECT_EQ(errorText, "");
}

TEST_F(PackageReaderTest, NestedPackageYieldsTheOuterPayload) {
    const auto inner = PatternBytes(3000, 24);
    const auto outer = PatternBytes(2000, 25);
    WriteAll(File("stub"), PatternBytes(5000, 23));
    WriteAll(File("inner.bin"), inner);
    WriteAll(File("outer.bin"), outer);
    ErrorText errorText;
    ASSERT_TRUE(PackAsLauncher(errorText, File("first"), File("stub"), File("inner.bin")));
    ASSERT_TRUE(PackAsLauncher(errorText, File("second"), File("first"), File("outer.bin")));

    ASSERT_TRUE(UnpackAt(errorText, File("out"), File("second")));
    EXPECT_TRUE(ReadAll(File("out")) == outer);
    ASSERT_TRUE(UnpackAt(errorText, File("out"), File("first")));
    EXPECT_TRUE(ReadAll(File("out")) == inner);
}

TEST_F(PackageReaderTest, DecoyMarkersAfterTheTrailerAreSteppedOver) {
    const auto payload = PatternBytes(1234, 26);
    auto foreign = std::vector<char>(3000, '\0');
    Put(foreign, 100, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', '\0'});
    Put(foreign, 1500, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'x'});
    Put(foreign, 2950, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'});
    // A whole record too close to the end to be a candidate.
    const std::string marker = MarkerWithNul();
    Put(foreign, 3000 - 300, std::vector<char>(marker.begin(), marker.end()));
    WriteAll(File("package"), Concat({PatternBytes(800, 27), payload, RecordBytes("p", 1234, 800), foreign}));

    ErrorText errorText;
    ASSERT_TRUE(UnpackAt(errorText, File("out"), File("package")));
    EXPECT_TRUE(ReadAll(File("out")) == payload);
}

struct ShortFileCase {
    const char* name;
    std::vector<char> bytes;
    const char* message;  // nullptr: fails without one
};

class PackageReaderShortFileTest : public PackageReaderTest,
                                   public ::testing::WithParamInterface<ShortFileCase> {};

TEST_P(PackageReaderShortFileTest, FailsAsTheScanDoes) {
    const std::string path = File("package");
    WriteAll(path, GetParam().bytes);
    const platform::Result<FoundRecord> found = FindRecordIn(path);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.failure().kind, GetParam().message == nullptr ? platform::FailureKind::NoRecord
                                                                  : platform::FailureKind::TooShort);
    EXPECT_FALSE(found.failure().systemCode) << "no system call failed";
    // The extraction names the cause, a file too short as the scan's.
    ErrorText errorText = "before";
    EXPECT_FALSE(UnpackAt(errorText, File("out"), path));
    EXPECT_EQ(errorText, GetParam().message == nullptr
                             ? "The file is invalid [CPackageFile::UnPackageFile]"
                             : "The file[" + path + "] is invalid1 CPackageFile::GetFilePro");
    EXPECT_FALSE(errorText.SystemCode()) << "no system call failed";
    EXPECT_FALSE(fs::exists(File("out")));
}

std::vector<char> RecordThenZeros(std::size_t size) {
    auto bytes = RecordBytes("x", 0, 0);
    bytes.resize(size, '\0');
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageReaderShortFileTest,
    ::testing::Values(ShortFileCase{"Empty", {}, "invalid1"},
                      ShortFileCase{"Bytes607", std::vector<char>(607, 'A'), "invalid1"},
                      ShortFileCase{"Bytes608Record", RecordThenZeros(608), nullptr},
                      ShortFileCase{"RecordAtPositionZero", RecordThenZeros(5000), nullptr},
                      ShortFileCase{"BareStub", PatternBytes(300000, 28), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackageReaderTest, RecordAtPositionOneIsFound) {
    auto bytes = Concat({{'s'}, RecordBytes("one", 0, 0)});
    WriteAll(File("package"), bytes);
    const platform::Result<FoundRecord> found = FindRecordIn(File("package"));
    ASSERT_TRUE(found.ok());
    EXPECT_STREQ(found->record.szFileName, "one");
    EXPECT_EQ(found->position, 1u);
}

TEST_F(PackageReaderTest, OutputThatCannotBeOpenedIsReported) {
    WriteAll(File("package"), Concat({PatternBytes(50, 29), RecordBytes("p", 49, 1)}));
    const std::string output = File("out");
    platform::ClearFaults();
    platform::InjectFaultAt(platform::FaultPoint::OpenFile, output, 1, OnPosix() ? EACCES : 5);
    ErrorText errorText;
    const bool staged = UnpackAt(errorText, output, File("package"));
    platform::ClearFaults();
    EXPECT_FALSE(staged);
    EXPECT_EQ(errorText, "Open file [" + output + "] failt [CPackageFile::UnPackageFile]");
    EXPECT_FALSE(fs::exists(output));
}

// The failed write is named, with the path of the file it failed on and the
// system error of that write (not an empty message).
TEST_F(PackageReaderTest, FullDiskDuringTheCopyNamesTheFailedWriteAndItsCause) {
    WriteAll(File("package"), Concat({PatternBytes(100001, 34), RecordBytes("p", 100000, 1)}));
    ErrorText errorText = "before";
    bool result = true;
    {
        tarvex_test::ScopedFileSizeLimit limit(65536);
        if (!limit.Supported()) GTEST_SKIP() << "file size limits are not available";
        result = UnpackAt(errorText, File("out"), File("package"));
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(errorText, "Write file [" + File("out") + "] failt [CPackageFile::UnPackageFile]");
    EXPECT_EQ(errorText.SystemCode(), std::optional<std::uint32_t>(EFBIG));
}

// Records and decoys at random places, many near the edges of the blocks a
// reader might use, in files of every size up to a few MiB: the block reader
// must give exactly what the plain scan gives.
TEST_F(PackageReaderTest, AgreesWithThePlainScanOnRandomFiles) {
    std::mt19937 random(20261212);
    const std::string marker = MarkerWithNul();
    const std::vector<std::string> plants = {
        marker,
        std::string("ABCDEFGHIJKLMNOPQ"),
        std::string("ABCDEFGHIJKLMNOPA"),
        std::string("BCDEFGHIJKLMNOP", 16),
        std::string("ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP", 33),
    };
    const std::string path = File("random");
    for (int trial = 0; trial < 60; ++trial) {
        std::size_t size = 0;
        switch (trial % 4) {
            case 0: size = random() % 2000; break;
            case 1: size = random() % 70000; break;
            default: size = 1000000 + random() % 2400000; break;
        }
        std::vector<char> file(size);
        for (auto& byte : file) byte = static_cast<char>(random() % 4 == 0 ? 0 : 'A' + random() % 17);
        const int count = static_cast<int>(random() % 6);
        for (int i = 0; i < count && size > 0; ++i) {
            const std::string& plant = plants[random() % plants.size()];
            // A marker field position: anywhere, or near a multiple of 1 MiB
            // (or of 1 MiB less the overlap) back from the last candidate.
            std::int64_t at = 0;
            const std::int64_t last = static_cast<std::int64_t>(size) - 608 + 280;
            const std::int64_t step = (random() % 2 == 0) ? 1048576 : 1048576 - 16;
            switch (random() % 4) {
                case 0: at = static_cast<std::int64_t>(random() % size); break;
                case 1: at = last - static_cast<std::int64_t>(random() % 4) * step + static_cast<std::int64_t>(random() % 1400) - 700; break;
                case 2: at = last - static_cast<std::int64_t>(random() % 4) * step + static_cast<std::int64_t>(random() % 40) - 20; break;
                default: at = static_cast<std::int64_t>(random() % 600); break;
            }
            if (at < 0 || at + static_cast<std::int64_t>(plant.size()) > static_cast<std::int64_t>(size)) continue;
            std::copy(plant.begin(), plant.end(), file.begin() + at);
        }
        WriteAll(path, file);

        const ReferenceResult expected = ReferenceScan(file);
        const platform::Result<FoundRecord> found = FindRecordIn(path);
        ASSERT_EQ(found.ok(), expected.found) << "trial " << trial << " size " << size;
        if (found) {
            ASSERT_EQ(found->position, expected.position) << "trial " << trial;
            ASSERT_EQ(std::memcmp(&found->record, file.data() + expected.position, kRecord), 0)
                << "trial " << trial << " expected the record at " << expected.position;
        } else {
            EXPECT_EQ(found.failure().kind,
                      expected.tooShort ? platform::FailureKind::TooShort : platform::FailureKind::NoRecord);
        }
    }
}

// 64-bit positions: a package of more than 4 GiB (sparse) whose payload lies
// beyond the first 4 GiB, followed by some MiB of foreign bytes.
TEST_F(PackageReaderTest, PackagesBeyondFourGibWork) {
    const std::string path = File("big-package");
    const std::uint64_t offset = (4ull << 30) + 12345;
    const auto payload = PatternBytes(1000, 35);
    const std::uint64_t recordAt = offset + payload.size();
    const std::uint64_t length = recordAt + kRecord + (2u << 20) + 77;
    if (!tarvex_test::MakeSparseFile(path, length)) GTEST_SKIP() << "no large sparse files here";
    tarvex_test::WriteAt(path, offset, payload.data(), payload.size());
    const auto record = RecordBytes("big.exe", payload.size(), offset);
    tarvex_test::WriteAt(path, recordAt, record.data(), record.size());
    // A decoy just after the trailer, crossing 1 MiB-block edges.
    tarvex_test::WriteAt(path, length - (1u << 20) - 300, "ABCDEFGHIJKLMNOPQ", 17);

    const platform::Result<FoundRecord> found = FindRecordIn(path);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->record.ullDataOffset, offset);
    // No temporary copy of a sparse 4 GiB (it would be written whole): the
    // package is read in place, as when no copy can be made.
    ErrorText errorText;
    const auto stageInPlace = [&] {
        platform::InjectFaultAt(platform::FaultPoint::OpenFile, "TarvexSetupTemp_", 1, OnPosix() ? EACCES : 5);
        const bool staged = UnpackAt(errorText, File("out"), path);
        platform::ClearFaults();
        return staged;
    };
    platform::ClearFaults();
    ASSERT_TRUE(stageInPlace()) << errorText;
    EXPECT_TRUE(ReadAll(File("out")) == payload);

    // A size of more than 4 GiB that would fit if cut to 32 bits is refused
    // because the payload would run past the end.
    const auto tooLong = RecordBytes("big.exe", (4ull << 30) + 5, length - (4ull << 30));
    tarvex_test::WriteAt(path, recordAt, tooLong.data(), tooLong.size());
    EXPECT_FALSE(stageInPlace());
    EXPECT_EQ(errorText, "The file is invalid [CPackageFile::UnPackageFile]");
}

// A package whose stub is the Windows launcher, signed for real: the signer
// pads the file and appends its certificate table after the trailer.
TEST_F(PackageReaderTest, PackageSignedByOsslsigncodeIsFoundAndStillVerifies) {
    const fs::path launcher = tarvex_test::FindBuiltLauncher(tarvex_test::LauncherKind::Windows);
    if (const std::string why = SigningUnavailable(launcher); !why.empty()) GTEST_SKIP() << why;
    const auto payload = PatternBytes(12345, 36);  // odd: the signer must pad
    ASSERT_NO_FATAL_FAILURE(MakeSignedPackage(home_, launcher, payload));
    const FolderSigner signer = SignerIn(home_);
    ASSERT_GT(fs::file_size(File("signed.exe")), fs::file_size(File("package.exe")));

    ErrorText errorText;
    ASSERT_TRUE(UnpackAt(errorText, File("out.exe"), File("signed.exe"))) << errorText;
    EXPECT_TRUE(ReadAll(File("out.exe")) == payload);
    // Reading never changes the package: the signature still holds.
    EXPECT_EQ(signer.Verify("signed.exe"), 0);
}

}  // namespace
