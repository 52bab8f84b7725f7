// The package writer never loses or corrupts a file: the package takes the
// target's place only when whole, a launcher that is a package gives only
// its own image, and targets or inputs it cannot trust are refused before
// anything is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "error_text_printing.h"
#include "actions/pack_action.h"
#include "actions_test_support.h"
#include "package_roads_support.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

using actions::PackPayload;

namespace {

namespace fs = std::filesystem;
using tarvex_test::FolderEntries;
using tarvex_test::PackageBytes;
using tarvex_test::PatternBytes;
using tarvex_test::ReadAll;
using tarvex_test::WriteAll;

std::string OpenFailure(const std::string& path) {
    return "Open file [" + path + "] failt [CPackageFile::WriteFileData]";
}

class PackSafetyTest : public tarvex_test::ActionTest {
protected:
    std::string PathOf(const std::string& name) const { return home_.File(name); }
    std::set<std::string> ScratchEntries() const { return FolderEntries(home_.Scratch().Path().string()); }

    const std::vector<char> stub_ = PatternBytes(40000, 1);
    const std::vector<char> payload_ = PatternBytes(90000, 2);
    const std::vector<char> old_ = PatternBytes(7777, 3);
};

// Whatever goes wrong, the old package keeps every byte and no half-written
// file is left beside it.
TEST_F(PackSafetyTest, FailedPackLeavesTheOldPackageAndNoTemporaryFile) {
    WriteAll(PathOf("stub"), stub_);
    WriteAll(PathOf("setup.exe"), payload_);
    WriteAll(PathOf("pkg.exe"), old_);
    const std::set<std::string> before = ScratchEntries();

    struct Case {
        const char* what;
        std::string stub;
        std::string payload;
        std::string message;
    };
    const Case cases[] = {
        {"mistyped payload", PathOf("stub"), PathOf("setpu.exe"), OpenFailure(PathOf("setpu.exe"))},
        {"mistyped stub", PathOf("stbu"), PathOf("setup.exe"), OpenFailure(PathOf("stbu"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorText errorText;
        EXPECT_FALSE(tarvex_test::PackAsLauncher(errorText, PathOf("pkg.exe"), c.stub, c.payload));
        EXPECT_EQ(errorText, c.message);
        EXPECT_EQ(ReadAll(PathOf("pkg.exe")), old_);
        EXPECT_EQ(ScratchEntries(), before);
    }

    // A disk that fills up half-way through the payload.
    tarvex_test::ScopedFileSizeLimit limit(stub_.size() + payload_.size() / 2);
    if (limit.Supported()) {
        ErrorText errorText;
        EXPECT_FALSE(tarvex_test::PackAsLauncher(errorText, PathOf("pkg.exe"), PathOf("stub"), PathOf("setup.exe")));
        EXPECT_EQ(ReadAll(PathOf("pkg.exe")), old_);
        EXPECT_EQ(ScratchEntries(), before);
    }
}

// A package made with a package as its launcher is byte for byte the
// package made with the plain launcher, also when the launcher package was
// signed (bytes after its trailer).
TEST_F(PackSafetyTest, LauncherThatIsAPackageGivesOnlyItsOwnImage) {
    WriteAll(PathOf("stub"), stub_);
    WriteAll(PathOf("old.exe"), PatternBytes(5000, 4));
    WriteAll(PathOf("setup.exe"), payload_);
    ErrorText errorText;
    ASSERT_TRUE(tarvex_test::PackAsLauncher(errorText, PathOf("first.exe"), PathOf("stub"), PathOf("old.exe")));
    fs::copy_file(PathOf("first.exe"), PathOf("signed.exe"));
    std::vector<char> signedBytes = ReadAll(PathOf("signed.exe"));
    const std::vector<char> table = PatternBytes(1500, 5);
    signedBytes.insert(signedBytes.end(), table.begin(), table.end());
    WriteAll(PathOf("signed.exe"), signedBytes);

    for (const char* launcher : {"first.exe", "signed.exe", "stub"}) {
        SCOPED_TRACE(launcher);
        ASSERT_TRUE(tarvex_test::PackAsLauncher(errorText, PathOf("again.exe"), PathOf(launcher), PathOf("setup.exe")));
        EXPECT_EQ(ReadAll(PathOf("again.exe")), PackageBytes(stub_, payload_, "setup.exe"));
    }
}

// A link at the target is replaced by the package; the file it led to is
// not touched.
TEST_F(PackSafetyTest, LinkAtTheTargetIsReplacedAndItsFileKept) {
    WriteAll(PathOf("stub"), stub_);
    WriteAll(PathOf("setup.exe"), payload_);
    WriteAll(PathOf("elsewhere.exe"), old_);
    std::error_code error;
    fs::create_symlink(PathOf("elsewhere.exe"), PathOf("pkg.exe"), error);
    if (error) GTEST_SKIP() << "no symbolic links here";

    ErrorText errorText;
    ASSERT_TRUE(tarvex_test::PackAsLauncher(errorText, PathOf("pkg.exe"), PathOf("stub"), PathOf("setup.exe")));
    EXPECT_FALSE(fs::is_symlink(PathOf("pkg.exe")));
    EXPECT_EQ(ReadAll(PathOf("pkg.exe")), PackageBytes(stub_, payload_, "setup.exe"));
    EXPECT_EQ(ReadAll(PathOf("elsewhere.exe")), old_);
}

struct SpecialPath {
    const char* what;
    std::string path;
};

// What a target or an input may be besides a plain file, on this system.
std::vector<SpecialPath> SpecialPaths(const std::string& scratch, const std::string& sep) {
    std::vector<SpecialPath> paths = {{"a folder", scratch + sep + "folder"}};
    std::error_code error;
    fs::create_directories(scratch + sep + "folder" + sep + "inside", error);
#if defined(_WIN32)
    for (const char* device : {"NUL", "CON", "COM1", "nul"}) paths.push_back({device, device});
    paths.push_back({"NUL in a folder", scratch + sep + "NUL"});
#else
    const std::string fifo = scratch + "/fifo";
    ::mkfifo(fifo.c_str(), 0600);
    paths.push_back({"a FIFO", fifo});
    fs::create_symlink(fifo, scratch + "/link-to-fifo", error);
    paths.push_back({"a link to a FIFO", scratch + "/link-to-fifo"});
    fs::create_symlink("/proc/self/fd/1", scratch + "/link-to-stdout", error);
    paths.push_back({"a link to standard output", scratch + "/link-to-stdout"});
    if (::geteuid() == 0) {
        const std::string node = scratch + "/null-copy";
        if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
            paths.push_back({"a copy of /dev/null made with mknod", node});
        }
    }
#endif
    return paths;
}

// Runs `check` on the path of each special thing made in `scratch`, under
// that thing's description.
template <typename Check>
void ForEachSpecialPath(const std::string& scratch, Check check) {
    for (const SpecialPath& special : SpecialPaths(scratch, platform::PathSeparator())) {
        SCOPED_TRACE(special.what);
        check(special.path);
    }
}

// Packing over anything but a plain file is refused, and the thing is left
// exactly as it was.
TEST_F(PackSafetyTest, TargetThatIsNoPlainFileIsRefusedAndLeftAlone) {
    WriteAll(PathOf("stub"), stub_);
    WriteAll(PathOf("setup.exe"), payload_);
    ForEachSpecialPath(home_.Scratch().Path().string(), [&](const std::string& target) {
        std::error_code error;
        const fs::file_status before = fs::symlink_status(target, error);
        const std::set<std::string> entries = ScratchEntries();
        ErrorText errorText;
        EXPECT_FALSE(PackPayload(errorText, PathOf("setup.exe"), target, PathOf("stub")));
        EXPECT_EQ(errorText, OpenFailure(target));
        EXPECT_EQ(fs::symlink_status(target, error).type(), before.type());
        EXPECT_EQ(ScratchEntries(), entries);
    });
    EXPECT_TRUE(fs::is_directory(PathOf("folder") + platform::PathSeparator() + "inside"));
    ExpectLocalAppDataAsBefore();
}

// Only a plain file is packed; a FIFO as source no longer hangs the pack.
TEST_F(PackSafetyTest, SourceThatIsNoPlainFileIsRefusedBeforeAnythingIsTouched) {
    WriteAll(PathOf("stub"), stub_);
    WriteAll(PathOf("pkg.exe"), old_);
    ForEachSpecialPath(home_.Scratch().Path().string(), [&](const std::string& source) {
        ErrorText errorText;
        EXPECT_FALSE(PackPayload(errorText, source, PathOf("pkg.exe"), PathOf("stub")));
        EXPECT_EQ(errorText, OpenFailure(source));
        EXPECT_EQ(ReadAll(PathOf("pkg.exe")), old_);
    });
    ExpectLocalAppDataAsBefore();
}

#if !defined(_WIN32)
// The package is readable and executable like the launcher, as a new file
// under the umask would be; the private working copy's mode never shows.
TEST_F(PackSafetyTest, PackageTakesTheLaunchersModeUnderTheUmask) {
    const std::string launcher = Put("bin/TarvexSetup", stub_);
    const std::string source = Put("in/setup.sh", payload_);
    ::chmod(launcher.c_str(), 0755);
    const std::pair<mode_t, mode_t> cases[] = {{022, 0755}, {077, 0700}, {002, 0755}};
    for (const auto& [mask, expected] : cases) {
        const mode_t saved = ::umask(mask);
        ErrorText errorText;
        EXPECT_TRUE(PackPayload(errorText, source, PathOf("pkg"), launcher)) << errorText;
        ::umask(saved);
        struct stat status {};
        ASSERT_EQ(::stat(PathOf("pkg").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, expected) << "umask " << mask;
    }
}
#endif

}  // namespace
