// A launcher or a package signed for real with osslsigncode, used as the
// stub of a new package: both writers (the launcher's /COMPRESS road and
// tarvex's builder) take the launcher's image without any signature, so the
// package is byte for byte the one the plain launcher makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/signed_package.h"
#include "error_text_printing.h"
#include "package/package_engine.h"
#include "package/package_roads.h"
#include "package_roads_support.h"
#include "package/pe_image.h"
#include "platform/files.h"
#include "signing_fixture.h"
#include "test_home.h"

namespace {

namespace fs = std::filesystem;
using tarvex_test::PatternBytes;
using tarvex_test::ReadAll;
using tarvex_test::WriteAll;

std::string AsString(const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<char> AsBytes(const std::string& bytes) { return std::vector<char>(bytes.begin(), bytes.end()); }

class SignedStubTest : public tarvex_test::SigningTest {
protected:
    void SetUp() override {
        SigningTest::SetUp();
        if (NotReady()) return;
        fs::copy_file(launcher_, File("launcher.exe"));
        WriteAll(File("setup.exe"), PatternBytes(12345, 7));  // odd: a signer must pad the package
    }

    // The package the writer of the launcher's /COMPRESS road makes from `stub`.
    std::string ByLauncher(const std::string& stub, ErrorText& errorText) {
        fs::remove(File("by-launcher.exe"));
        if (!tarvex_test::PackAsLauncher(errorText, File("by-launcher.exe"), File(stub), File("setup.exe"))) return "";
        return AsString(ReadAll(File("by-launcher.exe")));
    }

    // The package the build road writes from `stub` as tarvex pack opens
    // and hands them (no working copies), and the step that failed.
    std::string ByTool(const std::string& stub, std::string& errorText) {
        platform::File stubFile;
        platform::File payload;
        if (!stubFile.Open(File(stub), platform::File::Mode::ReadShared) ||
            !payload.Open(File("setup.exe"), platform::File::Mode::ReadShared)) {
            return "cannot open";
        }
        const package::Built built = package::BuildPackage(
            package::BuildRequest({stubFile, File(stub)}, {payload, File("setup.exe")}, File("by-tool.exe")));
        if (!built.ok()) errorText = platform::FailureWords(built.failure->failure);
        return built.ok() ? AsString(ReadAll(File("by-tool.exe"))) : "";
    }
};

// The checksum a package's stub carries after a signature is taken off is
// computed, so the computation must give what the linker wrote.
TEST_F(SignedStubTest, TheLaunchersChecksumIsTheStandardPeChecksum) {
    std::string bytes = AsString(ReadAll(File("launcher.exe")));
    const tarvex_signing::PeFields fields = tarvex_signing::FindPeFields(bytes);
    const std::uint32_t stored = tarvex_signing::Get32(bytes, fields.checksumAt);
    EXPECT_NE(stored, 0u) << "the linker wrote no checksum";
    EXPECT_EQ(tarvex_signing::PeChecksum(bytes, fields.checksumAt), stored);
    tarvex_signing::Put32(bytes, fields.checksumAt, 0);
    package::pe::Checksum checksum;  // fed in odd-sized pieces, as a writer's blocks come
    for (std::size_t at = 0; at < bytes.size(); at += 4097) checksum.Add(bytes.data() + at, std::min<std::size_t>(4097, bytes.size() - at));
    EXPECT_EQ(checksum.Value(), stored);
}

TEST_F(SignedStubTest, EveryStubGivesThePlainLaunchersPackage) {
    ErrorText errorText;
    const std::string expected = ByLauncher("launcher.exe", errorText);
    ASSERT_FALSE(expected.empty()) << errorText;
    WriteAll(File("package.exe"), AsBytes(expected));
    ASSERT_EQ(Sign("launcher.exe", "signed-launcher.exe"), 0);
    ASSERT_EQ(Sign("signed-launcher.exe", "nested-launcher.exe", true), 0);
    ASSERT_EQ(Sign("package.exe", "signed-package.exe"), 0);
    ASSERT_EQ(Sign("signed-package.exe", "nested-package.exe", true), 0);
    // What packers wrote before: a signed launcher, then the payload and a
    // record, the signature's table inside the stub.
    const std::string signedLauncher = AsString(ReadAll(File("signed-launcher.exe")));
    const std::string payload = AsString(ReadAll(File("setup.exe")));
    WriteAll(File("old-package.exe"),
             AsBytes(signedLauncher + payload + tarvex_signing::RecordFor("setup.exe", payload.size(), signedLauncher.size())));

    for (const char* stub : {"launcher.exe", "signed-launcher.exe", "nested-launcher.exe", "package.exe",
                             "signed-package.exe", "nested-package.exe", "old-package.exe"}) {
        SCOPED_TRACE(stub);
        ErrorText launcherError;
        EXPECT_TRUE(ByLauncher(stub, launcherError) == expected) << launcherError << ": not the plain package";
        std::string toolError;
        EXPECT_TRUE(ByTool(stub, toolError) == expected) << toolError << ": not the plain package";
    }
    EXPECT_TRUE(tarvex_test::FindRecordIn(File("by-tool.exe")).ok());
}

// A certificate table that a header names inside the sections is no
// signature: such a stub is refused rather than cut in the middle.
TEST_F(SignedStubTest, ATableInsideTheSectionsIsRefused) {
    std::string bytes = AsString(ReadAll(File("launcher.exe")));
    const tarvex_signing::PeFields fields = tarvex_signing::FindPeFields(bytes);
    tarvex_signing::Put32(bytes, fields.securityAt, 0x1000);
    tarvex_signing::Put32(bytes, fields.securityAt + 4, 0x100);
    WriteAll(File("odd.exe"), AsBytes(bytes));
    ErrorText launcherError;
    EXPECT_EQ(ByLauncher("odd.exe", launcherError), "");
    EXPECT_EQ(launcherError, "Open file [" + File("odd.exe") + "] failt [CPackageFile::WriteFileData]");
    EXPECT_FALSE(fs::exists(File("by-launcher.exe")));
    std::string toolError;
    EXPECT_EQ(ByTool("odd.exe", toolError), "");
    EXPECT_EQ(toolError, "cannot serve as the launcher: its certificate table lies inside its sections");
}

}  // namespace
