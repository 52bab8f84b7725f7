// The pieces that keep the pack road from touching files it does not own:
// file identity (also through links), the kind of file a path names, and the
// temporary file that is made exclusively and goes away unless moved or kept.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file_identity.h"
#include "platform/last_error.h"
#include "platform/path_rules.h"
#include "platform/temporary_file.h"
#include "test_home.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

#if defined(_WIN32)
// The code a full disk reports on this system; the copy test injects it as a write fault and
// expects the same code back as the failure's system code.
constexpr std::uint32_t kFullDiskError = 112;  // ERROR_DISK_FULL
#else
constexpr std::uint32_t kFullDiskError = 28;  // ENOSPC
#endif

namespace fs = std::filesystem;
using platform::FileKind;
using tarvex_test::PatternBytes;
using tarvex_test::ReadAll;
using tarvex_test::WriteAll;

// Gives each test a throw-away home. PathOf names a file inside it, and TemporaryFileTest builds
// on this fixture.
class FileIdentityTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return home_.File(name); }
    tarvex_test::TestHome home_;
};

TEST_F(FileIdentityTest, SameFileSeesThroughOtherNamesOfOneFile) {
    WriteAll(PathOf("a.bin"), PatternBytes(10, 1));
    WriteAll(PathOf("b.bin"), PatternBytes(10, 1));  // equal bytes, another file
    fs::create_directories(PathOf("sub"));
    std::error_code error;
    // Links can fail to be made where the file system or account does not allow them. The error is
    // recorded instead of thrown, and cases that need the missing link are skipped.
    fs::create_hard_link(PathOf("a.bin"), PathOf("hard.bin"), error);
    const bool haveHardLink = !error;
    // A successful call with an error_code clears it, so reusing `error` still gives each link
    // kind its own flag.
    fs::create_symlink(PathOf("a.bin"), PathOf("soft.bin"), error);
    const bool haveSymlink = !error;

    struct Case {
        const char* what;
        std::string a;
        std::string b;
        bool same;
        // False when the link this case needs could not be made; the loop then skips the case.
        bool applies;
    };
    const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
    // Two paths to one missing file are not the same file: identity needs an existing file, not
    // equal strings.
    const Case cases[] = {
        {"one path twice", PathOf("a.bin"), PathOf("a.bin"), true, true},
        {"a detour through a folder", PathOf("sub") + sep + ".." + sep + "a.bin", PathOf("a.bin"), true, true},
        {"a hard link", PathOf("hard.bin"), PathOf("a.bin"), true, haveHardLink},
        {"a symbolic link", PathOf("soft.bin"), PathOf("a.bin"), true, haveSymlink},
        {"equal bytes, two files", PathOf("a.bin"), PathOf("b.bin"), false, true},
        {"a missing file", PathOf("missing"), PathOf("missing"), false, true},
        {"one missing", PathOf("a.bin"), PathOf("missing"), false, true},
    };
    for (const Case& c : cases) {
        if (!c.applies) continue;
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::SameFile(c.a, c.b), c.same);
    }
#if defined(_WIN32)
    // The file was made as "a.bin"; on Windows the upper-case name reaches the same file.
    std::string upper = PathOf("A.BIN");
    EXPECT_TRUE(platform::SameFile(upper, PathOf("a.bin"))) << "letter case";
#endif
}

TEST_F(FileIdentityTest, KindOfFileFollowsLinksAndNamesSpecialFiles) {
    WriteAll(PathOf("plain"), PatternBytes(3, 2));
    fs::create_directories(PathOf("folder"));
    std::error_code error;
    fs::create_symlink(PathOf("plain"), PathOf("link-to-plain"), error);
    // "gone" is never created, so this link dangles.
    fs::create_symlink(PathOf("gone"), PathOf("dangling"), error);

    struct Case {
        std::string path;
        FileKind kind;
    };
    std::vector<Case> cases = {
        {PathOf("plain"), FileKind::Regular},
        {PathOf("folder"), FileKind::Folder},
        {PathOf("missing"), FileKind::Missing},
    };
    // Link cases are added only if the link really is one. A dangling link is Missing, so
    // KindOfFile judges the link's target, not the link.
    if (fs::is_symlink(PathOf("link-to-plain"), error)) {
        cases.push_back({PathOf("link-to-plain"), FileKind::Regular});
        cases.push_back({PathOf("dangling"), FileKind::Missing});
    }
#if defined(_WIN32)
    // Device names count as Special in any letter case, after a folder, and in the "\\.\" form.
    for (const char* device : {"NUL", "CON", "COM1", "nul", "C:\\some folder\\NUL", "\\\\.\\NUL"}) {
        cases.push_back({device, FileKind::Special});
    }
#else
    cases.push_back({"/dev/null", FileKind::Special});
    // A named pipe made with mode 0600 must count as Special like a device.
    ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
    cases.push_back({PathOf("fifo"), FileKind::Special});
    // A link to a device is judged by what it points to: Special.
    fs::create_symlink("/dev/null", PathOf("link-to-null"), error);
    cases.push_back({PathOf("link-to-null"), FileKind::Special});
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(platform::KindOfFile(c.path), c.kind) << c.path;
    }
}

// Stem is the path a temporary name is formed from. Entries lists the scratch folder's names, so a
// test can compare the listing before and after and show that nothing was left behind.
class TemporaryFileTest : public FileIdentityTest {
protected:
    std::string Stem(const std::string& name) const { return PathOf(name); }
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(home_.Scratch().Path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
};

// Fifty temporaries are made at once. The names must all differ, each must start with the stem's
// name plus ".~", and each must end with the given suffix.
TEST_F(TemporaryFileTest, CreatesNewFilesUnderNamesNobodyHadAndRemovesThem) {
    const std::set<std::string> before = Entries();
    {
        std::vector<platform::TemporaryFile> files(50);
        std::set<std::string> names;
        for (platform::TemporaryFile& file : files) {
            ASSERT_TRUE(file.Create(Stem("setup"), ".exe"));
            names.insert(file.Path());
            const std::string name = fs::path(file.Path()).filename().string();
            // rfind from position 0 is a starts-with test.
            EXPECT_EQ(name.rfind("setup.~", 0), 0u) << name;
            EXPECT_EQ(name.substr(name.size() - 4), ".exe") << name;
            EXPECT_TRUE(file.Stream().IsOpen());
        }
        EXPECT_EQ(names.size(), files.size()) << "two temporary files shared a name";
#if !defined(_WIN32)
        // Only the permission bits are kept (mask 07777), and they must be exactly owner read and
        // write.
        struct stat status {};
        ASSERT_EQ(::stat(files[0].Path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u) << "a temporary file is the owner's alone";
#endif
        // A file with content in it must be removed as well, not only empty ones.
        files[0].Stream().Write("abc", 3);
    }
    // Leaving the scope destroys all fifty objects, and each must delete its file.
    EXPECT_EQ(Entries(), before) << "a temporary file outlived its owner";
}

TEST_F(TemporaryFileTest, MoveOverReplacesTheDestinationInOneStep) {
    const std::string destination = PathOf("package.exe");
    WriteAll(destination, PatternBytes(5000, 3));
    platform::TemporaryFile file;
    // With the destination as the stem, the temporary is made beside the file it will replace.
    ASSERT_TRUE(file.Create(destination, ""));
    file.Stream().Write("new", 3);
    const std::string made = file.Path();

    // After the move, the 5000 old bytes are gone and the destination holds "new". The temporary
    // name no longer exists, and IsCreated is false, so the destructor cannot delete the
    // destination.
    ASSERT_TRUE(file.MoveOver(destination));
    EXPECT_FALSE(file.IsCreated());
    EXPECT_EQ(ReadAll(destination), (std::vector<char>{'n', 'e', 'w'}));
    EXPECT_FALSE(fs::exists(made));
}

TEST_F(TemporaryFileTest, MoveOverThatFailsKeepsTheDestinationAndStillCleansUp) {
    fs::create_directories(PathOf("a folder") + "/inside");
    const std::set<std::string> before = Entries();
    {
        platform::TemporaryFile file;
        ASSERT_TRUE(file.Create(Stem("pkg"), ""));
        file.Stream().Write("x", 1);
        // Moving onto a non-empty folder fails. IsCreated stays true, so the destructor still
        // removes the temporary, and the folder and its contents survive.
        EXPECT_FALSE(file.MoveOver(PathOf("a folder")));
        EXPECT_TRUE(file.IsCreated());
    }
    EXPECT_TRUE(fs::is_directory(PathOf("a folder") + "/inside"));
    EXPECT_EQ(Entries(), before);
}

TEST_F(TemporaryFileTest, KeepLeavesTheFileAndCreateFailsCleanlyWhereNoFileCanBe) {
    std::string kept;
    {
        platform::TemporaryFile file;
        ASSERT_TRUE(file.Create(Stem("kept"), ".tmp"));
        // Keep returns the path and gives up ownership, so the destructor leaves the file. The
        // test deletes it itself.
        kept = file.Keep();
    }
    EXPECT_TRUE(fs::exists(kept));
    fs::remove(kept);

    platform::TemporaryFile file;
    // Create in a missing folder fails, owns nothing afterwards, and never creates the folder.
    EXPECT_FALSE(file.Create(PathOf("no such folder") + "/x", ""));
    EXPECT_FALSE(file.IsCreated());
    EXPECT_FALSE(fs::exists(PathOf("no such folder")));
}

// The copy is read back through the handle that wrote it; nobody else can
// write it meanwhile, and a copy that fails leaves no file.
TEST_F(TemporaryFileTest, CopyIntoTemporaryFileIsHeldOrLeavesNothing) {
    // 3u << 20 is 3145728 bytes.
    const auto bytes = PatternBytes(3u << 20, 4);
    WriteAll(PathOf("source.bin"), bytes);
    const std::set<std::string> before = Entries();
    {
        platform::File source;
        ASSERT_TRUE(source.Open(PathOf("source.bin"), platform::File::Mode::ReadShared));
        platform::TemporaryFile copy;
        ASSERT_TRUE(platform::CopyIntoTemporaryFile(source, Stem("copy"), ".bin", copy).ok());
        // The buffer is one byte larger than the source. A read of exactly bytes.size() shows the
        // copy is read from its start through the handle that wrote it, and that it ends where the
        // source ends.
        std::vector<char> back(bytes.size() + 1);
        ASSERT_TRUE(copy.Stream().IsOpen());
        EXPECT_EQ(copy.Stream().Read(back.data(), back.size()), bytes.size());
        back.resize(bytes.size());
        EXPECT_TRUE(back == bytes);
        // The held copy refuses a second writer.
        platform::File writer;
        EXPECT_FALSE(writer.Open(copy.Path(), platform::File::Mode::WriteKeep))
            << "another writer got into a held copy";

        // Arms a write failure that reports the full-disk code. The copy must fail with that code
        // and leave nothing created.
        platform::InjectFault(platform::FaultPoint::WriteFile, 1, kFullDiskError);
        platform::TemporaryFile none;
        const platform::Status failed = platform::CopyIntoTemporaryFile(source, Stem("copy"), "", none);
        // Faults are cleared before any ASSERT can leave the test, so a failure here cannot leave
        // the fault armed for later tests.
        platform::ClearFaults();
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.failure().systemCode, kFullDiskError);
        EXPECT_FALSE(none.IsCreated());
    }
    EXPECT_EQ(Entries(), before);
}

// A target whose name (Linux: 250 of the 255 bytes a folder allows) or path
// (Windows: near the 260 characters of the file calls) is near the limit
// still gets its temporary file beside it: the name part is shortened, never
// the folder, and the package then takes the target's own name.
TEST_F(TemporaryFileTest, NameNearTheLimitsStillGetsATemporaryBesideIt) {
    const std::string folder = PathOf("long");
    fs::create_directories(folder);
    const std::string sep = platform::PathSeparator();
#if defined(_WIN32)
    // The target path is kept near 250 characters. Example: a 100-character folder gives room 149,
    // and 100 + 1 separator + 149 = 250. A folder too long for 20 more characters gets 20.
    const std::size_t room = 250 > folder.size() + 20 ? 250 - folder.size() - 1 : 20;
#else
    const std::size_t room = 250;
#endif
    const std::string target = folder + sep + std::string(room, 'n');
    platform::TemporaryFile file;
    ASSERT_TRUE(file.Create(target, "")) << platform::GetLastErrorCode();
    // The temporary path is no longer than the target and starts with the target's folder, so only
    // the name part was shortened.
    EXPECT_LE(file.Path().size(), target.size());
    EXPECT_EQ(file.Path().rfind(folder + sep, 0), 0u) << "not beside the target";
    file.Stream().Write("x", 1);
    // The temporary then takes the target's own name.
    ASSERT_TRUE(file.MoveOver(target));
    EXPECT_TRUE(ReadAll(target) == std::vector<char>{'x'});
}

// What a killed run left beside a name (its unique part, no live holder) is
// deleted by the next run; a live run's file and files of other names stay.
TEST_F(TemporaryFileTest, LeftFilesOfKilledRunsAreDeletedByTheNextRun) {
    const std::string stem = PathOf("Product Setup");
    platform::TemporaryFile left;
    ASSERT_TRUE(left.Create(stem, ".exe"));
    const std::string leftPath = left.Keep();  // as a killed run leaves it: closed, unheld
    platform::TemporaryFile live;
    ASSERT_TRUE(live.Create(stem, ".exe"));
    // These names are not ones DeleteLeftTemporaryFiles treats as its own unique part, so it must
    // spare them: two other ".~" names and the plain target name.
    for (const char* mine : {"Product Setup.~mine.exe", "Product Setup.~1-2-3.exe", "Product Setup.exe"}) {
        WriteAll(PathOf(mine), PatternBytes(3, 7));
    }
    // The kept file is closed and has no holder, so it goes. The live object still holds its file,
    // so that file stays.
    platform::DeleteLeftTemporaryFiles(stem, ".exe");
    EXPECT_FALSE(fs::exists(leftPath)) << "a killed run's file was left";
    EXPECT_TRUE(fs::exists(live.Path())) << "a live run's file was deleted";
    for (const char* mine : {"Product Setup.~mine.exe", "Product Setup.~1-2-3.exe", "Product Setup.exe"}) {
        EXPECT_TRUE(fs::exists(PathOf(mine))) << mine << ", a file of the user's, was deleted";
    }
}

#if !defined(_WIN32)
// A run stopped with Ctrl+C, SIGTERM or SIGHUP leaves none of its files.
TEST_F(TemporaryFileTest, InterruptedRunLeavesNoFiles) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::set<std::string> before = Entries();
        // Each signal is tried in its own child. The child exits with 3 if it could not create its
        // files, and with 4 if raise returned; either one is a normal exit and fails WIFSIGNALED.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::TemporaryFile first;
            platform::TemporaryFile second;
            if (!first.Create(Stem("copy"), ".bin") || !second.Create(Stem("pkg"), "")) ::_exit(3);
            ::raise(signal);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must end by the signal itself, and the folder must list as before. So both
        // files were removed while the signal still ended the process.
        EXPECT_TRUE(WIFSIGNALED(status)) << "signal " << signal;
        EXPECT_EQ(Entries(), before) << "signal " << signal;
    }
}
#endif

// A held new file is only ever a new file: never an existing one (another
// user's file planted at the name) nor one reached through a link.
TEST_F(TemporaryFileTest, HeldFileIsCreatedNewOrNotAtAll) {
    WriteAll(PathOf("planted"), PatternBytes(10, 6));
    platform::File file;
    // CreateHeld on an existing name fails with the exists code, and the planted bytes stay
    // unchanged.
    EXPECT_FALSE(file.Open(PathOf("planted"), platform::File::Mode::CreateHeld));
#if defined(_WIN32)
    EXPECT_EQ(platform::GetLastErrorCode(), 80u);  // ERROR_FILE_EXISTS
#else
    EXPECT_EQ(platform::GetLastErrorCode(), static_cast<std::uint32_t>(EEXIST));
#endif
    EXPECT_TRUE(ReadAll(PathOf("planted")) == PatternBytes(10, 6));
#if !defined(_WIN32)
    // A dangling link at the name must not be followed: its target "nowhere" must not appear.
    ASSERT_EQ(::symlink(PathOf("nowhere").c_str(), PathOf("link").c_str()), 0);
    EXPECT_FALSE(file.Open(PathOf("link"), platform::File::Mode::CreateHeld));
    EXPECT_FALSE(fs::exists(PathOf("nowhere"))) << "the link was followed";
#endif
    // A new name succeeds, and the held file then refuses a writer.
    ASSERT_TRUE(file.Open(PathOf("fresh"), platform::File::Mode::CreateHeld));
    platform::File other;
    EXPECT_FALSE(other.Open(PathOf("fresh"), platform::File::Mode::WriteKeep)) << "another writer got in";
}

// Packs side by side copy one launcher at the same time: a shared reader
// lets other shared readers in but keeps writers out.
TEST_F(TemporaryFileTest, CopiesOfOneSourceCanBeMadeAtOnce) {
    WriteAll(PathOf("launcher"), PatternBytes(1000, 5));
    platform::File held;
    ASSERT_TRUE(held.Open(PathOf("launcher"), platform::File::Mode::ReadShared));
    platform::File second;
    // Two shared readers of one file can be open at once, and a copy can be made through the
    // second.
    ASSERT_TRUE(second.Open(PathOf("launcher"), platform::File::Mode::ReadShared));
    platform::TemporaryFile copy;
    EXPECT_TRUE(platform::CopyIntoTemporaryFile(second, Stem("launcher"), "", copy).ok());
    platform::File writer;
    // While shared readers are open, a writer is refused.
    EXPECT_FALSE(writer.Open(PathOf("launcher"), platform::File::Mode::WriteKeep));
}

}  // namespace
