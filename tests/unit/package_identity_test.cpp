// The pieces that give a Windows package its product's identity: texts
// turned into UTF-16 or refused, version numbers read from a version text,
// icon files taken apart or refused, and the launcher's resource section
// read and written back.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/icon_maker.h"
#include "package/icon_file.h"
#include "package/identity_resources.h"
#include "package/input_problem.h"
#include "package/pe_image.h"
#include "package/product_identity.h"
#include "package/resource_section.h"
#include "package/utf16_text.h"
#include "package/version_resource.h"
#include "package/version_texts.h"
#include "platform/files.h"
#include "test_home.h"

using package::AppendUtf16;
using package::ApplyIdentity;
using package::BuildVersionResource;
using package::CheckIdentity;
using package::ElevationLevel;
using package::IconGroupResource;
using package::IconImage;
using package::IdentityField;
using package::IdentityFields;
using package::IdentityProblem;
using package::IdentityValue;
using package::ManifestLevel;
using package::ParseVersionNumbers;
using package::ProblemText;
using package::ProductIdentity;
using package::ProductNameOf;
using package::ReadIconFile;
using package::ReadResources;
using package::Resource;
using package::ReadVersionTexts;
using package::WriteResources;

namespace {

// Each case appends to a buffer that already holds "x". A pass shows the UTF-16 bytes, low byte
// first, added after it. A refusal shows the buffer left exactly as it was. The refused inputs
// cover a lone continuation byte, an overlong form, an encoded surrogate, a code point above
// U+10FFFF and a sequence cut short.
TEST(ProductIdentity, TextsBecomeUtf16OrAreRefused) {
    struct Case {
        const char* name;
        std::string utf8;
        bool valid;
        std::string utf16;
    };
    // In the surrogate case the pair 0xD83D, 0xDE00 is written low byte first, so four UTF-8 bytes
    // become four UTF-16 bytes.
    const Case cases[] = {
        {"ASCII", "Ab", true, std::string("A\0b\0", 4)},
        {"two bytes", "\xC3\xA9", true, std::string("\xE9\0", 2)},
        {"three bytes", "\xE6\x97\xA5", true, std::string("\xE5\x65", 2)},
        {"four bytes: a surrogate pair", "\xF0\x9F\x98\x80", true, std::string("\x3D\xD8\x00\xDE", 4)},
        {"Latin-1, not UTF-8", "caf\xE9", false, ""},
        {"a continuation byte alone", "\x80", false, ""},
        {"an overlong slash", "\xC0\xAF", false, ""},
        {"an encoded surrogate", "\xED\xA0\x80", false, ""},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, ""},
        {"cut short", "\xE6\x97", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "x" prefix makes both outcomes visible: on success the converted bytes must follow
        // it, and on refusal nothing at all may be appended.
        std::string out = "x";
        EXPECT_EQ(AppendUtf16(c.utf8, out), c.valid);
        EXPECT_EQ(out, c.valid ? "x" + c.utf16 : "x");
    }
}

// The length limit counts characters, not bytes: 256 two-byte characters (512 bytes) pass, while
// 257 ASCII characters fail. Control characters are refused in the C0 range, as DEL, and across
// the C1 range up to its last member U+009F. U+00A0, just past C1, is accepted. A version text is
// refused for bad UTF-8 or for a number over 65535, and 65535 in all four places passes.
TEST(ProductIdentity, TextsAreCheckedBeforePacking) {
    struct Case {
        const char* name;
        const char* field;  // null: the file name
        std::string text;
        std::string problem;  // empty: taken
    };
    const Case cases[] = {
        {"256 characters", "product-name", std::string(256, 'x'), ""},
        {"256 non-ASCII characters", "company", [] {
             std::string s;
             for (int i = 0; i < 256; ++i) s += "\xC3\xA9";
             return s;
         }(), ""},
        {"257 characters", "product-name", std::string(257, 'x'),
         "the product name is longer than 256 characters"},
        {"a line break", "copyright", "a\nb", "the copyright holds a control character"},
        {"a DEL", "description", "a\x7F", "the description holds a control character"},
        {"a C1 CSI (U+009B)", "product-name", "a\xC2\x9B" "2J", "the product name holds a control character"},
        {"a C1 NEL (U+0085)", "company", "a\xC2\x85" "b", "the company holds a control character"},
        {"the last C1 (U+009F)", nullptr, "a\xC2\x9F.exe", "the file name holds a control character"},
        {"the first after C1 (U+00A0)", "copyright", "a\xC2\xA0" "b", ""},
        {"not UTF-8", "product-version", "1.0\xFF", "the product version is not valid UTF-8"},
        {"a version number over 65535", "product-version", "1.65536", "the product version has a number over 65535"},
        {"version numbers of 65535", "product-version", "65535.65535.65535.65535", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null field sets the file name instead of an entry in the texts map, so one table
        // covers both kinds of input.
        ProductIdentity identity;
        (c.field == nullptr ? identity.fileName : identity.texts[c.field]) = c.text;
        const std::optional<IdentityProblem> problem = CheckIdentity(identity);
        // A missing problem compares as the empty string, which is what the accepted cases expect.
        EXPECT_EQ(problem ? problem->Text() : std::string(), c.problem);
    }
}

// Only the leading run of dot-separated numbers counts. "v2.5.1-beta" gives 2, 5, 1, 0 once the v
// is skipped. "2024 R2" stops at the space, and a fifth number is dropped. Text with no number
// gives all zeros rather than a refusal. The only refusal is a number above 65535, the most a
// 16-bit part holds.
TEST(ProductIdentity, VersionNumbersComeFromTheLeadingNumbers) {
    struct Case {
        const char* text;
        bool valid;
        std::array<std::uint16_t, 4> numbers;
    };
    const Case cases[] = {
        {"1.2.3.4", true, {1, 2, 3, 4}},   {"v2.5.1-beta", true, {2, 5, 1, 0}},
        {"10", true, {10, 0, 0, 0}},       {"nightly", true, {0, 0, 0, 0}},
        {"", true, {0, 0, 0, 0}},          {"1.2.3.4.5", true, {1, 2, 3, 4}},
        {"3.", true, {3, 0, 0, 0}},        {"2024 R2", true, {2024, 0, 0, 0}},
        {"65535.0", true, {65535, 0, 0, 0}}, {"1.65536", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::array<std::uint16_t, 4> numbers{};
        EXPECT_EQ(ParseVersionNumbers(c.text, numbers), c.valid);
        // Numbers are compared only for accepted texts, so a refusal makes no claim about what the
        // array holds.
        if (c.valid) {
            EXPECT_EQ(numbers, c.numbers);
        }
    }
}

TEST(ProductIdentity, IconFilesAreTakenApartOrRefused) {
    const std::string good = tarvex_icons::SampleIcon();
    std::string outside = good;
    // The directory is a 6-byte header, then 16 bytes per entry, with the image offset at byte 12
    // of each entry, low byte first. Setting byte 3 of the first entry's offset to 0x7F makes that
    // offset at least 0x7F000000, far beyond the sample file.
    outside[6 + 12 + 3] = '\x7F';  // the first image's offset far past the end
    std::string textImage = tarvex_icons::IconFile({{16, std::string(200, 'T')}});
    std::string cursor = good;
    // Byte 2 starts the header's type word, which is 1 in the icon directory built below. Setting
    // it to 2 gets the file refused as not starting with an icon directory.
    cursor[2] = 2;  // a cursor file
    // 64 entries that all name one image: 64 copies of it from one file.
    std::string shared("\0\0\1\0\x40\0", 6);
    // The image starts right after the header and the 64 entries: 6 + 64 * 16 = 1030.
    const std::uint32_t imageAt = 6 + 64 * 16;
    const std::uint32_t imageSize = 4096;
    for (int i = 0; i < 64; ++i) {
        std::string entry(16, '\0');
        for (int b = 0; b < 4; ++b) {
            // Each entry gets the image size at bytes 8 to 11 and the offset at bytes 12 to 15,
            // low byte first. Its other fields stay zero.
            entry[8 + b] = static_cast<char>((imageSize >> (8 * b)) & 0xFF);
            entry[12 + b] = static_cast<char>((imageAt >> (8 * b)) & 0xFF);
        }
        shared += entry;
    }
    // The one image begins with the word 40 (0x28), a bitmap header size, and is padded to 4096
    // bytes. The file holds 1030 + 4096 = 5126 bytes, but the entries claim 64 * 4096 = 262144, so
    // the sum is refused.
    shared += std::string("\x28\0\0\0", 4) + std::string(imageSize - 4, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        std::string problem;  // empty: taken
    };
    const Case cases[] = {
        {"bitmaps and a 256-pixel PNG", good, ""},
        {"every entry naming one image", shared,
         "is not an icon file (.ico): its images add up to more bytes than the file holds"},
        {"empty", "", "is not an icon file (.ico): it does not start with an icon directory"},
        {"a cursor", cursor, "is not an icon file (.ico): it does not start with an icon directory"},
        {"no images", std::string("\0\0\1\0\0\0", 6), "is not a usable icon file: it holds 0 images (1 to 64 are taken)"},
        {"directory cut short", good.substr(0, 30), "is not an icon file (.ico): its directory is cut short"},
        {"an image past the end", outside, "is not an icon file (.ico): its image 1 lies outside the file"},
        {"an image that is text", textImage, "is not an icon file (.ico): its image 1 is neither a PNG nor a bitmap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::Result<std::vector<IconImage>> read = ReadIconFile(c.bytes);
        EXPECT_EQ(read.ok(), c.problem.empty());
        EXPECT_EQ(read ? std::string() : ProblemText(read.failure()), c.problem);
    }
    const platform::Result<std::vector<IconImage>> read = ReadIconFile(good);
    ASSERT_TRUE(read);
    const std::vector<IconImage>& images = *read;
    ASSERT_EQ(images.size(), 3u);
    // A PNG starts with one byte and then the letters "PNG", so bytes 1 to 3 mark the third image
    // as the sample's PNG.
    EXPECT_EQ(images[2].bytes.substr(1, 3), "PNG");
    // The group resource keeps the 6-byte header but shrinks each entry to 14 bytes: the file's
    // first 12 bytes, then a 2-byte id in place of the 4-byte offset. Ids count up from the given
    // first id, so starting at 1 the first entry gets 1 and the third gets 3.
    const std::string group = IconGroupResource(images, 1);
    ASSERT_EQ(group.size(), 6u + 3 * 14);
    EXPECT_EQ(group.substr(6, 12), good.substr(6, 12));  // the first entry as the file has it
    EXPECT_EQ(group.substr(6 + 12, 2), std::string("\1\0", 2));
    EXPECT_EQ(group.substr(6 + 2 * 14 + 12, 2), std::string("\3\0", 2));
}

// The launcher's own resource section, read and written back, gives the
// same resources; with an identity the manifest stays and the icon and the
// version record are the product's.
TEST(ProductIdentity, ResourceSectionsAreReadAndWrittenWhole) {
    const auto launcher = tarvex_test::FindBuiltLauncher(tarvex_test::LauncherKind::Windows);
    if (launcher.empty()) GTEST_SKIP() << "Windows launcher not built";
    platform::File file;
    ASSERT_TRUE(file.Open(launcher.string(), platform::File::Mode::ReadExisting));
    package::pe::Layout layout;
    ASSERT_TRUE(package::pe::ReadLayout(file, file.Length(), layout));
    // The section is then read from its raw file offset for virtualSize bytes.
    ASSERT_EQ(layout.sections.back().name, ".rsrc") << "the link does not put the resources last";
    const package::pe::Section& rsrc = layout.sections.back();
    std::string section(rsrc.virtualSize, '\0');
    file.Seek(rsrc.rawOffset);
    ASSERT_EQ(file.Read(section.data(), section.size()), section.size());

    // Resource data entries hold addresses relative to the image, so the reader needs the
    // section's own virtual address to find each data block inside the section bytes.
    platform::Result<std::vector<Resource>> ownRead = ReadResources(section, rsrc.virtualAddress);
    ASSERT_TRUE(ownRead);
    std::vector<Resource>& own = *ownRead;
    ASSERT_EQ(own.size(), 2u);  // the manifest and the version record
    // The resources are written for an address 0x1000 higher and read back at that address. This
    // checks that data addresses are rebased, not copied from the launcher.
    const std::string written = WriteResources(own, rsrc.virtualAddress + 0x1000);
    platform::Result<std::vector<Resource>> againRead = ReadResources(written, rsrc.virtualAddress + 0x1000);
    ASSERT_TRUE(againRead);
    const std::vector<Resource>& again = *againRead;
    ASSERT_EQ(again.size(), own.size());
    for (std::size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(again[i].type, own[i].type);
        EXPECT_EQ(again[i].name, own[i].name);
        EXPECT_EQ(again[i].language, own[i].language);
        EXPECT_EQ(again[i].data, own[i].data);
    }
    // Writing the re-read list again must give the same bytes, so equal inputs always pack into
    // identical sections.
    EXPECT_EQ(WriteResources(again, rsrc.virtualAddress + 0x1000), written) << "not reproducible";
    // Cut to its first 40 bytes, the section loses the tree below the root, and the reader must
    // fail instead of reading past the end.
    EXPECT_FALSE(ReadResources(section.substr(0, 40), rsrc.virtualAddress)) << "a cut tree was read";

    ProductIdentity identity;
    identity.texts["product-name"] = "Product";
    identity.icon = tarvex_icons::SampleIcon();
    identity.elevation = "highestAvailable";
    std::string manifest;
    // The loop keeps the data of the last manifest-type resource and leaves the string unchanged
    // for the others.
    for (const Resource& r : own) manifest = r.type.id == package::resource_type::kManifest ? r.data : manifest;
    // The built launcher asks for requireAdministrator and the identity asks for highestAvailable,
    // so the change is visible.
    EXPECT_EQ(ManifestLevel(manifest), "requireAdministrator");
    const platform::Status applied = ApplyIdentity(identity, own);
    ASSERT_TRUE(applied) << ProblemText(applied.failure());
    std::vector<std::uint32_t> types;
    for (const Resource& r : own) {
        types.push_back(r.type.id);
        if (r.type.id != package::resource_type::kManifest) continue;
        EXPECT_EQ(ManifestLevel(r.data), "highestAvailable");
        std::string back = r.data;
        // Putting the old level back in place of the 16 characters of "highestAvailable" must give
        // the launcher's manifest byte for byte.
        back.replace(back.find("highestAvailable"), 16, "requireAdministrator");
        EXPECT_EQ(back, manifest) << "more of the manifest changed than its level";
    }
    std::sort(types.begin(), types.end());
    // The sorted types use the standard Windows numbers: icon images (3), icon group (14), version
    // record (16) and manifest (24). The sample icon's three images give the three 3s.
    EXPECT_EQ(types, (std::vector<std::uint32_t>{3, 3, 3, 14, 16, 24}));
}

// The version record holds every field of the table under its names, the
// fallbacks standing in for fields not given.
TEST(ProductIdentity, VersionRecordHoldsEveryFieldOfTheTable) {
    ProductIdentity identity;
    identity.texts["product-name"] = "Zeitmesser Pro";
    identity.texts["product-version"] = "2.5";
    identity.texts["trademarks"] = "Zeitmesser\xE2\x84\xA2";
    identity.fileName = "setup.exe";
    // Only the product name, product version, trademarks and file name are set. The expected map
    // shows the product name filling FileDescription and InternalName, and the product version
    // filling FileVersion and ProductVersion. Fields with neither a value nor a fallback are
    // absent.
    std::map<std::string, std::string> texts = ReadVersionTexts(BuildVersionResource(identity));
    EXPECT_EQ(texts, (std::map<std::string, std::string>{{"FileDescription", "Zeitmesser Pro"},
                                                         {"FileVersion", "2.5"},
                                                         {"InternalName", "Zeitmesser Pro"},
                                                         {"LegalTrademarks", "Zeitmesser\xE2\x84\xA2"},
                                                         {"OriginalFilename", "setup.exe"},
                                                         {"ProductName", "Zeitmesser Pro"},
                                                         {"ProductVersion", "2.5"}}));
    // Given explicitly, internal-name and description replace the values that fell back to the
    // product name.
    identity.texts["internal-name"] = "zm";
    identity.texts["description"] = "Setup";
    texts = ReadVersionTexts(BuildVersionResource(identity));
    EXPECT_EQ(texts["InternalName"], "zm");
    EXPECT_EQ(texts["FileDescription"], "Setup");

    // Every text field is checked by the one rule, and named in the problem.
    for (const IdentityField& field : IdentityFields()) {
        // Fields of other kinds are skipped; the rule under test is the one for text fields.
        if (field.kind != IdentityValue::Text) continue;
        SCOPED_TRACE(field.name);
        ProductIdentity bad;
        bad.texts[field.name] = "a\x01";
        const std::optional<IdentityProblem> problem = CheckIdentity(bad);
        ASSERT_TRUE(problem);
        // The problem points at the table's own entry, compared by address, and its text is built
        // from that entry's what phrase.
        EXPECT_EQ(problem->field, &field);
        EXPECT_EQ(problem->Text(), std::string("the ") + field.what + " holds a control character");
    }
}

// The elevation: any letter case names a level; the manifest gets it in
// place of the launcher's, every other byte of it kept; a package that
// only changes it keeps the launcher's version record.
TEST(ProductIdentity, ElevationChangesOnlyTheManifestsLevel) {
    // Level names match in any letter case and come back in their canonical spelling. Anything
    // else, the empty text included, gives an empty string.
    EXPECT_EQ(ElevationLevel("ASINVOKER"), "asInvoker");
    EXPECT_EQ(ElevationLevel("highestavailable"), "highestAvailable");
    EXPECT_EQ(ElevationLevel("requireAdministrator"), "requireAdministrator");
    EXPECT_EQ(ElevationLevel("admin"), "");
    EXPECT_EQ(ElevationLevel(""), "");

    // With fixed text before and after the level, the checks below can show that only the level's
    // characters change.
    const std::string head = "<?xml version=\"1.0\"?><assembly><trustInfo><security><requestedPrivileges>"
                             "<requestedExecutionLevel level=\"";
    const std::string tail = "\" uiAccess=\"false\"/></requestedPrivileges></security></trustInfo></assembly>";
    Resource manifest;
    manifest.type.id = package::resource_type::kManifest;
    manifest.name.id = 1;
    manifest.data = head + "requireAdministrator" + tail;
    Resource version;
    version.type.id = package::resource_type::kVersion;
    version.name.id = 1;
    version.data = "the launcher's own";
    EXPECT_EQ(ManifestLevel(manifest.data), "requireAdministrator");

    std::vector<Resource> resources{manifest, version};
    ProductIdentity identity;
    identity.elevation = "asInvoker";
    // An identity with only an elevation set is not empty, so ApplyIdentity has work to do.
    EXPECT_FALSE(identity.Empty());
    const platform::Status applied = ApplyIdentity(identity, resources);
    ASSERT_TRUE(applied) << ProblemText(applied.failure());
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0].data, head + "asInvoker" + tail);
    EXPECT_EQ(ManifestLevel(resources[0].data), "asInvoker");
    // The version record stays the launcher's own because no text field was given.
    EXPECT_EQ(resources[1].data, "the launcher's own");

    // No level to change: refused, not packed with the launcher's.
    std::vector<Resource> none{version};
    // Without a manifest there is no level to replace, so ApplyIdentity fails rather than packing
    // with the launcher's level.
    const platform::Status refused = ApplyIdentity(identity, none);
    ASSERT_FALSE(refused);
    EXPECT_EQ(ProblemText(refused.failure()), "its manifest requests no execution level, so it cannot be given another");
    // No level is found when the level attribute is missing or its quote never closes. Single
    // quotes and a line break before the attribute are accepted, and xlevel is not taken for
    // level.
    EXPECT_EQ(ManifestLevel("<requestedExecutionLevel uiAccess=\"false\"/>"), "");
    EXPECT_EQ(ManifestLevel("<requestedExecutionLevel level=\"asInvoker"), "");
    EXPECT_EQ(ManifestLevel("<requestedExecutionLevel\n   level='highestAvailable'/>"), "highestAvailable");
    EXPECT_EQ(ManifestLevel("<requestedExecutionLevel xlevel=\"a\" level=\"asInvoker\"/>"), "asInvoker");
}

// Damaged resource sections, version records and icon files (bytes
// changed, cut short) are read without a crash and without reading outside
// their bytes (the sanitizer builds check the latter).
TEST(ProductIdentity, DamagedInputIsReadSafely) {
    ProductIdentity identity;
    identity.texts["product-name"] = "Zeitmesser Pro";
    identity.texts["product-version"] = "2.5.1";
    identity.icon = tarvex_icons::IconFile({{16, tarvex_icons::BitmapImage(16, 0x2060C0)}});
    std::vector<Resource> resources;
    // Applied to an empty list, ApplyIdentity builds the resources from the identity alone, giving
    // a section to damage.
    const platform::Status applied = ApplyIdentity(identity, resources);
    ASSERT_TRUE(applied) << ProblemText(applied.failure());
    const std::string section = WriteResources(resources, 0x5000);
    const std::string record = BuildVersionResource(identity);
    // The name is read back from the undamaged record, so the record is known to parse before it
    // is damaged.
    EXPECT_EQ(ProductNameOf(record), "Zeitmesser Pro");

    std::uint32_t state = 12345;
    // A fixed seed and a fixed multiply-and-add step damage the bytes the same way on every run,
    // so a crash can be repeated.
    const auto next = [&state] { return state = state * 1103515245u + 12345u; };
    for (int round = 0; round < 3000; ++round) {
        const std::string* sources[] = {&section, &record, &identity.icon};
        // Rounds cycle through the section, the version record and the icon file, each round
        // starting from a fresh copy.
        std::string bytes = *sources[round % 3];
        // One to four bytes are overwritten at random positions. The sources are never empty, so
        // the modulo never divides by zero.
        for (int flips = 1 + next() % 4; flips > 0; --flips) bytes[next() % bytes.size()] = static_cast<char>(next() >> 8);
        // In about a third of the rounds the bytes are also cut to a random shorter length,
        // possibly zero.
        if (next() % 3 == 0) bytes.resize(next() % bytes.size());
        (void)ReadResources(bytes, 0x5000);
        // All results are ignored; only the absence of a crash or of a read outside the bytes is
        // under test.
        ReadVersionTexts(bytes);
        (void)ReadIconFile(bytes);
    }
}

}  // namespace
