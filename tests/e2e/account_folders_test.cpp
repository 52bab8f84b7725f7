// Homes as real accounts have them (Linux, run as root as CI runs): a home
// made under a user-private group with umask 002, whose group-writable
// folders are the user's alone; and a `sudo -E` run, root with a user's
// home, which is refused without leaving anything of root's in that home.
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

namespace tarvex_e2e {
namespace {

RunResult RunTool(const std::vector<std::string>& argv) {
    return RunProcess(Command{argv, {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}, "/"}, 60s);
}

// A throw-away account with a private group of its name, removed with its
// group when the object goes.
class ThrowAwayAccount {
public:
    explicit ThrowAwayAccount(const std::string& home)
        : name_("tvx" + std::to_string(::getpid() % 100000) + "u" + std::to_string(++serial_)) {
        const RunResult made = RunTool({"/usr/sbin/useradd", "--user-group", "--no-create-home", "--home-dir", home,
                                        "--shell", "/usr/sbin/nologin", name_});
        made_ = made.exitCode == 0;
        why_ = made.err;
    }
    ~ThrowAwayAccount() {
        if (!made_) return;
        RunTool({"/usr/sbin/userdel", name_});
        RunTool({"/usr/sbin/groupdel", name_});  // where userdel leaves it
    }
    ThrowAwayAccount(const ThrowAwayAccount&) = delete;
    ThrowAwayAccount& operator=(const ThrowAwayAccount&) = delete;

    bool Made() const { return made_; }
    const std::string& Why() const { return why_; }
    const std::string& Name() const { return name_; }

private:
    static inline int serial_ = 0;
    std::string name_;
    bool made_ = false;
    std::string why_;
};

class AccountFolders : public LauncherTest {
protected:
    void SetUp() override {
        LauncherTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (::geteuid() != 0) GTEST_SKIP() << "needs root (as CI runs) to make accounts and own files";
    }

    // The folders from the scratch root down to this test's folder may be
    // passed through by the account (they are made private).
    void OpenWayTo(const std::string& folder) {
        for (std::string path = folder; path.size() > 1; path = path.substr(0, path.find_last_of('/'))) {
            struct stat status {};
            if (::stat(path.c_str(), &status) == 0) ::chmod(path.c_str(), (status.st_mode & 07777) | 0111);
            if (path == ScratchRoot()) break;
        }
    }

    static void Own(const std::string& path, const std::string& account, unsigned mode) {
        ASSERT_EQ(RunTool({"/bin/chown", account + ":" + account, path}).exitCode, 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
};

// Debian and Ubuntu: each user's own group and umask 002, so ~/.local/share
// and ~/.cache are group-writable. That group is the user's alone, and the
// install goes on; once another member joins it, it is refused.
TEST_P(AccountFolders, PrivateGroupWritableHomeInstallsUntilTheGroupHasAnotherMember) {
    const std::string home = testFolder_ + "/home-of-account";
    MakeFolders(home + "/.local/share");
    MakeFolders(home + "/.cache");
    MakeFolders(home + "/run");
    ThrowAwayAccount account(home);
    ASSERT_TRUE(account.Made()) << account.Why();
    OpenWayTo(testFolder_);
    for (const char* folder : {"", "/.local", "/.local/share", "/.cache"}) Own(home + folder, account.Name(), 0775);
    Own(home + "/run", account.Name(), 0700);
    const std::string package = home + "/setup package";
    CopyFile(FreshPackage(), package, 0755);
    const std::string record = home + "/record.txt";

    const auto install = [&] {
        Command command{{"/usr/bin/setpriv", "--reuid", account.Name(), "--regid", account.Name(), "--init-groups",
                         "/bin/sh", "-c", "umask 002; exec \"$@\"", "sh", package},
                        {{"PATH", "/usr/bin:/bin"}, {"HOME", home}, {"XDG_RUNTIME_DIR", home + "/run"}},
                        home};
        for (const auto& [name, value] : InstallerEnvironment({record, "", 0})) command.env[name] = value;
        RemoveTree(record);
        return RunProcess(command, 120s);
    };
    const RunResult alone = install();
    EXPECT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_TRUE(ReadRecord(record).started) << "the installer did not run";

    ASSERT_EQ(RunTool({"/usr/bin/gpasswd", "-a", "nobody", account.Name()}).exitCode, 0);
    RemoveTree(home + "/.local/share/Tarvex.exe");
    const RunResult shared = install();
    EXPECT_EQ(shared.exitCode, 1);
    EXPECT_EQ(SplitLines(shared.err),
              (std::vector<std::string>{"Open file [" + home + "/.local/share] failt [StagePayload]",
                                        ErrnoText(EACCES)}));
    EXPECT_FALSE(Exists(record)) << "an installer was started";
    RemoveTree(home);  // the account's files go before the account
}

// `sudo -E`: root with a user's HOME and runtime folder. Refused, and the
// user's folders are left exactly as they were: no ~/.cache, ~/.local or
// lock file of root's that would turn the user's own runs away.
TEST_P(AccountFolders, RootWithAUsersHomeCreatesNothingThere) {
    const std::string home = testFolder_ + "/users-home";
    const std::string runtime = testFolder_ + "/users-run";
    MakeFolders(home);
    MakeFolders(runtime);
    constexpr uid_t kUser = 4242;
    ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chown(runtime.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    const std::string package = testFolder_ + "/setup package";
    CopyFile(FreshPackage(), package, 0755);
    const std::string record = testFolder_ + "/record.txt";

    Command command{{package}, {{"PATH", "/usr/bin:/bin"}, {"HOME", home}, {"XDG_RUNTIME_DIR", runtime}}, testFolder_};
    for (const auto& [name, value] : InstallerEnvironment({record, "", 0})) command.env[name] = value;
    const RunResult run = RunProcess(command, 120s);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(ErrnoText(EACCES)), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(record)) << "an installer was started";
    EXPECT_EQ(ListTree(home), std::vector<std::string>{}) << "written into the user's home";
    EXPECT_EQ(ListTree(runtime), std::vector<std::string>{}) << "written into the user's runtime folder";

    // Where the user's roaming folder exists, the report is the folder
    // rule's, naming that folder, not the guard's lock file that root may
    // not create in the user's runtime folder.
    const std::string roaming = home + "/.local/share";
    MakeFolders(roaming);
    for (const std::string& folder : {home + "/.local", roaming}) ASSERT_EQ(::chown(folder.c_str(), kUser, kUser), 0);
    const RunResult existing = RunProcess(command, 120s);
    EXPECT_EQ(existing.exitCode, 1) << existing.err;
    EXPECT_EQ(SplitLines(existing.err),
              (std::vector<std::string>{"Open file [" + roaming + "] failt [StagePayload]", ErrnoText(EACCES)}));
    EXPECT_FALSE(Exists(record)) << "an installer was started";
    EXPECT_EQ(ListTree(runtime), std::vector<std::string>{}) << "written into the user's runtime folder";
}

INSTANTIATE_TEST_SUITE_P(Flavors, AccountFolders, ::testing::Values(Flavor::Native), FlavorName);

}  // namespace
}  // namespace tarvex_e2e
