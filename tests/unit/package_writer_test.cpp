#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "error_text_printing.h"
#include "package/package_file.h"
#include "platform/folders.h"
#include "test_home.h"

namespace {

namespace fs = std::filesystem;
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

    ASSERT_TRUE(CPackageFile::PackageFile(errorText, File("package.exe"), File("stub.exe"), File("setup.exe")));
    EXPECT_EQ(errorText, "untouched");

    const auto package = ReadAll(File("package.exe"));
    ASSERT_EQ(package.size(), 14108813u);
    EXPECT_TRUE(Slice(package, 0, stub.size()) == stub);
    EXPECT_TRUE(Slice(package, 783360, payload.size()) == payload);
    const PackageFileProperty record = RecordAtEnd(package);
    EXPECT_STREQ(record.szFileName, "setup.exe");
    EXPECT_EQ(record.ullFileSize, 13324845u);
    EXPECT_EQ(record.ullDataOffset, 783360u);
    EXPECT_TRUE(CPackageFile::IsRecord(record));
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

    ASSERT_TRUE(CPackageFile::PackageFile(errorText, File("package"), File("stub"), File("payload")));

    EXPECT_EQ(fs::file_size(File("package")), 5000u + 700u + 608u);
    // A package made on Linux can be run like its stub.
    EXPECT_EQ(fs::status(File("package")).permissions(), stubPerms);
}

TEST_F(PackageWriterTest, WriteRecordFlagDecidesWhetherTheRecordFollows) {
    const auto prefix = PatternBytes(333, 6);
    const auto source = PatternBytes(1500, 7);
    WriteAll(File("source.bin"), source);
    for (int writeRecord : {0, 1, 7}) {
        WriteAll(File("target"), prefix);
        ErrorText errorText;
        ASSERT_TRUE(CPackageFile::WriteFileData(errorText, File("target"), File("source.bin"), writeRecord));
        const auto target = ReadAll(File("target"));
        ASSERT_EQ(target.size(), prefix.size() + source.size() + (writeRecord ? 608u : 0u)) << writeRecord;
        EXPECT_TRUE(Slice(target, 0, prefix.size()) == prefix);
        EXPECT_TRUE(Slice(target, prefix.size(), source.size()) == source);
        if (writeRecord) {
            const PackageFileProperty record = RecordAtEnd(target);
            EXPECT_EQ(record.ullDataOffset, prefix.size());
            EXPECT_EQ(record.ullFileSize, source.size());
            EXPECT_STREQ(record.szFileName, "source.bin");
        }
    }
}

TEST_F(PackageWriterTest, MissingTargetIsCreatedAndEmptySourceAddsOnlyTheRecord) {
    WriteAll(File("empty"), {});
    ErrorText errorText;
    ASSERT_TRUE(CPackageFile::WriteFileData(errorText, File("new"), File("empty"), 1));
    const auto target = ReadAll(File("new"));
    ASSERT_EQ(target.size(), 608u);
    EXPECT_EQ(RecordAtEnd(target).ullDataOffset, 0u);
    EXPECT_EQ(RecordAtEnd(target).ullFileSize, 0u);

    ASSERT_TRUE(CPackageFile::WriteFileData(errorText, File("new"), File("empty"), 1));
    const auto twice = ReadAll(File("new"));
    ASSERT_EQ(twice.size(), 1216u);
    EXPECT_EQ(RecordAtEnd(twice).ullDataOffset, 608u);
}

TEST_F(PackageWriterTest, MissingSourceIsReportedAndTheTargetKeptAsItWas) {
    const auto existing = PatternBytes(4321, 8);
    WriteAll(File("existing"), existing);
    const std::string source = File("absent.exe");
    ErrorText errorText;

    EXPECT_FALSE(CPackageFile::WriteFileData(errorText, File("existing"), source, 1));
    EXPECT_EQ(errorText, "Open file [" + source + "] failt [CPackageFile::WriteFileData]");
    EXPECT_TRUE(ReadAll(File("existing")) == existing);

    errorText = ErrorText();
    EXPECT_FALSE(CPackageFile::PackageFile(errorText, File("fresh"), source, source));
    EXPECT_EQ(errorText, "Open file [" + source + "] failt [CPackageFile::WriteFileData]");
    EXPECT_FALSE(fs::exists(File("fresh"))) << "a failed pack left a file at the target";
}

TEST_F(PackageWriterTest, TargetThatCannotBeOpenedIsReported) {
    WriteAll(File("source"), PatternBytes(10, 9));
    const std::string target = File("no-such-folder/target");
    ErrorText errorText;
    EXPECT_FALSE(CPackageFile::WriteFileData(errorText, target, File("source"), 1));
    EXPECT_EQ(errorText, "Open file [" + target + "] failt [CPackageFile::WriteFileData]");
}

// A file already in the local folder under the name an earlier scheme
// would have drawn (base name, rand(), "_", extension) is not the writer's:
// it is neither deleted nor overwritten.
TEST_F(PackageWriterTest, TemporaryCopyNeverTouchesAFileThatWasThere) {
    WriteAll(File("setup.exe"), PatternBytes(100, 10));
    std::srand(4242);
    const int first = std::rand();
    const fs::path stale = fs::path(localAppData_) / ("setup" + std::to_string(first) + "_.exe");
    WriteAll(stale.string(), {'o', 'l', 'd'});
    before_.erase(stale.filename().string());

    std::srand(4242);
    ErrorText errorText;
    ASSERT_TRUE(CPackageFile::WriteFileData(errorText, File("target"), File("setup.exe"), 1));
    EXPECT_EQ(ReadAll(stale.string()), (std::vector<char>{'o', 'l', 'd'}));
    fs::remove(stale);
}

// When every name is taken, the source is read in place (after 100 tries).
TEST_F(PackageWriterTest, NoTemporaryCopyPossibleReadsTheSourceInPlace) {
    const auto source = PatternBytes(2000, 11);
    WriteAll(File("setup"), source);
    std::srand(777);
    std::vector<fs::path> blockers;
    for (int i = 0; i < 100; ++i) {
        blockers.push_back(fs::path(localAppData_) / ("setup" + std::to_string(std::rand()) + "_"));
        fs::create_directories(blockers.back());
    }
    before_ = LocalAppDataEntries();

    std::srand(777);
    ErrorText errorText;
    ASSERT_TRUE(CPackageFile::WriteFileData(errorText, File("target"), File("setup"), 0));
    EXPECT_TRUE(ReadAll(File("target")) == source);
    for (const auto& blocker : blockers) fs::remove(blocker);
    before_ = LocalAppDataEntries();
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
    ErrorText errorText;
    ASSERT_TRUE(CPackageFile::WriteFileData(errorText, File("target"), File("payload.msi"), 1));
    const auto target = ReadAll(File("target"));
    ASSERT_EQ(target.size(), source.size() + 608);
    EXPECT_STREQ(RecordAtEnd(target).szFileName, "payload.msi");
}

// A write that fails inside the append is named with the target's path and
// the system error of that write.
TEST_F(PackageWriterTest, FullDeviceNamesTheFailedWriteAndItsCause) {
    std::error_code error;
    if (!fs::exists("/dev/full", error)) GTEST_SKIP() << "no /dev/full";
    WriteAll(File("source"), PatternBytes(5000, 13));
    ErrorText errorText = "before";
    EXPECT_FALSE(CPackageFile::WriteFileData(errorText, "/dev/full", File("source"), 1));
    EXPECT_EQ(errorText, "Write file [/dev/full] failt [CPackageFile::WriteFileData]");
    EXPECT_EQ(errorText.SystemCode(), std::optional<std::uint32_t>(ENOSPC));
}

TEST_F(PackageWriterTest, FileSizeLimitMidAppendNamesTheFailedWrite) {
    const auto prefix = PatternBytes(60000, 14);
    WriteAll(File("target"), prefix);
    WriteAll(File("source"), PatternBytes(16000, 15));
    ErrorText errorText = "before";
    bool result = true;
    {
        tarvex_test::ScopedFileSizeLimit limit(65536);
        if (!limit.Supported()) GTEST_SKIP() << "file size limits are not available";
        result = CPackageFile::WriteFileData(errorText, File("target"), File("source"), 1);
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(errorText, "Write file [" + File("target") + "] failt [CPackageFile::WriteFileData]");
    EXPECT_EQ(errorText.SystemCode(), std::optional<std::uint32_t>(EFBIG));
    const auto target = ReadAll(File("target"));
    EXPECT_TRUE(Slice(target, 0, prefix.size()) == prefix);
}

}  // namespace
