// The pack road's working and temporary copies: made only in a local folder
// that nobody else can change; otherwise the inputs are read in place.
#include <gtest/gtest.h>

#include <string>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "actions/pack_action.h"
#include "actions_test_support.h"
#include "error_text_printing.h"
#include "platform/fault_injection.h"

using actions::PackPayload;

namespace {

using platform::FaultPoint;
using tarvex_test::PackageBytes;
using tarvex_test::PatternBytes;
using tarvex_test::ReadAll;
namespace fs = std::filesystem;

#if !defined(_WIN32)
constexpr gid_t kSharedGroup = 65534;  // nogroup: nobody's private group
#endif

class PackFolderTrustTest : public tarvex_test::ActionTest,
                            public ::testing::WithParamInterface<unsigned> {};

// Files opened are counted through the seam: a working or temporary copy is
// a file created and read besides its input. With a folder of this mode the
// pack opens as many files as in a private folder when the mode is trusted,
// and fewer (no copies at all) when it is not; the package is the same.
TEST_P(PackFolderTrustTest, CopiesOnlyIntoATrustedLocalFolder) {
    if (!tarvex_test::OnPosix()) GTEST_SKIP() << "POSIX folder modes";
    const unsigned mode = GetParam();
    const bool trusted = (mode & 022) == 0 || (mode & 01000) != 0;
    const std::vector<char> stub = PatternBytes(20000, 31);
    const std::vector<char> payload = PatternBytes(50000, 32);
    const std::string launcher = Put("tools/TarvexSetup", stub);
    const std::string source = Put("build/setup.bin", payload);
    const std::string target = home_.File("Product Setup");

    // A group that may write must be a shared one (nogroup here): the
    // owner's private group alone is trusted with it.
#if !defined(_WIN32)
    if ((mode & 020) != 0 && ::chown(localAppData_.c_str(), static_cast<uid_t>(-1), kSharedGroup) != 0) {
        GTEST_SKIP() << "the folder's group cannot be made a shared one";
    }
#endif
    const auto filesOpenedByAPack = [&](unsigned folderMode) {
        fs::permissions(localAppData_, static_cast<fs::perms>(folderMode));
        platform::ClearFaults();
        ErrorText errorText;
        const bool packed = PackPayload(errorText, source, target, launcher, PackageOptions{});
        const unsigned opened = platform::CallsCounted(FaultPoint::OpenFile);
        fs::permissions(localAppData_, fs::perms::owner_all);
        EXPECT_TRUE(packed) << errorText;
        EXPECT_EQ(ReadAll(target), PackageBytes(stub, payload, "setup.bin"));
        return opened;
    };
    const unsigned inPrivateFolder = filesOpenedByAPack(0700);
    const unsigned inThisFolder = filesOpenedByAPack(mode);
    if (trusted) {
        EXPECT_EQ(inThisFolder, inPrivateFolder);
    } else {
        EXPECT_LT(inThisFolder, inPrivateFolder);
    }
    ExpectLocalAppDataAsBefore();
}

INSTANTIATE_TEST_SUITE_P(Modes, PackFolderTrustTest, ::testing::Values(0700u, 0777u, 0770u, 01777u));

}  // namespace
