// The optional payload digest: the writer stores it in the record's reserved
// field while it appends the payload; the reader checks the copy against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#define XXH_INLINE_ALL

#include "error_text_printing.h"
#include "app/switches.h"
#include "package/package_file.h"
#include "package_roads_support.h"
#include "package/payload_digest.h"
#include "platform/path_rules.h"
#include "expected_digest.h"
#include "test_home.h"

using app::FindSwitchInArguments;
using app::kChecksumSwitch;
using app::kSourceFileSwitch;
using package::DigestVector;
using package::DigestVectorAvailable;
using package::FastestDigestVector;
using package::PayloadDigest;

namespace {

namespace fs = std::filesystem;
using tarvex_test::ExpectedDigest;
using tarvex_test::PackAsLauncher;
using tarvex_test::PatternBytes;
using tarvex_test::UnpackAt;
using tarvex_test::ReadAll;
using tarvex_test::WriteAll;

constexpr std::size_t kRecord = 608;
constexpr std::size_t kReservedAt = 540;


class PackageDigestTest : public ::testing::Test {
protected:
    std::string File(const std::string& name) const { return home_.File(name); }

    // Packs `payload` behind a small stub; returns the package's bytes.
    std::vector<char> Pack(const std::string& package, const std::vector<char>& payload,
                           bool digest) {
        WriteAll(File("stub.exe"), PatternBytes(4099, 1));
        WriteAll(File("setup.exe"), payload);
        ErrorText errorText;
        PackageOptions options;
        options.storeDigest = digest;
        EXPECT_TRUE(PackAsLauncher(errorText, File(package), File("stub.exe"), File("setup.exe"), options))
            << errorText;
        return ReadAll(File(package));
    }

    // The reserved field of the record at the end of `bytes`, to its NUL.
    static std::string Reserved(const std::vector<char>& bytes) {
        return std::string(bytes.data() + bytes.size() - kRecord + kReservedAt);
    }

    void SetReserved(const std::string& package, const std::string& text) {
        const std::uint64_t at = fs::file_size(package) - kRecord + kReservedAt;
        std::vector<char> field(64, '\0');
        std::memcpy(field.data(), text.data(), text.size());
        tarvex_test::WriteAt(package, at, field.data(), field.size());
    }

    tarvex_test::TestHome home_;
};

TEST_F(PackageDigestTest, WriterStoresTheDigestOfThePayloadItAppends) {
    // Over two copy blocks, and the empty payload with xxHash's published value.
    const auto payload = PatternBytes(2 * 1048576 + 12345, 7);
    const auto bytes = Pack("package", payload, true);
    EXPECT_EQ(Reserved(bytes), ExpectedDigest(payload));
    EXPECT_EQ(Reserved(bytes).size(), 39u);
    // Only the text and its NUL: the rest of the field stays zero.
    const std::size_t end = bytes.size() - kRecord + kReservedAt + 39;
    for (std::size_t i = end; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;

    EXPECT_EQ(Reserved(Pack("empty", {}, true)), "xxh128:99aa06d3014798d86001c324468d497f");
}

TEST_F(PackageDigestTest, WithoutTheOptionThePackageIsByteForByteAsBefore) {
    const auto payload = PatternBytes(70000, 8);
    const auto plain = Pack("plain", payload, false);
    const auto withDigest = Pack("digest", payload, true);

    // The default options build the same bytes.
    ErrorText errorText;
    ASSERT_TRUE(PackAsLauncher(errorText, File("old"), File("stub.exe"), File("setup.exe")));
    EXPECT_TRUE(ReadAll(File("old")) == plain);
    EXPECT_EQ(Reserved(plain), "");

    // The digest changes the reserved field and nothing else.
    ASSERT_EQ(plain.size(), withDigest.size());
    const std::size_t field = plain.size() - kRecord + kReservedAt;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (i >= field && i < field + 64) continue;
        ASSERT_EQ(plain[i], withDigest[i]) << "byte " << i;
    }
}

TEST_F(PackageDigestTest, ReaderChecksTheCopyAgainstTheDigest) {
    const auto payload = PatternBytes(1048576 + 1, 9);
    Pack("package", payload, true);
    ErrorText errorText = "earlier text";
    ASSERT_TRUE(UnpackAt(errorText, File("out.exe"), File("package")));
    EXPECT_TRUE(ReadAll(File("out.exe")) == payload);

    // Hex digits in upper case are still the same digest.
    std::string upper = ExpectedDigest(payload);
    for (std::size_t i = 7; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
    SetReserved(File("package"), upper);
    ASSERT_TRUE(UnpackAt(errorText, File("out.exe"), File("package")));
    EXPECT_TRUE(ReadAll(File("out.exe")) == payload);
}

// A payload that is not the one packed is refused, and no output is left to
// be started, not even one that was there before.
TEST_F(PackageDigestTest, MismatchFailsAndDeletesTheOutput) {
    const auto payload = PatternBytes(300000, 10);
    const std::size_t stub = 4099;
    struct Damage {
        const char* what;
        std::uint64_t at;  // from the start of the package
        char byte;
    };
    const Damage damages[] = {
        {"first payload byte", stub, 'X'},
        {"last payload byte", stub + payload.size() - 1, 'Y'},
        {"a digit of the digest", stub + payload.size() + kReservedAt + 20, 'f'},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        Pack("package", payload, true);
        auto bytes = ReadAll(File("package"));
        char replacement = damage.byte;
        if (bytes[damage.at] == replacement) replacement = replacement == 'f' ? '0' : 'Z';
        tarvex_test::WriteAt(File("package"), damage.at, &replacement, 1);

        WriteAll(File("out.exe"), {'o', 'l', 'd'});
        ErrorText errorText;
        EXPECT_FALSE(UnpackAt(errorText, File("out.exe"), File("package")));
        EXPECT_EQ(errorText, "The file is invalid [CPackageFile::UnPackageFile]");
        EXPECT_FALSE(errorText.SystemCode()) << "no system call failed";
        EXPECT_FALSE(fs::exists(File("out.exe")));
    }
}

// Only "xxh128:" and exactly 32 hex digits is a digest; the reader ignores
// anything else in the field, as it always has, and extracts as the record says.
TEST_F(PackageDigestTest, OtherReservedContentIsIgnored) {
    const auto payload = PatternBytes(5000, 11);
    const std::string digest = ExpectedDigest(PatternBytes(5000, 12));  // another payload's
    // Built with append: GCC 12 warns falsely on "literal" + string here.
    const auto join = [](std::string head, const std::string& tail) { return head.append(tail); };
    const std::string texts[] = {
        "something else",
        digest.substr(0, 38),                     // 31 digits
        join(digest, "0"),                        // 33 digits
        join("XXH128:", digest.substr(7)),        // the prefix in other letter case
        join("xxh128:", std::string(32, 'g')),    // no hex digits
        join("xxh64:", digest.substr(7)),         // another name
        join(" ", digest.substr(0, 38)),          // a leading blank
    };
    Pack("package", payload, false);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        SetReserved(File("package"), text);
        ErrorText errorText;
        EXPECT_TRUE(UnpackAt(errorText, File("out.exe"), File("package")));
        EXPECT_TRUE(ReadAll(File("out.exe")) == payload);
    }
}

// "/CHECKSUM" is a flag like "/COMPRESS": a whole argument in any letter
// case; as the value of a value switch it is that value and no flag.
TEST(ChecksumSwitch, CountsOnlyAsAWholeArgumentOutsideValues) {
    const platform::TextRules rules = platform::NativeTextRules();
    std::string value = "untouched";
    const std::vector<std::string> asValue = {"/COMPRESS", "/SOURCE_FILE", "/checksum", "/TARGET_FILE", "t"};
    ASSERT_TRUE(FindSwitchInArguments(asValue, kSourceFileSwitch, value, rules));
    EXPECT_EQ(value, "/checksum");
    EXPECT_FALSE(FindSwitchInArguments(asValue, kChecksumSwitch, value, rules));
    EXPECT_TRUE(FindSwitchInArguments({"/COMPRESS", "/Checksum"}, kChecksumSwitch, value, rules));
    EXPECT_FALSE(FindSwitchInArguments({"/COMPRESS", "/CHECKSUMS"}, kChecksumSwitch, value, rules));
    EXPECT_FALSE(FindSwitchInArguments({"/COMPRESS"}, kChecksumSwitch, value, rules));
}

// The digest on each vector unit this CPU has: every one gives xxHash's own
// XXH3-128 of the bytes, whatever the lengths and the way the bytes are cut
// into updates (the units differ in the inner loop, which runs on whole
// stripes and blocks, and in the buffering between updates).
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
    for (DigestVector vector : {DigestVector::Baseline, DigestVector::Avx2}) {
        if (DigestVectorAvailable(vector)) units.push_back(vector);
    }
    ASSERT_TRUE(DigestVectorAvailable(DigestVector::Baseline));
    EXPECT_TRUE(DigestVectorAvailable(FastestDigestVector()));
    for (const Cut& cut : kCuts) {
        const std::vector<char> bytes = tarvex_test::PatternBytes(cut.size, 9);
        const std::string expected = ExpectedDigest(bytes);
        for (DigestVector vector : units) {
            EXPECT_EQ(DigestWith(vector, bytes, cut.piece), expected)
                << cut.name << ", unit " << static_cast<int>(vector);
        }
    }
    // The default unit is AVX2 wherever the CPU has it (never the widest
    // for its width), and gives the same.
    EXPECT_EQ(FastestDigestVector(),
              DigestVectorAvailable(DigestVector::Avx2) ? DigestVector::Avx2 : DigestVector::Baseline);
    const std::vector<char> bytes = tarvex_test::PatternBytes(70001, 2);
    PayloadDigest digest;
    digest.Update(bytes.data(), bytes.size());
    EXPECT_EQ(digest.Text(), ExpectedDigest(bytes));
}

}  // namespace
