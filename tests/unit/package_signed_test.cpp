// A package signed for real with osslsigncode, read by the reader that the
// launcher and the inspector share: everything it takes from a signed
// package lies inside the signed bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/signed_package.h"
#include "error_text_printing.h"
#include "package/package_file.h"
#include "signing_fixture.h"
#include "test_home.h"

namespace {

namespace fs = std::filesystem;
using tarvex_test::PatternBytes;
using tarvex_test::ReadAll;
using tarvex_test::WriteAll;

const char kInvalid[] = "The file is invalid [CPackageFile::UnPackageFile]";

std::string AsString(const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

using PackageSignedTest = tarvex_test::SigningTest;

TEST_F(PackageSignedTest, OnlyTheRecordBeforeTheTableOfAWellFormedTableIsUsed) {
    const auto payload = PatternBytes(12345, 50);  // odd: the signer must pad
    WriteAll(File("setup.exe"), payload);
    ErrorText errorText;
    ASSERT_TRUE(tarvex_test::PackAsLauncher(errorText, File("package.exe"), launcher_.string(), File("setup.exe")));
    ASSERT_EQ(Sign("package.exe", "signed.exe"), 0);
    ASSERT_EQ(Sign("signed.exe", "nested.exe", true), 0);
    const std::string signedBytes = AsString(ReadAll(File("signed.exe")));
    fs::copy_file(launcher_, File("launcher.exe"));
    ASSERT_EQ(Sign("launcher.exe", "signed-launcher.exe"), 0);
    // Packers no longer write such a file (they take the signature off the
    // stub), but one may still be handed to the launcher.
    const std::string signedLauncher = AsString(ReadAll(File("signed-launcher.exe")));
    const std::string payloadText = AsString(payload);
    const std::string stubSigned =
        signedLauncher + payloadText + tarvex_signing::RecordFor("setup.exe", payload.size(), signedLauncher.size());

    struct Case {
        const char* name;
        std::string bytes;
        bool extracted;         // else refused with kInvalid
        bool signatureHolds;  // what osslsigncode verify says of it
    };
    const Case cases[] = {
        {"signed once", signedBytes, true, true},
        {"signed twice (a nested signature)", AsString(ReadAll(File("nested.exe"))), true, true},
        {"a payload and a record planted in the table",
         tarvex_signing::PlantRecordInCertificateTable(signedBytes, std::string(4000, 'E')), false, true},
        {"bytes appended after the table", signedBytes + std::string(700, '\0'), false, false},
        {"a record appended after the table",
         signedBytes + tarvex_signing::RecordFor("after.exe", 100, signedBytes.size() - 100), false, false},
        {"the table cut short", signedBytes.substr(0, signedBytes.size() - 8), false, false},
        // Its table lies in the stub, before the payload: that signature
        // covers none of the payload, and the package is read as unsigned.
        {"a launcher signed before packing, then a payload", stubSigned, true, false},
        // As after any unsigned package, foreign bytes may follow.
        {"the same with bytes appended", stubSigned + std::string(700, 'J'), true, false},
        // A signed package is no launcher: what follows its table is refused.
        {"a payload and a record after a signed package",
         signedBytes + payloadText + tarvex_signing::RecordFor("setup.exe", payload.size(), signedBytes.size()), false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(File("case.exe"), std::vector<char>(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(Verify("case.exe") == 0, c.signatureHolds);
        fs::remove(File("out.exe"));
        ErrorText caseText;
        EXPECT_EQ(tarvex_test::UnpackAt(caseText, File("out.exe"), File("case.exe")), c.extracted)
            << caseText;
        if (c.extracted) {
            EXPECT_TRUE(ReadAll(File("out.exe")) == payload) << "not the signed payload";
        } else {
            EXPECT_EQ(caseText, kInvalid);
            EXPECT_FALSE(caseText.SystemCode());
            EXPECT_FALSE(fs::exists(File("out.exe"))) << "bytes were written for a refused package";
        }
    }
}

}  // namespace
