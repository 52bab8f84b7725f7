// Packages that were damaged in transit or made by an attacker: each one is
// refused with a report, or its payload is extracted exactly as its record
// says. Nothing is read from outside the package or written beyond the
// record's payload.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "error_text_printing.h"
#include "package/package_engine.h"
#include "package_bytes.h"
#include "package_roads_support.h"
#include "signing_fixture.h"
#include "test_home.h"

namespace {

using namespace tarvex_test;  // package bytes, file helpers, the home and the roads
constexpr std::uint64_t kMiB = 1048576;
const std::string kInvalid = "The file is invalid [CPackageFile::UnPackageFile]";

std::vector<char> Slice(const std::vector<char>& bytes, std::uint64_t from, std::uint64_t size) {
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(from);
    return std::vector<char>(begin, begin + static_cast<std::ptrdiff_t>(size));
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PackageHostileTest : public ::testing::Test {
protected:
    std::string File(const std::string& name) const { return home_.File(name); }

    // Stages `package` into "out" as the install road does and checks the
    // one allowed outcome:
    // `expected` byte for byte, or (when absent) a refusal with a report and
    // no payload bytes written. No other file appears beside them.
    void ExpectExtraction(const std::vector<char>& package, const std::vector<char>* expected,
                          const std::string& report = kInvalid) {
        WriteAll(File("package"), package);
        fs::remove(File("out"));
        const std::vector<std::string> before = Names(home_.Scratch().Path());
        ErrorText errorText;
        const bool extracted = UnpackAt(errorText, File("out"), File("package"));
        if (expected != nullptr) {
            ASSERT_TRUE(extracted) << errorText;
            EXPECT_TRUE(ReadAll(File("out")) == *expected) << "the payload differs from the record's bytes";
        } else {
            EXPECT_FALSE(extracted);
            EXPECT_EQ(errorText, report);
            EXPECT_EQ(fs::exists(File("out")) ? fs::file_size(File("out")) : 0u, 0u)
                << "bytes were written for a refused package";
        }
        std::vector<std::string> after = Names(home_.Scratch().Path());
        std::erase(after, std::string("out"));
        EXPECT_EQ(after, before) << "files appeared beside the package";
        EXPECT_TRUE(ReadAll(File("package")) == package) << "the package was changed";
    }

    // The same over an earlier output: the payload replaces it, and the
    // report given before is cleared; a refusal leaves no package bytes
    // there (the earlier output is moved aside) and the report is set.
    void ExpectExtractionOverEarlierOutput(const std::vector<char>& package, const std::vector<char>* expected) {
        WriteAll(File("package"), package);
        const auto earlier = PatternBytes(9999, 33);
        WriteAll(File("out"), earlier);
        ErrorText errorText = "before";
        const bool extracted = UnpackAt(errorText, File("out"), File("package"));
        const auto out = fs::exists(File("out")) ? ReadAll(File("out")) : std::vector<char>();
        if (expected != nullptr) {
            EXPECT_TRUE(extracted);
            EXPECT_EQ(errorText, "");
            EXPECT_TRUE(out == *expected) << "the earlier output was not replaced by the payload";
        } else {
            EXPECT_FALSE(extracted);
            EXPECT_EQ(errorText, kInvalid);
            EXPECT_TRUE(out.empty() || out == earlier) << "package bytes were written for a refused package";
        }
    }

    tarvex_test::TestHome home_;
};

// ------------------------------------------------ records that point anywhere

struct PointerCase {
    const char* name;
    std::uint64_t size;
    std::uint64_t offset;  // kAtRecord: the record's own position
    bool extracted;
};

constexpr std::uint64_t kAtRecord = ~0ull - 1;
constexpr std::uint64_t kTop = ~0ull;

// The package: 1000 stub bytes, 500 payload bytes, the record, 100 foreign
// bytes; 2208 bytes in all, the record at 1500.
class PackageHostilePointerTest : public PackageHostileTest,
                                  public ::testing::WithParamInterface<PointerCase> {};

TEST_P(PackageHostilePointerTest, RecordIsFollowedExactlyOrRefused) {
    const PointerCase& c = GetParam();
    const std::uint64_t offset = c.offset == kAtRecord ? 1500 : c.offset;
    const auto package = Concat({PatternBytes(1000, 40), PatternBytes(500, 41), RecordBytes("p", c.size, offset),
                                 PatternBytes(100, 42)});
    ASSERT_EQ(package.size(), 2208u);
    if (c.extracted) {
        const auto expected = Slice(package, offset, c.size);
        ExpectExtraction(package, &expected);
        ExpectExtractionOverEarlierOutput(package, &expected);
    } else {
        ExpectExtraction(package, nullptr);
        ExpectExtractionOverEarlierOutput(package, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageHostilePointerTest,
    ::testing::Values(PointerCase{"ThePayload", 500, 1000, true},
                      PointerCase{"EmptyRightBeforeTheRecord", 0, 1500, true},
                      // Anything that does not end where the record starts,
                      // or starts at byte 0 (the stub), is refused.
                      PointerCase{"NothingAtZero", 0, 0, false},
                      PointerCase{"FirstByte", 1, 0, false},
                      PointerCase{"TheStubAndThePayload", 1500, 0, false},
                      PointerCase{"LastByte", 1, 2207, false},
                      PointerCase{"TheRecordItself", kRecord, kAtRecord, false},
                      PointerCase{"RunsIntoTheRecord", 501, 1000, false},
                      PointerCase{"EndsShortOfTheRecord", 499, 1000, false},
                      PointerCase{"PackageLengthFromOne", 2208, 1, false},
                      PointerCase{"OneByteAtTheLength", 1, 2208, false},
                      PointerCase{"OffsetAtTopSumWrapsToZero", 1, kTop, false},
                      PointerCase{"OffsetNearTopSumWrapsToZero", kRecord, kTop - kRecord + 1, false},
                      PointerCase{"OffsetBeyondSeekRange", 0, 1ull << 63, false},
                      PointerCase{"OffsetJustBeyondSeekRange", 1, (1ull << 63) + 7, false},
                      PointerCase{"SizeAtTopFromOne", kTop, 1, false},
                      PointerCase{"SizeNearTopSumWrapsToLength", kTop - 100, 2309, false},
                      PointerCase{"SizeNegativeAsSigned", 1ull << 63, 0, false},
                      // Payloads that lie inside the package but do not end
                      // where their record starts, and ones past its end.
                      PointerCase{"EmptyPayloadInsideTheStub", 0, 1000, false},
                      PointerCase{"WholeFile", 2208, 0, false},
                      PointerCase{"RunsOverTheRecord", 1000, 1000, false},
                      PointerCase{"EndsAtLastByte", 8, 2200, false},
                      PointerCase{"EmptyAtTheEnd", 0, 2208, false},
                      PointerCase{"SizeLargerThanPackage", 2209, 0, false},
                      PointerCase{"RunsPastTheEnd", 500, 1709, false},
                      PointerCase{"OffsetPastTheEnd", 0, 2209, false},
                      PointerCase{"SumOverflows", 100, ~0ull - 50, false},
                      PointerCase{"HugeSize", ~0ull, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A record whose name fills all 260 bytes without a NUL, and every gap and
// spare field filled with junk: a record all the same, copied out whole.
TEST_F(PackageHostileTest, NameWithoutNulAndJunkInEveryOtherFieldIsStillARecord) {
    const auto payload = PatternBytes(777, 43);
    auto record = RecordBytes("", payload.size(), 300);
    std::fill(record.begin(), record.begin() + 264, 'N');       // name and the gap after it
    std::fill(record.begin() + 297, record.end(), '\xFF');      // after the marker's NUL
    const auto package = Concat({PatternBytes(300, 44), payload, record, PatternBytes(33, 45)});

    WriteAll(File("package"), package);
    const platform::Result<package::FoundRecord> found = FindRecordIn(File("package"));
    ASSERT_TRUE(found.ok());
    const PackageFileProperty& out = found->record;
    EXPECT_EQ(std::memcmp(&out, record.data(), kRecord), 0);
    EXPECT_EQ(std::string(out.szFileName, sizeof(out.szFileName)), std::string(260, 'N'));
    ExpectExtraction(package, &payload);
}

// ------------------------------------------------- markers at block edges

// Wherever a reader's blocks may begin or end (whole MiB back from the last
// candidate, MiB less an overlap, or whole MiB from the start of the file),
// a record whose marker straddles that edge, or lies just on either side of
// it, is found where it is. A decoy that looks like a record except for its
// last letter straddles the same edge in a second pass and must be stepped
// over for the true record below it.
TEST_F(PackageHostileTest, MarkerAtEveryBlockEdgeIsFound) {
    const std::uint64_t length = 3 * kMiB + 4321;
    const std::string path = File("package");
    auto bytes = PatternBytes(length, 46);
    const auto deep = RecordBytes("deep", 10, 5);
    std::copy(deep.begin(), deep.end(), bytes.begin() + 100);
    WriteAll(path, bytes);

    const std::uint64_t lastMarker = length - kRecord + 280;  // of the last candidate
    std::vector<std::uint64_t> edges;
    for (std::uint64_t k = 1; k <= 2; ++k) {
        edges.push_back(lastMarker + 17 - k * kMiB);         // blocks back from the end
        edges.push_back(lastMarker + 17 - k * (kMiB - 16));  // with a marker-long overlap
        edges.push_back(k * kMiB);                           // aligned to the file start
    }
    const auto decoyMarker = std::string("ABCDEFGHIJKLMNOPQ");
    int cases = 0;
    for (const std::uint64_t edge : edges) {
        for (std::int64_t delta = -20; delta <= 20; ++delta) {
            const std::uint64_t marker = edge + static_cast<std::uint64_t>(delta);
            const std::uint64_t position = marker - 280;
            SCOPED_TRACE("edge " + std::to_string(edge) + " delta " + std::to_string(delta));
            ++cases;

            const auto record = RecordBytes("edge", 1, position);
            tarvex_test::WriteAt(path, position, record.data(), record.size());
            platform::Result<package::FoundRecord> found = FindRecordIn(path);
            ASSERT_TRUE(found.ok());
            EXPECT_EQ(found->record.ullDataOffset, position) << "another record was taken";
            EXPECT_STREQ(found->record.szFileName, "edge");

            // The same place holding a decoy: the scan goes on down to "deep".
            tarvex_test::WriteAt(path, marker, decoyMarker.data(), decoyMarker.size());
            found = FindRecordIn(path);
            ASSERT_TRUE(found.ok());
            EXPECT_STREQ(found->record.szFileName, "deep");

            tarvex_test::WriteAt(path, position, bytes.data() + position, kRecord);
        }
    }
    EXPECT_EQ(cases, 6 * 41);
    EXPECT_TRUE(ReadAll(path) == bytes);
}

// ------------------------------------------------------- truncated packages

// A package made by the writer whose stub is itself a package (a launcher
// that already carried a payload), then signed: padding to a multiple of 8
// and a certificate table. Cut at every interesting place, it yields the
// payload of the last whole record before the cut, or is refused.
TEST_F(PackageHostileTest, PackageCutAnywhereYieldsTheLastWholeRecordOrIsRefused) {
    const auto innerStub = PatternBytes(2000, 47);
    const auto innerPayload = PatternBytes(1111, 48);
    const auto outerPayload = PatternBytes(3001, 49);
    // Laid out whole: the writer would take only the stub's own image.
    auto whole = PackageBytes(PackageBytes(innerStub, innerPayload, "inner.exe"), outerPayload, "setup.exe");

    const std::uint64_t innerEnd = innerStub.size() + innerPayload.size() + kRecord;
    const std::uint64_t stubEnd = innerEnd;
    const std::uint64_t trailer = stubEnd + outerPayload.size();
    const std::uint64_t trailerEnd = trailer + kRecord;
    ASSERT_EQ(whole.size(), trailerEnd);
    const std::uint64_t padded = (trailerEnd + 7) / 8 * 8;
    whole.resize(padded, '\0');
    const auto table = PatternBytes(1500, 50);
    whole.insert(whole.end(), table.begin(), table.end());
    const std::uint64_t length = whole.size();

    const std::uint64_t cuts[] = {
        0, 1, 300, kRecord - 1, kRecord, kRecord + 1,             // inside the first stub
        innerEnd - 1, innerEnd, innerEnd + 1, stubEnd + 1,        // the inner trailer
        stubEnd + outerPayload.size() / 2, trailer - 1, trailer,  // inside the payload
        trailer + 1, trailer + 264, trailer + 280, trailer + 296, trailer + 297,
        trailer + 540, trailerEnd - 1,                            // inside the trailer
        trailerEnd, padded, padded + 1, padded + 750, length - 1, length,  // the signature
    };
    for (const std::uint64_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(length));
        const auto damaged = Slice(whole, 0, cut);
        if (cut >= trailerEnd) {
            ExpectExtraction(damaged, &outerPayload);
        } else if (cut >= innerEnd) {
            ExpectExtraction(damaged, &innerPayload);
        } else if (cut < kRecord) {
            ExpectExtraction(damaged, nullptr,
                             "The file[" + File("package") + "] is invalid1 CPackageFile::GetFilePro");
        } else {
            ExpectExtraction(damaged, nullptr);
        }
    }
}

// A signed package whose signature was taken off again by the signing tool
// still yields its payload.
TEST_F(PackageHostileTest, PackageWhoseSignatureWasRemovedStillYieldsThePayload) {
    const fs::path launcher = tarvex_test::FindBuiltLauncher(tarvex_test::LauncherKind::Windows);
    if (const std::string why = SigningUnavailable(launcher); !why.empty()) GTEST_SKIP() << why;
    const auto payload = PatternBytes(4097, 51);
    ASSERT_NO_FATAL_FAILURE(MakeSignedPackage(home_, launcher, payload));
    const FolderSigner signer = SignerIn(home_);
    ASSERT_EQ(tarvex_signing::Shell("osslsigncode remove-signature -in " + signer.Quoted("signed.exe") + " -out " +
                                   signer.Quoted("unsigned.exe")),
              0);

    const auto unsignedPackage = ReadAll(File("unsigned.exe"));
    ASSERT_GE(unsignedPackage.size(), fs::file_size(File("package.exe")));
    ExpectExtraction(unsignedPackage, &payload);
}

}  // namespace
