// Signing with osslsigncode in the unit tests that sign a launcher or a
// package for real: a fresh key and self-signed certificate in a test's
// throw-away home, then sign and verify calls on files in that home.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/folder_signer.h"
#include "error_text_printing.h"
#include "package_roads_support.h"
#include "test_home.h"

namespace tarvex_test {

using tarvex_signing::FolderSigner;

// Why a signing test cannot run here (no built Windows `launcher`, or no
// osslsigncode and openssl), or empty when it can.
inline std::string SigningUnavailable(const fs::path& launcher) {
    if (launcher.empty()) return "Windows launcher not built";
    if (!CanRunPosixTools() || !tarvex_signing::HaveSigningTools()) return "osslsigncode and openssl are needed";
    return "";
}

// A signer for the files of `home`.
inline FolderSigner SignerIn(const TestHome& home) { return FolderSigner(home.Scratch().Path().string()); }

// Packs `payload` (as "setup.exe") behind `launcher` into "package.exe" of
// `home` and signs that into "signed.exe" with a fresh certificate.
inline void MakeSignedPackage(const TestHome& home, const fs::path& launcher, const std::vector<char>& payload) {
    WriteAll(home.File("setup.exe"), payload);
    ErrorText errorText;
    ASSERT_TRUE(PackAsLauncher(errorText, home.File("package.exe"), launcher.string(), home.File("setup.exe")))
        << errorText;
    const FolderSigner signer = SignerIn(home);
    ASSERT_EQ(signer.MakeCertificate(), 0);
    ASSERT_EQ(signer.Sign("package.exe", "signed.exe"), 0);
}

// A home with the key and certificate made and the Windows launcher found.
class SigningTest : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_ = FindBuiltLauncher(LauncherKind::Windows);
        if (const std::string why = SigningUnavailable(launcher_); !why.empty()) GTEST_SKIP() << why;
        ASSERT_EQ(signer_.MakeCertificate(), 0);
    }

    // True once SetUp skipped or failed: a derived SetUp stops there.
    static bool NotReady() { return ::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure(); }

    std::string File(const std::string& name) const { return home_.File(name); }
    int Sign(const std::string& in, const std::string& out, bool nest = false) const {
        return signer_.Sign(in, out, nest);
    }
    int Verify(const std::string& name) const { return signer_.Verify(name); }

    TestHome home_;
    FolderSigner signer_ = SignerIn(home_);
    fs::path launcher_;
};

}  // namespace tarvex_test
