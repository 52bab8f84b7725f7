// A Windows package signed with osslsigncode, run as the end user runs it
// (under wine): it installs signed once or twice, and a package given another
// payload inside or after its certificate table starts nothing, even where
// `osslsigncode verify` still calls the signature good. A launcher signed
// before it was packed whole signs none of the payload: that package
// installs as an unsigned one.
#include "support/folder_signer.h"
#include "support/signed_package.h"
#include "harness.h"

namespace tarvex_e2e {
namespace {

using tarvex_signing::FolderSigner;

class SignedPackage : public LauncherTest {
protected:
    FolderSigner Signer() const { return FolderSigner(testFolder_); }
};

TEST_P(SignedPackage, InstallsOnlyThePayloadItsSignerPacked) {
    if (!tarvex_signing::HaveSigningTools()) GTEST_SKIP() << "osslsigncode and openssl are needed";
    const std::string package = FreshPackage();
    ASSERT_FALSE(package.empty());
    ASSERT_EQ(Signer().MakeCertificate(), 0);
    CopyFile(package, testFolder_ + "/package.exe", 0755);
    ASSERT_EQ(Signer().Sign("package.exe", "signed.exe", false), 0);
    ASSERT_EQ(Signer().Sign("signed.exe", "nested.exe", true), 0);
    const std::string signedBytes = ReadFile(testFolder_ + "/signed.exe");
    const std::string installer = ReadFile(FakeInstaller());
    // What older packers made of a launcher signed before packing: the signed
    // launcher whole, then the payload and its record, and no second
    // signature. Its table, inside the stub, signs none of the payload.
    CopyFile(BareLauncher(), testFolder_ + "/launcher.exe", 0755);
    ASSERT_EQ(Signer().Sign("launcher.exe", "signed-launcher.exe", false), 0);
    const std::string signedLauncher = ReadFile(testFolder_ + "/signed-launcher.exe");

    struct Case {
        const char* name;
        std::string bytes;
        bool installs;  // else refused
        bool signatureHolds;
    };
    const Case cases[] = {
        {"signed once", signedBytes, true, true},
        {"signed twice (a nested signature)", ReadFile(testFolder_ + "/nested.exe"), true, true},
        {"another installer planted in the certificate table",
         tarvex_signing::PlantRecordInCertificateTable(signedBytes, installer), false, true},
        {"another installer appended after the table",
         signedBytes + installer +
             tarvex_signing::RecordFor("setup.exe", installer.size(), signedBytes.size()),
         false, false},
        {"bytes appended after the table", signedBytes + std::string(700, 'J'), false, false},
        {"a launcher signed before packing, then the installer",
         signedLauncher + installer + tarvex_signing::RecordFor("setup.exe", installer.size(), signedLauncher.size()),
         true, false},
    };
    const Profile profile = MakeProfile();
    const std::string record = testFolder_ + "/record.txt";
    const std::string staged = profile.roaming + "/Tarvex.exe";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testFolder_ + "/Product Setup.exe";
        WriteFile(path, c.bytes, 0755);
        EXPECT_EQ(Signer().Verify("Product Setup.exe") == 0,
                  c.signatureHolds);
        RemoveTree(record);
        RemoveTree(staged);

        // tarvex calls sound exactly what the launcher installs.
        const RunResult verify = RunProcess(
            Command{{Setting("TARVEX_NATIVE_TOOL"), "verify", path}, {{"PATH", "/usr/bin:/bin"}}, testFolder_});
        EXPECT_EQ(verify.exitCode, c.installs ? 0 : 1) << verify.out << verify.err;
        const RunResult run = RunChecked(path, {"/quiet"}, profile, InstallerEnvironment({record, "", 0}));
        EXPECT_EQ(run.out, InstallProgress(GetParam()));
        if (c.installs) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_TRUE(ReadRecord(record).finished);
            EXPECT_TRUE(ReadFile(staged) == installer) << "not the signed installer";
        } else {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(SplitLines(run.err),
                      std::vector<std::string>{"The file is invalid [CPackageFile::UnPackageFile]"});
            EXPECT_FALSE(Exists(record)) << "an installer was started";
        }
    }
}

// Only the Windows launcher is a PE file that a signer signs.
INSTANTIATE_TEST_SUITE_P(Flavors, SignedPackage, ::testing::Values(Flavor::Wine), FlavorName);

}  // namespace
}  // namespace tarvex_e2e
