// The one copy routine (File::CopyFrom): the bytes that land, what the
// observer (the digest) sees, what progress reports, and a write side that
// fails while the observer reads beside the copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_error.h"
#include "platform/files.h"
#include "test_home.h"

namespace {

using platform::File;
using tarvex_test::PatternBytes;
using tarvex_test::ReadAll;
using tarvex_test::WriteAll;

// Tying the cases to the copy routine's own block size puts sizes such as "a block less one" on
// the right side of a block boundary, whatever that size is.
constexpr std::uint64_t kBlock = platform::kCopyBlockSize;

// One copy run; observed decides whether a digest observer is attached or the copy runs with an
// empty one.
struct CopyCase {
    const char* name;
    std::uint64_t sourceSize;
    std::uint64_t start;   // the source's position when the copy begins
    std::uint64_t count;   // asked for; more than is left means "to the end"
    bool observed;
};

// For example, "more asked than the source holds" has 2 * kBlock + 1 bytes and starts at 17, so
// only 2 * kBlock - 16 bytes can be copied, not 4 * kBlock.
const CopyCase kCases[] = {
    {"empty source", 0, 0, 10, true},
    {"nothing asked", 5000, 100, 0, true},
    {"one byte", 1, 0, 1, true},
    {"a block less one", kBlock - 1, 0, kBlock - 1, true},
    {"blocks and a piece from an offset", 3 * kBlock + 12345, 4096 + 7, 2 * kBlock + 999, true},
    {"more asked than the source holds", 2 * kBlock + 1, 17, 4 * kBlock, true},
    {"many digest blocks and a piece", 9 * kBlock + 4321, 4096, 9 * kBlock, true},
    {"plain copy from an offset", 2 * kBlock + 5, 33, kBlock + 3, false},
    {"plain copy past the end", 70000, 9, 1000000, false},
};

class CopyRange : public ::testing::TestWithParam<CopyCase> {
protected:
    tarvex_test::TestHome home_;
};

TEST_P(CopyRange, CopiesObservesAndReportsTheSameBytes) {
    const CopyCase& c = GetParam();
    const std::vector<char> source = PatternBytes(static_cast<std::size_t>(c.sourceSize), 3);
    const std::vector<char> prefix = PatternBytes(333, 4);
    const std::string from = home_.File("from.bin");
    const std::string to = home_.File("to.bin");
    WriteAll(from, source);
    // The target already holds 333 bytes, so opening it with WriteKeep and seeking to its end
    // shows the copy lands after them and leaves them whole.
    WriteAll(to, prefix);

    std::vector<char> seen;
    // Taken before the copy so the observer can check it is called on the copying thread.
    const std::thread::id copying = std::this_thread::get_id();
    std::vector<std::uint64_t> reports;
    std::uint64_t copied = 0;
    {
        File in;
        File out;
        ASSERT_TRUE(in.Open(from, File::Mode::ReadExisting));
        ASSERT_TRUE(out.Open(to, File::Mode::WriteKeep));
        in.Seek(c.start);
        out.SeekToEnd();
        platform::CopyObserver observe;
        if (c.observed) {
            observe = [&](const void* bytes, std::size_t size) {
                // No thread of its own: under a process limit none could start.
                EXPECT_EQ(std::this_thread::get_id(), copying) << "observer on another thread";
                const char* p = static_cast<const char*>(bytes);
                seen.insert(seen.end(), p, p + size);
            };
        }
        // The return value is the count actually copied; each progress call passes the running
        // total.
        copied = out.CopyFrom(in, c.count, observe,
                              [&](std::uint64_t so_far) { reports.push_back(so_far); });
        EXPECT_EQ(in.Position(), c.start + copied) << "the source's position moves by the copy";
    }

    // The start is clamped to the source size so the remainder cannot wrap below zero: "plain copy
    // past the end" gives min(1000000, 70000 - 9) = 69991, and "empty source" gives 0.
    const std::uint64_t expected = std::min(c.count, c.sourceSize - std::min(c.start, c.sourceSize));
    ASSERT_EQ(copied, expected);
    // Clamped the same way so the iterator never passes the source's end.
    const auto first = source.begin() + static_cast<std::ptrdiff_t>(std::min(c.start, c.sourceSize));
    std::vector<char> want = prefix;
    want.insert(want.end(), first, first + static_cast<std::ptrdiff_t>(expected));
    EXPECT_TRUE(ReadAll(to) == want) << "the target holds its own bytes, then the range";
    if (c.observed) {
        EXPECT_TRUE(seen == std::vector<char>(first, first + static_cast<std::ptrdiff_t>(expected)))
            << "the observer saw " << seen.size() << " bytes";
    }
    // Reports may repeat but never go back; when nothing was copied none are required, otherwise
    // the last one equals the total.
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1], reports[i]);
    if (expected > 0) {
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), expected);
    }
}

// Test names may hold only letters, digits and underscores, so each case's blanks become
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CopyRange, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CopyCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 name += (*p == ' ') ? '_' : *p;
                             }
                             return name;
                         });

// A destination that stops taking bytes midway fails the copy with its own
// name, also when an observer watches the copy.
TEST(CopyRangeFailure, AFullDestinationIsReportedAsTheDestinationsFailure) {
    tarvex_test::TestHome home;
    const std::string from = home.File("from.bin");
    const std::string to = home.File("to.bin");
    WriteAll(from, PatternBytes(3 * kBlock, 5));
    for (const bool observed : {false, true}) {
        // A limit just past one block lets the first block land and makes a later write fail
        // partway; the limit is set again for each pass, with and without an observer.
        tarvex_test::ScopedFileSizeLimit limit(kBlock + 100);
        if (!limit.Supported()) GTEST_SKIP() << "no file-size limit on this system";
        File in;
        File out;
        ASSERT_TRUE(in.Open(from, File::Mode::ReadExisting));
        ASSERT_TRUE(out.Open(to, File::Mode::WriteTruncate));
        std::uint64_t seen = 0;
        platform::CopyObserver observe;
        if (observed) observe = [&](const void*, std::size_t size) { seen += size; };
        // Reaching the next line means the copy went through the limit; the catch checks that the
        // error names the destination and is marked as a write.
        try {
            out.CopyFrom(in, 3 * kBlock, observe);
            ADD_FAILURE() << "the copy went through a file-size limit (observed " << observed << ")";
        } catch (const platform::FileError& error) {
            EXPECT_EQ(error.Path(), to);
            EXPECT_TRUE(error.Writing());
        }
    }
}

}  // namespace

namespace {

// A source cut short by another program while the observer reads a block
// of it fails the copy as a read of the source or copies less than asked,
// never the whole count; the process lives on.
TEST(CopyRangeFailure, ASourceCutShortUnderTheObserverFailsTheCopy) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows keeps others from changing a file the copy holds";
#else
    tarvex_test::TestHome home;
    const std::string from = home.File("from.bin");
    const std::string to = home.File("to.bin");
    WriteAll(from, PatternBytes(8 * kBlock, 6));
    File in;
    File out;
    ASSERT_TRUE(in.Open(from, File::Mode::ReadExisting));
    ASSERT_TRUE(out.Open(to, File::Mode::WriteTruncate));
    // The observer cuts the source to nothing on its first call, so later blocks are read from a
    // file that no longer holds them.
    bool cut = false;
    std::uint64_t sum = 0;
    const platform::CopyObserver observe = [&](const void* bytes, std::size_t size) {
        if (!cut) {
            std::filesystem::resize_file(from, 0);
            cut = true;
        }
        const unsigned char* p = static_cast<const unsigned char*>(bytes);
        // One byte in every 4096 touches each page of the block handed over after the cut; the
        // test reaching its end shows that did not end the process.
        for (std::size_t i = 0; i < size; i += 4096) sum += p[i];
    };
    std::uint64_t copied = 0;
    try {
        // A read failure must name the source and not be marked as a write; returning there passes
        // the test.
        copied = out.CopyFrom(in, 8 * kBlock, observe);
    } catch (const platform::FileError& error) {
        EXPECT_EQ(error.Path(), from);
        EXPECT_FALSE(error.Writing());
        return;
    }
    // Without an error the copy must report fewer bytes than the 8 * kBlock asked for.
    EXPECT_LT(copied, 8 * kBlock) << "a copy of a file cut to nothing reported whole";
#endif
}

}  // namespace
