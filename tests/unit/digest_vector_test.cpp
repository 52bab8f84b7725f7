// The payload digest on each vector unit this CPU has: every one gives
// xxHash's own XXH3-128 of the bytes, whatever the lengths and the way the
// bytes are cut into updates (the units differ in the inner loop, which runs
// on whole stripes and blocks, and in the buffering between updates).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "package/payload_digest.h"
#include "test_home.h"

namespace {

std::string OneShotDigest(const std::vector<char>& bytes) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes.data(), bytes.size()));
    std::string text = "xxh128:";
    for (unsigned char byte : canonical.digest) {
        static const char kHex[] = "0123456789abcdef";
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

struct Cut {
    const char* name;
    std::size_t size;
    std::size_t piece;  // each update's length; 0: the whole at once
};

// Around XXH3's boundaries: 240 bytes (the short forms), a stripe of 64, a
// block of 1024, its internal buffer of 256; and the reader's own pieces.
const Cut kCuts[] = {
    {"empty", 0, 0},
    {"short form", 240, 0},
    {"first long form", 241, 0},
    {"one block and a byte", 1025, 0},
    {"odd pieces", 100003, 7},
    {"pieces of the buffer's size", 65536 + 13, 256},
    {"pieces of a stripe and one", 65536 + 77, 65},
    {"large pieces with a tail", (std::size_t{3} << 20) + 12345, std::size_t{256} << 10},
};

std::string DigestWith(DigestVector vector, const std::vector<char>& bytes, std::size_t piece) {
    PayloadDigest digest(vector);
    if (piece == 0) {
        digest.Update(bytes.data(), bytes.size());
    } else {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            digest.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
        }
    }
    return digest.Text();
}

TEST(DigestVector, EveryAvailableUnitGivesXxhashsOwnDigest) {
    std::vector<DigestVector> units;
    for (DigestVector vector : {DigestVector::Baseline, DigestVector::Avx2, DigestVector::Avx512}) {
        if (DigestVectorAvailable(vector)) units.push_back(vector);
    }
    ASSERT_TRUE(DigestVectorAvailable(DigestVector::Baseline));
    EXPECT_TRUE(DigestVectorAvailable(FastestDigestVector()));
    for (const Cut& cut : kCuts) {
        const std::vector<char> bytes = tarvex_test::PatternBytes(cut.size, 9);
        const std::string expected = OneShotDigest(bytes);
        for (DigestVector vector : units) {
            EXPECT_EQ(DigestWith(vector, bytes, cut.piece), expected)
                << cut.name << ", unit " << static_cast<int>(vector);
        }
    }
    // The default unit is the fastest, and gives the same.
    const std::vector<char> bytes = tarvex_test::PatternBytes(70001, 2);
    PayloadDigest digest;
    digest.Update(bytes.data(), bytes.size());
    EXPECT_EQ(digest.Text(), OneShotDigest(bytes));
}

}  // namespace
