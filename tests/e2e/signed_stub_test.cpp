// A pipeline that signs every .exe it builds signs TarvexSetup.exe before it
// packs with it, and a signed package may serve as the launcher too. Every
// road packs such a stub into the package the plain launcher makes, byte
// for byte: the signed launcher's own /COMPRESS (under wine), tarvex on
// Linux and tarvex.exe under wine with --stub; and that package installs.
#include <sys/stat.h>

#include "support/folder_signer.h"
#include "harness.h"

namespace tarvex_e2e {
namespace {

using tarvex_signing::FolderSigner;

std::string NativeTool() { return Setting("TARVEX_NATIVE_TOOL"); }
std::string WindowsTool() { return Setting("TARVEX_WINDOWS_BUILD") + "/tarvex.exe"; }

class SignedStub : public LauncherTest {
protected:
    FolderSigner Signer() const { return FolderSigner(testFolder_); }
    RunResult Tool(const std::vector<std::string>& args, bool windows) {
        Command command{{NativeTool()}, {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}}, testFolder_};
        if (windows) command = Command{{Wine().wine(), ZPath(WindowsTool())}, Wine().BaseEnvironment(), testFolder_};
        command.argv.insert(command.argv.end(), args.begin(), args.end());
        return RunProcess(command, 120s);
    }
};

TEST_P(SignedStub, EveryRoadPacksTheUnsignedLauncher) {
    if (!tarvex_signing::HaveSigningTools()) GTEST_SKIP() << "osslsigncode and openssl are needed";
    ASSERT_FALSE(NativeTool().empty()) << "TARVEX_NATIVE_TOOL is not set";
    ASSERT_TRUE(Exists(WindowsTool())) << WindowsTool();
    ASSERT_EQ(Signer().MakeCertificate(), 0);
    const Profile profile = MakeProfile();
    const std::string f = testFolder_ + "/";
    CopyFile(FakeInstaller(), f + "setup.exe", 0755);
    CopyFile(BareLauncher(), f + "launcher.exe", 0755);
    const RunResult plain = RunChecked(
        f + "launcher.exe", {"/COMPRESS", "/SOURCE_FILE", Arg(f + "setup.exe"), "/TARGET_FILE", Arg(f + "package.exe")},
        profile);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const std::string expectedBytes = ReadFile(f + "package.exe");
    ASSERT_EQ(Signer().Sign("launcher.exe", "signed launcher.exe", false), 0);
    ASSERT_EQ(Signer().Sign("signed launcher.exe", "nested launcher.exe", true), 0);
    ASSERT_EQ(Signer().Sign("package.exe", "signed package.exe", false), 0);
    ASSERT_EQ(Signer().Sign("signed package.exe", "nested package.exe", true), 0);

    for (const std::string stub : {"signed launcher.exe", "nested launcher.exe", "signed package.exe",
                                   "nested package.exe"}) {
        SCOPED_TRACE(stub);
        ::chmod((f + stub).c_str(), 0755);
        // The signed file itself packs, as a launcher does with /COMPRESS.
        const std::string byItself = f + "by itself.exe";
        RemoveTree(byItself);
        const RunResult own = RunChecked(
            f + stub, {"/COMPRESS", "/SOURCE_FILE", Arg(f + "setup.exe"), "/TARGET_FILE", Arg(byItself)}, profile);
        ASSERT_EQ(own.exitCode, 0) << own.err;
        EXPECT_TRUE(ReadFile(byItself) == expectedBytes)
            << "/COMPRESS of a signed stub: " << ReadFile(byItself).size() << " bytes, not " << expectedBytes.size()
            << "; " << own.out;

        for (const bool windows : {false, true}) {
            SCOPED_TRACE(windows ? "tarvex.exe under wine" : "tarvex on Linux");
            const std::string target = f + "by tool.exe";
            RemoveTree(target);
            const RunResult run =
                windows ? Tool({"pack", "--no-checksum", "--stub", ZPath(f + stub), ZPath(f + "setup.exe"), ZPath(target)}, true)
                        : Tool({"pack", "--no-checksum", "--stub", f + stub, f + "setup.exe", target}, false);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_TRUE(ReadFile(target) == expectedBytes) << "tarvex pack --stub of a signed stub";
        }
    }
    // The package made from the nested-signed package (the last one) is
    // sound and installs.
    const RunResult verify = Tool({"verify", f + "by tool.exe"}, false);
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    const std::string record = testFolder_ + "/record.txt";
    const RunResult install =
        RunChecked(f + "by itself.exe", {"/quiet"}, profile, InstallerEnvironment({record, "", 0}));
    EXPECT_EQ(install.exitCode, 0) << install.err;
    EXPECT_TRUE(ReadRecord(record).finished);
}

// Only the Windows launcher is a PE file that a signer signs.
INSTANTIATE_TEST_SUITE_P(Flavors, SignedStub, ::testing::Values(Flavor::Wine), FlavorName);

}  // namespace
}  // namespace tarvex_e2e
