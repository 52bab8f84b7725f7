// The package the launcher's pack road writes (PackPayload on the build
// road): its layout, the working copies it reads through, and the failures
// it reports.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actions_test_support.h"
#include "error_text_printing.h"
#include "package/record_marker.h"
#include "package_roads_support.h"
#include "platform/fault_injection.h"
#include "platform/folders.h"
#include "test_home.h"

using package::HoldsRecordMarker;

namespace {

namespace fs = std::filesystem;
using tarvex_test::OnPosix;
using tarvex_test::PackAsLauncher;
using tarvex_test::PatternBytes;
using tarvex_test::ReadAll;
using tarvex_test::WriteAll;

PackageFileProperty RecordAtEnd(const std::vector<char>& file) {
    PackageFileProperty record;
    if (file.size() >= sizeof(record)) {
        std::memcpy(static_cast<void*>(&record), file.data() + file.size() - sizeof(record), sizeof(record));
    }
    return record;
}

std::vector<char> Slice(const std::vector<char>& bytes, std::size_t from, std::size_t count) {
    return std::vector<char>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                             bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

class PackageWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::GetSpecialFolderPath(platform::SpecialFolder::LocalAppData, localAppData_));
        before_ = LocalAppDataEntries();
    }

    // Whatever the call did, it must not leave a temporary copy behind.
    void TearDown() override { EXPECT_EQ(LocalAppDataEntries(), before_); }

    std::set<std::string> LocalAppDataEntries() const {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(localAppData_, error)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::string File(const std::string& name) const { return home_.File(name); }

    tarvex_test::TestHome home_;
    std::string localAppData_;
    std::set<std::string> before_;
};

TEST_F(PackageWriterTest, PackageOfTheWorkedExampleHasTheExactLayout) {
    const auto stub = PatternBytes(783360, 1);
    const auto payload = PatternBytes(13324845, 2);
    WriteAll(File("stub.exe"), stub);
    WriteAll(File("setup.exe"), payload);
    ErrorText errorText = "untouched";

    ASSERT_TRUE(PackAsLauncher(errorText, File("package.exe"), File("stub.exe"), File("setup.exe")));
    EXPECT_EQ(errorText, "");

    const auto package = ReadAll(File("package.exe"));
    ASSERT_EQ(package.size(), 14108813u);
    EXPECT_TRUE(Slice(package, 0, stub.size()) == stub);
    EXPECT_TRUE(Slice(package, 783360, payload.size()) == payload);
    const PackageFileProperty record = RecordAtEnd(package);
    EXPECT_STREQ(record.szFileName, "setup.exe");
    EXPECT_EQ(record.ullFileSize, 13324845u);
    EXPECT_EQ(record.ullDataOffset, 783360u);
    EXPECT_TRUE(HoldsRecordMarker(record));
}

TEST_F(PackageWriterTest, PackageReplacesAnOldPackageAndKeepsTheStubPermissions) {
    WriteAll(File("stub"), PatternBytes(5000, 3));
    WriteAll(File("payload"), PatternBytes(700, 4));
    WriteAll(File("package"), PatternBytes(90000, 5));
    std::error_code error;
    fs::permissions(File("stub"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace, error);
    const fs::perms stubPerms = fs::status(File("stub")).permissions();
    ErrorText errorText;

    ASSERT_TRUE(PackAsLauncher(errorText, File("package"), File("stub"), File("payload")));

    EXPECT_EQ(fs::file_size(File("package")), 5000u + 700u + 608u);
    // A package made on Linux can be run like its stub.
    EXPECT_EQ(fs::status(File("package")).permissions(), stubPerms);
}

// The stub's bytes come without a record, the payload's with one right
// after them: one record in the package, with or without the digest.
TEST_F(PackageWriterTest, OnlyThePayloadIsFollowedByARecord) {
    const auto stub = PatternBytes(333, 6);
    const auto source = PatternBytes(1500, 7);
    WriteAll(File("stub"), stub);
    WriteAll(File("source.bin"), source);
    for (const bool digest : {false, true}) {
        ErrorText errorText;
        PackageOptions options;
        options.storeDigest = digest;
        ASSERT_TRUE(PackAsLauncher(errorText, File("target"), File("stub"), File("source.bin"), options));
        const auto target = ReadAll(File("target"));
        ASSERT_EQ(target.size(), stub.size() + source.size() + 608u) << digest;
        EXPECT_TRUE(Slice(target, 0, stub.size()) == stub);
        EXPECT_TRUE(Slice(target, stub.size(), source.size()) == source);
        const PackageFileProperty record = RecordAtEnd(target);
        EXPECT_EQ(record.ullDataOffset, stub.size());
        EXPECT_EQ(record.ullFileSize, source.size());
        EXPECT_STREQ(record.szFileName, "source.bin");
        EXPECT_EQ(std::string(record.szReserved).starts_with("xxh128:"), digest);
    }
}

// An empty payload adds only its record; packing again replaces the
// package rather than growing it.
TEST_F(PackageWriterTest, MissingTargetIsCreatedAndEmptySourceAddsOnlyTheRecord) {
    WriteAll(File("stub"), PatternBytes(100, 16));
    WriteAll(File("empty"), {});
    ErrorText errorText;
    ASSERT_TRUE(PackAsLauncher(errorText, File("new"), File("stub"), File("empty")));
    const auto target = ReadAll(File("new"));
    ASSERT_EQ(target.size(), 708u);
    EXPECT_EQ(RecordAtEnd(target).ullDataOffset, 100u);
    EXPECT_EQ(RecordAtEnd(target).ullFileSize, 0u);

    ASSERT_TRUE(PackAsLauncher(errorText, File("new"), File("stub"), File("empty")));
    EXPECT_TRUE(ReadAll(File("new")) == target);
}

TEST_F(PackageWriterTest, MissingSourceIsReportedAndTheTargetKeptAsItWas) {
    const auto existing = PatternBytes(4321, 8);
    WriteAll(File("existing"), existing);
    WriteAll(File("stub"), PatternBytes(100, 17));
    const std::string source = File("absent.exe");
    ErrorText errorText;

    EXPECT_FALSE(PackAsLauncher(errorText, File("existing"), File("stub"), source));
    EXPECT_EQ(errorText, "Open file [" + source + "] failt [CPackageFile::WriteFileData]");
    EXPECT_TRUE(ReadAll(File("existing")) == existing);

    errorText = ErrorText();
    EXPECT_FALSE(PackAsLauncher(errorText, File("fresh"), source, source));
    EXPECT_EQ(errorText, "Open file [" + source + "] failt [CPackageFile::WriteFileData]");
    EXPECT_FALSE(fs::exists(File("fresh"))) << "a failed pack left a file at the target";
}

TEST_F(PackageWriterTest, TargetThatCannotBeOpenedIsReported) {
    WriteAll(File("source"), PatternBytes(10, 9));
    WriteAll(File("stub"), PatternBytes(100, 18));
    const std::string target = File("no-such-folder/target");
    ErrorText errorText;
    EXPECT_FALSE(PackAsLauncher(errorText, target, File("stub"), File("source")));
    EXPECT_EQ(errorText, "Open file [" + target + "] failt [CPackageFile::WriteFileData]");
}

// A file already in the local folder under the name an earlier scheme
// would have drawn (base name, rand(), "_", extension) is not the writer's:
// it is neither deleted nor overwritten.
TEST_F(PackageWriterTest, TemporaryCopyNeverTouchesAFileThatWasThere) {
    WriteAll(File("setup.exe"), PatternBytes(100, 10));
    WriteAll(File("stub"), PatternBytes(100, 19));
    std::srand(4242);
    const int first = std::rand();
    const fs::path stale = fs::path(localAppData_) / ("setup" + std::to_string(first) + "_.exe");
    WriteAll(stale.string(), {'o', 'l', 'd'});
    before_.erase(stale.filename().string());

    std::srand(4242);
    ErrorText errorText;
    ASSERT_TRUE(PackAsLauncher(errorText, File("target"), File("stub"), File("setup.exe")));
    EXPECT_EQ(ReadAll(stale.string()), (std::vector<char>{'o', 'l', 'd'}));
    fs::remove(stale);
}

// A working copy that cannot be written is given up and its input read in
// place: the first write in the local folder is the stub's copy (one
// block), the second the payload's.
TEST_F(PackageWriterTest, NoTemporaryCopyPossibleReadsTheSourceInPlace) {
    const auto stub = PatternBytes(3000, 20);
    const auto source = PatternBytes(2000, 11);
    WriteAll(File("stub"), stub);
    WriteAll(File("setup"), source);
    for (const unsigned failingWrite : {1u, 2u}) {
        platform::ClearFaults();
        platform::InjectFaultAt(platform::FaultPoint::WriteFile, localAppData_, failingWrite,
                                OnPosix() ? ENOSPC : 112);
        ErrorText errorText;
        const bool packed = PackAsLauncher(errorText, File("target"), File("stub"), File("setup"));
        const unsigned writesInFolder = platform::CallsCounted(platform::FaultPoint::WriteFile);
        platform::ClearFaults();
        ASSERT_TRUE(packed) << errorText;
        EXPECT_GE(writesInFolder, failingWrite);
        EXPECT_TRUE(ReadAll(File("target")) == tarvex_test::PackageBytes(stub, source, "setup"));
    }
}

TEST_F(PackageWriterTest, NoLocalAppDataFolderReadsTheSourceInPlace) {
    // A cache folder below a plain file cannot be made.
    WriteAll(File("plain-file"), {'x'});
    home_.Set("XDG_CACHE_HOME", File("plain-file") + "/cache");
    home_.Set("HOME", File("plain-file"));
    std::string folder;
    if (platform::GetSpecialFolderPath(platform::SpecialFolder::LocalAppData, folder)) {
        GTEST_SKIP() << "the local application-data folder cannot be taken away here";
    }
    const auto source = PatternBytes(3000, 12);
    WriteAll(File("payload.msi"), source);
    WriteAll(File("stub"), PatternBytes(100, 21));
    ErrorText errorText;
    ASSERT_TRUE(PackAsLauncher(errorText, File("target"), File("stub"), File("payload.msi")));
    const auto target = ReadAll(File("target"));
    ASSERT_EQ(target.size(), 100 + source.size() + 608);
    EXPECT_STREQ(RecordAtEnd(target).szFileName, "payload.msi");
}

// A device as the target is refused before a byte is written: the package
// is written beside its target and moved there, which a device cannot take.
TEST_F(PackageWriterTest, FullDeviceAsTargetIsRefusedUnwritten) {
    std::error_code error;
    if (!fs::exists("/dev/full", error)) GTEST_SKIP() << "no /dev/full";
    WriteAll(File("source"), PatternBytes(5000, 13));
    WriteAll(File("stub"), PatternBytes(100, 22));
    ErrorText errorText = "before";
    EXPECT_FALSE(PackAsLauncher(errorText, "/dev/full", File("stub"), File("source")));
    EXPECT_EQ(errorText, "Open file [/dev/full] failt [CPackageFile::WriteFileData]");
}

// A write that fails while the package is written is named with the
// target's path (the file it is written as) and the system error of that
// write; the old target stays as it was.
TEST_F(PackageWriterTest, FileSizeLimitMidAppendNamesTheFailedWrite) {
    const auto old = PatternBytes(100, 14);
    WriteAll(File("target"), old);
    WriteAll(File("stub"), PatternBytes(60000, 23));
    WriteAll(File("source"), PatternBytes(16000, 15));
    ErrorText errorText = "before";
    bool result = true;
    {
        tarvex_test::ScopedFileSizeLimit limit(65536);
        if (!limit.Supported()) GTEST_SKIP() << "file size limits are not available";
        result = PackAsLauncher(errorText, File("target"), File("stub"), File("source"));
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(errorText, "Write file [" + File("target") + "] failt [CPackageFile::WriteFileData]");
    EXPECT_EQ(errorText.SystemCode(), std::optional<std::uint32_t>(EFBIG));
    EXPECT_TRUE(ReadAll(File("target")) == old);
}

}  // namespace
