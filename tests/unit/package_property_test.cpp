/*
 * Tests the fixed 608-byte record that ends a package: a file name, the payload's size and offset
 * as 64-bit numbers, a marker field and a reserved field. Raw bytes are compared with padding
 * included, which pins down the field offsets, the zero fill and how long texts are cut. Marker
 * recognition is checked on hand-made blocks and the written record on real packs from sparse
 * files. The 64-bit size is checked on a pack into /dev/null, and the built launchers are searched
 * for a stray marker.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "error_text_printing.h"
#include "package/package_engine.h"
#include "package/record_marker.h"
#include "package_roads_support.h"
#include "platform/files.h"
#include "test_home.h"

using package::HoldsRecordMarker;
using package::RecordMarker;

namespace {

namespace fs = std::filesystem;
using tarvex_test::TestHome;

// Copies the object's memory as it is, padding included, so the comparisons below also require the
// padding to be zero.
std::vector<unsigned char> BytesOf(const PackageFileProperty& record) {
    const auto* first = reinterpret_cast<const unsigned char*>(&record);
    return std::vector<unsigned char>(first, first + sizeof(record));
}

TEST(PackageFileProperty, FreshRecordIsAllZero) {
    const PackageFileProperty record;
    // A fresh record must be zero in every one of its 608 bytes, padding included.
    EXPECT_EQ(BytesOf(record), std::vector<unsigned char>(608, 0));
}

TEST(PackageFileProperty, ConstructionCutsTextsToFitTheirFields) {
    const std::string longText(400, 'x');
    // 400 characters overflow every text field, so each field is cut to one less than its size,
    // leaving room for the NUL.
    const PackageFileProperty record(longText.c_str(), 7, longText.c_str(), longText.c_str());
    const auto bytes = BytesOf(record);
    EXPECT_EQ(std::string(record.szFileName), std::string(259, 'x'));
    EXPECT_EQ(std::string(record.szMarker), std::string(259, 'x'));
    EXPECT_EQ(std::string(record.szReserved), std::string(63, 'x'));
    EXPECT_EQ(record.ullFileSize, 7u);
    EXPECT_EQ(record.ullDataOffset, 0u);
    // Bytes 259, 539 and 603 are the NULs that end the name (0 to 259), the marker (280 to 539)
    // and the reserved field (540 to 603). Bytes 260 to 263 and 604 to 607 are padding before the
    // size at 264 and after the reserved field.
    for (std::size_t i : {259u, 260u, 261u, 262u, 263u, 539u, 603u, 604u, 605u, 606u, 607u}) {
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
    }
}

TEST(RecordMarker, IsTheSixteenLetters) {
    EXPECT_EQ(RecordMarker(), "ABCDEFGHIJKLMNOP");
}

struct MarkerCase {
    const char* name;
    std::vector<char> markerField;  // bytes placed at offset 280
    bool isRecord;
};

class IsRecordTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(IsRecordTest, ComparesOnlyTheMarkerAndItsNul) {
    PackageFileProperty block;
    // Other fields full of noise: recognition looks at the marker alone.
    std::memset(block.szFileName, 'z', sizeof(block.szFileName));
    block.ullFileSize = ~0ull;
    block.ullDataOffset = 12345;
    std::memset(block.szReserved, 'r', sizeof(block.szReserved));
    // The marker field is cleared first, so every byte after the copied case is NUL.
    std::memset(block.szMarker, 0, sizeof(block.szMarker));
    const auto& field = GetParam().markerField;
    std::copy(field.begin(), field.end(), block.szMarker);
    EXPECT_EQ(HoldsRecordMarker(block), GetParam().isRecord);
}

std::vector<char> Text(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }

// A match needs the sixteen letters followed by a NUL at index 16, and bytes after that NUL are
// ignored. A seventeenth letter fails, as do 260 letters with no NUL, lower case, fifteen letters
// and an empty field.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsRecordTest,
    ::testing::Values(MarkerCase{"Marker", Text(std::string("ABCDEFGHIJKLMNOP\0", 17)), true},
                      MarkerCase{"MarkerThenGarbageAfterNul",
                                 Text(std::string("ABCDEFGHIJKLMNOP\0garbage", 24)), true},
                      MarkerCase{"SeventeenLetters", Text("ABCDEFGHIJKLMNOPQ"), false},
                      MarkerCase{"NoNul", Text(std::string(260, 'A').replace(0, 16, "ABCDEFGHIJKLMNOP")), false},
                      MarkerCase{"LowerCase", Text("abcdefghijklmnop"), false},
                      MarkerCase{"Fifteen", Text("ABCDEFGHIJKLMNO"), false},
                      MarkerCase{"Empty", Text(""), false}),
    [](const auto& info) { return std::string(info.param.name); });

// The record the launcher's pack road writes after the payload.
PackageFileProperty RecordPackedFor(const TestHome& home, const std::string& payload, std::uint64_t stubSize) {
    const std::string stub = home.File("stub.exe");
    const std::string package = home.File("package.exe");
    // The stub is a sparse file of stubSize bytes, so the payload starts right after it and the
    // data offset equals stubSize.
    EXPECT_TRUE(tarvex_test::MakeSparseFile(stub, stubSize));
    ErrorText errorText;
    EXPECT_TRUE(tarvex_test::PackAsLauncher(errorText, package, stub, payload)) << errorText;
    const std::vector<char> bytes = tarvex_test::ReadAll(package);
    PackageFileProperty record;
    // If the package is shorter than a record, the zero record is returned and the caller's
    // comparisons fail.
    if (bytes.size() >= sizeof(record)) {
        std::memcpy(static_cast<void*>(&record), bytes.data() + bytes.size() - sizeof(record), sizeof(record));
    }
    return record;
}

// The worked example: setup.exe of 13,324,845 bytes at offset 783,360.
TEST(PackageFileProperty, FilledRecordHasTheExactByteLayout) {
    TestHome home;
    const std::string payload = home.File("setup.exe");
    ASSERT_TRUE(tarvex_test::MakeSparseFile(payload, 13324845));

    const PackageFileProperty record = RecordPackedFor(home, payload, 783360);

    std::vector<unsigned char> expected(608, 0);
    std::memcpy(expected.data(), "setup.exe", 9);
    // Both numbers are written low byte first: 13,324,845 is 0xCB522D and 783,360 is 0x0BF400.
    const unsigned char size[8] = {0x2D, 0x52, 0xCB, 0, 0, 0, 0, 0};
    const unsigned char offset[8] = {0x00, 0xF4, 0x0B, 0, 0, 0, 0, 0};
    std::memcpy(expected.data() + 264, size, 8);
    std::memcpy(expected.data() + 272, offset, 8);
    // The 17 bytes are the marker and its NUL; the rest of the field stays zero.
    std::memcpy(expected.data() + 280, "ABCDEFGHIJKLMNOP", 17);
    EXPECT_EQ(BytesOf(record), expected);
}

struct NameCase {
    const char* file;
    const char* stored;
};

class RecordNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(RecordNameTest, StoresBaseNameAndExtension) {
    TestHome home;
    const std::string path = home.File(GetParam().file);
    tarvex_test::WriteAll(path, std::vector<char>(5, 'p'));
    // With a 100-byte stub, the payload begins at offset 100.
    const PackageFileProperty record = RecordPackedFor(home, path, 100);
    EXPECT_STREQ(record.szFileName, GetParam().stored);
    EXPECT_EQ(record.ullFileSize, 5u);
    EXPECT_EQ(record.ullDataOffset, 100u);
    EXPECT_TRUE(HoldsRecordMarker(record));
}

// Only the base name is stored, with every dot in it kept.
INSTANTIATE_TEST_SUITE_P(Cases, RecordNameTest,
                         ::testing::Values(NameCase{"setup.exe", "setup.exe"},
                                           NameCase{"README", "README"},
                                           NameCase{"setup.x64.exe", "setup.x64.exe"}));

// A payload that is missing gets no record: nothing is packed.
TEST(PackageRecord, MissingPayloadWritesNoRecord) {
    TestHome home;
    tarvex_test::WriteAll(home.File("stub.exe"), std::vector<char>(100, 's'));
    ErrorText errorText;
    EXPECT_FALSE(tarvex_test::PackAsLauncher(errorText, home.File("package.exe"), home.File("stub.exe"),
                                             home.File("absent.exe")));
    // Not even a partial package file is left behind.
    EXPECT_FALSE(fs::exists(home.File("package.exe")));
}

// The record's size is 64 bits: a payload of more than 4 GiB (sparse), as
// the writer appends it (here to a sink, not to a file of that size).
TEST(PackageRecord, SizeIsSixtyFourBits) {
    if (!tarvex_test::CanRunPosixTools()) GTEST_SKIP() << "needs /dev/null as a sink";
    TestHome home;
    const std::string payload = home.File("huge.bin");
    // The size is 5 GiB plus 3, that is 5,368,709,123, which is past what 32 bits hold. The added
    // 3 keeps the low bits nonzero.
    const std::uint64_t size = (5ull << 30) + 3;
    if (!tarvex_test::MakeSparseFile(payload, size)) GTEST_SKIP() << "no large sparse files here";
    tarvex_test::WriteAll(home.File("stub.exe"), std::vector<char>(100, 's'));
    platform::Result<platform::File> stub = platform::OpenFile(home.File("stub.exe"), platform::File::Mode::ReadShared);
    platform::Result<platform::File> source = platform::OpenFile(payload, platform::File::Mode::ReadShared);
    // The sink discards what is written, so the whole payload streams through without needing disk
    // space.
    platform::Result<platform::File> sink = platform::OpenFile("/dev/null", platform::File::Mode::WriteKeep);
    ASSERT_TRUE(stub && source && sink);
    const platform::Result<PackageFileProperty> record =
        package::WritePackage({*stub, *source, "huge.bin"}, *sink);
    ASSERT_TRUE(record.ok()) << platform::FailureWords(record.failure());
    // WritePackage returns the record it appended, so its size field is checked directly.
    EXPECT_EQ(record->ullFileSize, size);
}

// The built launchers must not hold the marker followed by its NUL anywhere:
// every stub would then carry a false trailer. Only the launchers are checked,
// not this test binary.
class LauncherMarkerTest : public ::testing::TestWithParam<tarvex_test::LauncherKind> {};

TEST_P(LauncherMarkerTest, LauncherHoldsNoMarkerWithNul) {
    const fs::path launcher = tarvex_test::FindBuiltLauncher(GetParam());
    if (launcher.empty()) GTEST_SKIP() << "launcher not built";

    const std::vector<char> bytes = tarvex_test::ReadAll(launcher.string());
    ASSERT_GT(bytes.size(), 1000u) << launcher.string();
    std::string needle;
    for (char c = 'A'; c <= 'P'; ++c) needle += c;
    needle += '\0';
    // On failure, the message gives the byte offset of the first match.
    const auto found = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    EXPECT_EQ(found, bytes.end()) << launcher.string() << " holds the marker at "
                                  << (found - bytes.begin());
}

// Each instance is named after its launcher kind, either Native or Windows.
INSTANTIATE_TEST_SUITE_P(Launchers, LauncherMarkerTest,
                         ::testing::Values(tarvex_test::LauncherKind::Native,
                                           tarvex_test::LauncherKind::Windows),
                         [](const auto& info) {
                             return std::string(info.param == tarvex_test::LauncherKind::Native ? "Native"
                                                                                                : "Windows");
                         });

}  // namespace
