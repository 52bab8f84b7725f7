// Process-level test harness: runs the real launchers (the Linux one
// directly, the Windows one under wine) in throw-away homes and one
// throw-away wine prefix per test run, and reads what the stand-in installer
// recorded.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvex_e2e {

using Environment = std::map<std::string, std::string>;
using namespace std::chrono_literals;

// The build tree's setting `name` (TARVEX_NATIVE_LAUNCHER,
// TARVEX_NATIVE_TOOL, TARVEX_WINDOWS_BUILD, TARVEX_E2E_WINE_ROOT), or the
// environment variable of that name when it is set; empty when neither is.
std::string Setting(const char* name);

// ---------------------------------------------------------------- processes

struct Command {
    std::vector<std::string> argv;  // argv[0] is the program to run
    Environment env;                // the whole environment, nothing inherited
    std::string folder;             // working folder; empty: the test's own
    bool discardOutput = false;     // stdout/stderr to /dev/null
};

struct RunResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;  // -1 when killed by a signal
    std::string out;
    std::string err;
    double seconds = 0;
};

// One child process with its output captured through pipes. A child still
// running when the object goes away is killed with its process group.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    ~Child();

    bool Start(const Command& command);
    bool Running();
    // Sends `signal` to the child itself (not its group), while it runs.
    void Signal(int signal);
    // Sends `signal` to the child's process group (it and what it started).
    void SignalGroup(int signal);
    // Waits for the end; on timeout kills the process group and reports it.
    RunResult Finish(std::chrono::milliseconds timeout = 120s);

private:
    void Drain(int waitMs);
    void Kill();

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    bool ended_ = false;
    int status_ = 0;
    std::chrono::steady_clock::time_point startedAt_;
    RunResult result_;
};

RunResult RunProcess(const Command& command, std::chrono::milliseconds timeout = 120s);

// Polls `condition` every 20 ms until it holds or `timeout` has passed.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        struct timespec pause {0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

// -------------------------------------------------------------------- files

// The scratch folder under the build tree that holds every throw-away home,
// prefix and package of a run.
std::string ScratchRoot();
// Whether this run has made its scratch folder.
bool ScratchRootMade();
// A new folder `parent`/`stem`-XXXXXX.
std::string MakeTempFolder(const std::string& parent, const std::string& stem);
void MakeFolders(const std::string& path);
void RemoveTree(const std::string& path);
bool Exists(const std::string& path);
bool IsFolder(const std::string& path);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);
void CopyFile(const std::string& from, const std::string& to, unsigned mode);
// Names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> ListFolder(const std::string& path);
// Every path below `root`, relative to it, sorted.
std::vector<std::string> ListTree(const std::string& root);
std::string RealPath(const std::string& path);
std::vector<std::string> SplitLines(const std::string& text);
std::string JoinPath(const std::string& folder, const std::string& name);

// The system's text for errno `code` (the launcher's report line 2 on Linux).
std::string ErrnoText(int code);

// ------------------------------------------------------ installer's record

struct InstallerRecord {
    bool present = false;
    std::string exe;       // the path it was started as
    std::string cwd;       // its working folder
    std::string cmdline;   // Windows: GetCommandLineA
    std::string wcmdline;  // Windows: GetCommandLineW, as UTF-8
    std::vector<std::string> args;
    std::string window;    // "found" or "none": the window it looked for
    bool started = false;
    bool finished = false;
};

InstallerRecord ReadRecord(const std::string& path);

// Starts `child` with `command` and returns once the installer that records
// into `record` has started; a child that ends first fails with its errors.
inline void StartUntilInstallerRuns(Child& child, const Command& command, const std::string& record) {
    ASSERT_TRUE(child.Start(command));
    ASSERT_TRUE(WaitUntil([&] { return ReadRecord(record).started || !child.Running(); }, 120s));
    ASSERT_TRUE(ReadRecord(record).started) << "the installer did not start: " << child.Finish().err;
}

// ------------------------------------------------------------------ flavors

enum class Flavor { Native, Wine };
std::string FlavorName(const ::testing::TestParamInfo<Flavor>& info);

// Where a launcher's files go, as the test sees them (Unix paths), and the
// same folders as the launcher itself names them.
struct Profile {
    Environment env;
    std::string roaming;
    std::string local;
    std::string documents;
    std::string documentsAsLauncherSees;
    std::string roamingAsLauncherSees;
};

// The throw-away wine prefix shared by every wine test of this run: made at
// the first use, shut down and removed when the run ends.
class WinePrefix {
public:
    // Null when the Windows build or wine is missing; `why` then says which.
    static WinePrefix* Get(std::string& why);
    static void ShutDown();
    // A prefix of the calling test alone, its programs shown on the X display
    // `display` (":N"): wine's desktop keeps the display of the program that
    // started it, so windows cannot be tested in the shared prefix, whose
    // programs run without one. Removed when the object goes. Null (with
    // `why`) when it cannot be made.
    static std::unique_ptr<WinePrefix> MakePrivate(const std::string& display, std::string& why);
    ~WinePrefix();

    const std::string& wine() const { return wine_; }
    Environment BaseEnvironment() const;
    // drive_c/users/<name> of the prefix's user.
    const std::string& userFolder() const { return userFolder_; }
    const std::string& userName() const { return userName_; }
    std::string launcher() const;       // Unix path of TarvexSetup.exe
    std::string fakeInstaller() const;  // Unix path of fake_installer.exe
    // Unix path of a Windows path in this prefix ("C:\x" or "Z:\x").
    std::string UnixPath(const std::string& windowsPath) const;
    // Runs `wine reg ...`; false (with the output in `why`) on failure.
    bool Reg(const std::vector<std::string>& args, std::string& why) const;

private:
    bool Create(std::string& why, bool mayShare);
    // Runs tests/wine/wine-env, where the environment, the prefix's making
    // and its server's lifetime are decided, for this prefix's root.
    RunResult Script(const std::vector<std::string>& args) const;
    bool Prepare(std::string& why);
    void Finish() const;

    // A prefix shared by the test processes of one CTest run
    // (TARVEX_E2E_WINE_ROOT): made by the first of them, kept when a
    // process ends, and used by one process at a time.
    bool shared_ = false;
    bool private_ = false;
    std::string display_;  // empty: no display
    std::string root_;
    Environment wineEnvironment_;  // as wine-env gives it
    std::string wine_;
    std::string windowsBuild_;
    std::string userFolder_;
    std::string userName_;
};

// "Z:\a\b c" for "/a/b c".
std::string ZPath(const std::string& unixPath);

// The shared fixture of the process-level tests, parameterised by flavor.
class LauncherTest : public ::testing::TestWithParam<Flavor> {
protected:
    void SetUp() override;
    void TearDown() override;

    bool IsWine() const { return GetParam() == Flavor::Wine; }
    WinePrefix& Wine() const { return *wine_; }

    // The launcher's own file (the bare stub) and the stand-in installer.
    std::string BareLauncher() const;
    std::string FakeInstaller() const;
    // A path as the launcher under test is given it on its command line.
    std::string Arg(const std::string& unixPath) const;
    char Separator() const { return IsWine() ? '\\' : '/'; }

    // A fresh profile: plain, or with blanks and characters from several
    // scripts in its folders (Linux: HOME; wine: the shell folders).
    enum class ProfileKind { Plain, Unusual, XdgFolders };
    Profile MakeProfile(ProfileKind kind = ProfileKind::Plain);

    // The installer's settings, as environment variables.
    struct InstallerSettings {
        std::string record;   // Unix path
        std::string waitFor;  // Unix path; empty: do not wait
        int exitCode = 0;
    };
    Environment InstallerEnvironment(const InstallerSettings& settings) const;

    Command LauncherCommand(const std::string& program, const std::vector<std::string>& args,
                            const Profile& profile, const Environment& extra = {},
                            const std::string& folder = {}) const;

    // Runs the launcher (or a package) to its end and checks that it left
    // nothing new in the local application-data folder.
    RunResult RunChecked(const std::string& program, const std::vector<std::string>& args,
                         const Profile& profile, const Environment& extra = {},
                         const std::string& folder = {});

    // RunChecked with the exit code whole: under wine the package is started
    // by tests/fixtures/start_with_line, which prints all 32 bits of it
    // (wine's own exit status keeps the low eight). Arguments with a blank
    // are quoted on the Windows command line.
    RunResult RunForExitCode(const std::string& program, const std::vector<std::string>& args,
                             const Profile& profile, const Environment& extra = {});

    // Packs `payload` into `target` with the launcher; returns the result.
    RunResult Pack(const std::string& payload, const std::string& target, const Profile& profile);

    // A package of the stand-in installer made by this flavor's launcher,
    // copied into this test's folder under a name with a blank.
    std::string FreshPackage();

    std::string testFolder_;

private:
    WinePrefix* wine_ = nullptr;
    std::vector<std::vector<std::string>> regRestore_;
};

// Stdout of a run that took the pack or the install road.
std::string PackProgress(Flavor flavor);
std::string InstallProgress(Flavor flavor);

}  // namespace tarvex_e2e
