// The install road's one pass over a package: the temporary copy of the whole
// package and the payload's extraction written from one read of each block,
// with the checks an extraction makes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#define XXH_INLINE_ALL

#include "package/copy_and_extract.h"
#include "platform/file_error.h"
#include "actions_test_support.h"
#include "package/package_engine.h"
#include "package_bytes.h"
#include "expected_digest.h"
#include "test_home.h"

namespace {

using package::CopyAndExtract;
using package::FoundRecord;
using platform::File;
using tarvex_test::Concat;
using tarvex_test::ExpectedDigest;
using tarvex_test::PatternBytes;
using tarvex_test::ReadAll;
using tarvex_test::WriteAll;


std::vector<char> Record(std::uint64_t size, std::uint64_t offset, const std::string& reserved = "") {
    PackageFileProperty record("setup.exe", size, "ABCDEFGHIJKLMNOP", reserved.c_str());
    record.ullDataOffset = offset;
    std::vector<char> bytes(sizeof(record));
    std::memcpy(bytes.data(), static_cast<const void*>(&record), sizeof(record));
    return bytes;
}

// A stub of an odd length, so that the payload starts inside a block.
const std::vector<char> kStub = PatternBytes(4099, 31);

class CopyAndExtractTest : public ::testing::Test {
protected:
    // Writes the package, opens it and the two new files, finds the record;
    // each case of a table gets files of its own.
    void Open(const std::vector<char>& package) {
        ++run_;
        package_.Close();
        copy_.Close();
        output_.Close();
        WriteAll(Path("package"), package);
        ASSERT_TRUE(package_.Open(Path("package"), File::Mode::ReadShared));
        ASSERT_TRUE(copy_.Open(Path("copy"), File::Mode::CreateHeld));
        ASSERT_TRUE(output_.Open(Path("output"), File::Mode::CreateHeld));
        const auto found = package::LocateRecord(package_);
        ASSERT_TRUE(found) << platform::FailureWords(found.failure());
        found_ = *found;
    }
    std::string Path(const std::string& name) const { return home_.File(name + std::to_string(run_)); }
    std::vector<char> Written(File& file, const std::string& name) {
        file.Close();
        return ReadAll(Path(name));
    }

    tarvex_test::TestHome home_;
    File package_;
    File copy_;
    File output_;
    FoundRecord found_;
    int run_ = 0;
};

// Copied whole and extracted, with and without the copy, for payloads
// inside one block, over several and empty; the digest of what was written
// is kept, and checked where the record carries one.
TEST_F(CopyAndExtractTest, WritesTheWholePackageAndThePayloadFromOneRead) {
    struct Case {
        const char* name;
        std::size_t payloadSize;
        bool withCopy;
        bool recordCarriesDigest;
    };
    const Case cases[] = {
        {"small payload", 1000, true, false},
        {"over several blocks", 3 * platform::kDigestBlockSize + 12345, true, false},
        {"over several blocks, digest in the record", 3 * platform::kDigestBlockSize + 12345, true, true},
        {"without a copy, only the payload read", 2 * platform::kDigestBlockSize + 7, false, true},
        {"empty payload", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<char> payload = PatternBytes(c.payloadSize, 32);
        const std::vector<char> package =
            Concat({kStub, payload, Record(payload.size(), kStub.size(), c.recordCarriesDigest ? ExpectedDigest(payload) : "")});
        Open(package);
        std::uint64_t lastDone = 0, lastTotal = 0;
        bool forward = true;
        const auto done = CopyAndExtract(package_, found_, c.withCopy ? &copy_ : nullptr, output_, true,
                                         [&](std::uint64_t soFar, std::uint64_t total) {
                                             forward = forward && soFar >= lastDone && soFar <= total;
                                             lastDone = soFar;
                                             lastTotal = total;
                                         });
        ASSERT_TRUE(done) << platform::FailureWords(done.failure());
        EXPECT_EQ(Written(output_, "output"), payload);
        EXPECT_EQ(done->payload.size, payload.size());
        EXPECT_EQ(done->payload.digest, ExpectedDigest(payload));
        EXPECT_EQ(done->copyWhole, c.withCopy);
        EXPECT_EQ(Written(copy_, "copy"), c.withCopy ? package : std::vector<char>());
        const std::uint64_t total = (c.withCopy ? package.size() : 0) + payload.size();
        EXPECT_TRUE(forward) << "the progress went back or past its total";
        EXPECT_EQ(lastDone, total);
        EXPECT_EQ(lastTotal, total);
    }
}

// A package the pass must refuse: the failure names the package, and
// nothing of a misplaced payload is written.
TEST_F(CopyAndExtractTest, RefusesWhatAnExtractionRefuses) {
    const std::vector<char> payload = PatternBytes(2 * platform::kDigestBlockSize + 99, 33);
    struct Case {
        const char* name;
        std::vector<char> package;
        platform::FailureKind failure;
    };
    const Case cases[] = {
        {"digest that does not match", Concat({kStub, payload, Record(payload.size(), kStub.size(), ExpectedDigest(kStub))}),
         platform::FailureKind::DigestMismatch},
        {"payload that ends before its record",
         Concat({kStub, payload, Record(payload.size() - 1, kStub.size())}), platform::FailureKind::MisplacedPayload},
        {"payload that would run past its record",
         Concat({kStub, payload, Record(payload.size() + 1, kStub.size())}), platform::FailureKind::MisplacedPayload},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.package);
        const auto done = CopyAndExtract(package_, found_, &copy_, output_);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.failure().kind, c.failure);
        EXPECT_EQ(done.failure().path, Path("package"));
        if (c.failure == platform::FailureKind::MisplacedPayload) {
            EXPECT_TRUE(Written(output_, "output").empty());
            EXPECT_TRUE(Written(copy_, "copy").empty());
        }
    }
}

// A package that grows or shrinks while it is read is not the package whose
// record was read. (On Windows the reading handle keeps every writer out.)
TEST_F(CopyAndExtractTest, PackageThatChangesWhileReadFails) {
    if (!tarvex_test::OnPosix()) GTEST_SKIP() << "the package cannot be changed while it is open";
    const std::vector<char> payload = PatternBytes(3 * platform::kDigestBlockSize, 34);
    const std::vector<char> package = Concat({kStub, payload, Record(payload.size(), kStub.size())});
    struct Case {
        const char* name;
        std::uint64_t newLength;
    };
    const Case cases[] = {{"grows", package.size() + 1}, {"shrinks", package.size() / 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(package);
        bool changed = false;
        const auto done = CopyAndExtract(package_, found_, &copy_, output_, false,
                                         [&](std::uint64_t, std::uint64_t) {
                                             if (changed) return;
                                             std::filesystem::resize_file(Path("package"), c.newLength);
                                             changed = true;
                                         });
        ASSERT_FALSE(done);
        EXPECT_EQ(done.failure().kind, platform::FailureKind::ChangedWhileRead);
    }
}

// The copy is a by-product: one that cannot be written is given up and the
// payload still comes out whole.
TEST_F(CopyAndExtractTest, CopyThatCannotBeWrittenIsGivenUp) {
    const std::vector<char> payload = PatternBytes(2 * platform::kDigestBlockSize + 5, 35);
    Open(Concat({kStub, payload, Record(payload.size(), kStub.size())}));
    File readOnly;
    WriteAll(Path("read-only copy"), {});
    ASSERT_TRUE(readOnly.Open(Path("read-only copy"), File::Mode::ReadExisting));
    const auto done = CopyAndExtract(package_, found_, &readOnly, output_);
    ASSERT_TRUE(done) << platform::FailureWords(done.failure());
    EXPECT_FALSE(done->copyWhole);
    EXPECT_EQ(Written(output_, "output"), payload);
}

// What the progress throws (a stop the user asked for) ends the pass at
// that block, as the failure it carries.
TEST_F(CopyAndExtractTest, ProgressThatThrowsEndsThePass) {
    const std::vector<char> payload = PatternBytes(4 * platform::kDigestBlockSize, 36);
    Open(Concat({kStub, payload, Record(payload.size(), kStub.size())}));
    int calls = 0;
    const auto done = CopyAndExtract(package_, found_, &copy_, output_, false,
                                     [&](std::uint64_t, std::uint64_t) {
                                         if (++calls == 2) throw platform::FileError("stop", 4, Path("output"), true);
                                     });
    ASSERT_FALSE(done);
    EXPECT_EQ(done.failure().path, Path("output"));
    EXPECT_EQ(calls, 2) << "the pass went on after the stop";
    EXPECT_LT(Written(output_, "output").size(), payload.size());
}

}  // namespace
