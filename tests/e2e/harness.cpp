/*
 * Supports the end-to-end launcher tests. It reads build settings, which the environment may
 * override, and runs the launcher either natively or under wine. The wine path uses a WinePrefix:
 * one per process from Get, kept in a static slot and removed by RunCleanup after the run, or
 * private ones from MakePrivate that clean up in their destructor. A shared prefix is serialized
 * across processes with a file lock. LauncherTest gives each test a scratch folder, profiles and
 * commands, and checks that a run leaves nothing new in the local application-data folder.
 * FreshPackage packs the fake installer once per flavor and hands each test a copy.
 */
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#ifndef TARVEX_E2E_SCRATCH
#error "TARVEX_E2E_SCRATCH must name a folder under the build tree"
#endif
#ifndef TARVEX_FIXTURES_DIR
#error "TARVEX_FIXTURES_DIR must name tests/fixtures"
#endif

namespace tarvex_e2e {
namespace {

namespace fs = std::filesystem;

// The build tree's own settings (see tests/e2e/CMakeLists.txt), so that a
// case runs the same whether CTest or a developer starts it; a variable of
// the environment overrides its setting.
constexpr std::pair<const char*, const char*> kBuildSettings[] = {
    {"TARVEX_NATIVE_LAUNCHER", TARVEX_E2E_NATIVE_LAUNCHER},
    {"TARVEX_NATIVE_TOOL", TARVEX_E2E_NATIVE_TOOL},
    {"TARVEX_WINDOWS_BUILD", TARVEX_E2E_WINDOWS_BUILD},
    {"TARVEX_E2E_WINE_ROOT", TARVEX_E2E_WINE_ROOT},
    {"TARVEX_WINE_ENV", TARVEX_WINE_ENV},
};

std::string Getenv(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one both come back as the empty string.
    return value == nullptr ? std::string() : value;
}

std::string SearchPath(const std::string& name) {
    std::stringstream path(Getenv("PATH"));
    std::string folder;
    // Empty entries of PATH are skipped rather than taken as the current folder. The first
    // executable match wins, and the result is empty when nothing matches.
    while (std::getline(path, folder, ':')) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::string();
}

// The variables every launcher run gets from the test's own environment.
Environment PassedThrough() {
    Environment env;
    for (const char* name : {"PATH", "TZ"}) {
        const std::string value = Getenv(name);
        if (!value.empty()) env[name] = value;
    }
    // This fallback PATH is used when the test's own environment has none.
    if (env.find("PATH") == env.end()) env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
    // The locale is fixed, so every launcher run sees C.UTF-8 whatever the test was started with.
    env["LANG"] = "C.UTF-8";
    env["LC_ALL"] = "C.UTF-8";
    return env;
}

}  // namespace

// The settings also go into this process's environment (where it names
// none of its own), for the tests that read them from there.
[[maybe_unused]] const bool kSettingsExported = [] {
    // A last argument of 0 to setenv keeps any value already in the environment.
    for (const auto& [setting, builtIn] : kBuildSettings) ::setenv(setting, builtIn, 0);
    return true;
}();

std::string Setting(const char* name) {
    // An empty variable counts as unset, so the built-in value applies. Names not in
    // kBuildSettings give an empty string.
    const std::string value = Getenv(name);
    if (!value.empty()) return value;
    for (const auto& [setting, builtIn] : kBuildSettings) {
        if (std::strcmp(setting, name) == 0) return builtIn;
    }
    return std::string();
}

// ------------------------------------------------------------------ flavors

std::string FlavorName(const ::testing::TestParamInfo<Flavor>& info) {
    return info.param == Flavor::Native ? "Native" : "Wine";
}

std::string ZPath(const std::string& unixPath) {
    // For example, "/tmp/a b" becomes "Z:\tmp\a b"; wine's Z: drive shows the Unix root.
    std::string path = "Z:" + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

namespace {

std::unique_ptr<WinePrefix>& PrefixSlot() {
    // Holds the prefix made by Get. ShutDown reads and empties it.
    static std::unique_ptr<WinePrefix> prefix;
    return prefix;
}

// When the run ends: shuts the prefix's wine server down, removes the
// prefix, and removes the run's scratch folder unless a test failed (its
// folder is then kept for a look).
class RunCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        // The wine server is shut down before the scratch root is removed. That folder is kept
        // when any test failed or when TARVEX_E2E_KEEP is set.
        WinePrefix::ShutDown();
        if (ScratchRootMade() && ::testing::UnitTest::GetInstance()->Passed() &&
            Getenv("TARVEX_E2E_KEEP").empty()) {
            RemoveTree(ScratchRoot());
        }
    }
};

// Registered during static initialization, so gtest calls TearDown once after all tests and owns
// the object.
[[maybe_unused]] ::testing::Environment* const kRunCleanup =
    ::testing::AddGlobalTestEnvironment(new RunCleanup);

}  // namespace

WinePrefix* WinePrefix::Get(std::string& why) {
    static std::once_flag once;
    static std::string failure;
    // Create runs once per process. Its failure text is kept and given to every later caller, who
    // then gets null.
    std::call_once(once, [] {
        auto prefix = std::make_unique<WinePrefix>();
        if (prefix->Create(failure, true)) PrefixSlot() = std::move(prefix);
    });
    why = failure;
    return PrefixSlot().get();
}

std::unique_ptr<WinePrefix> WinePrefix::MakePrivate(const std::string& display, std::string& why) {
    auto prefix = std::make_unique<WinePrefix>();
    prefix->private_ = true;
    prefix->display_ = display;
    // With mayShare false, a private prefix always gets its own temporary folder and never uses
    // TARVEX_E2E_WINE_ROOT.
    if (!prefix->Create(why, false)) return nullptr;
    return prefix;
}

WinePrefix::~WinePrefix() {
    // Only private prefixes clean up here; the prefix in the static slot is handled by ShutDown.
    if (!private_ || root_.empty()) return;
    Finish();
    if (Getenv("TARVEX_E2E_KEEP").empty()) RemoveTree(root_);
}

bool WinePrefix::Create(std::string& why, bool mayShare) {
    windowsBuild_ = Setting("TARVEX_WINDOWS_BUILD");
    if (windowsBuild_.empty()) {
        why = "TARVEX_WINDOWS_BUILD is not set";
        return false;
    }
    // The Windows build must hold both the launcher and the fake installer before wine is looked
    // for.
    for (const std::string& file : {launcher(), fakeInstaller()}) {
        if (!Exists(file)) {
            why = "no Windows build: " + file + " is missing";
            return false;
        }
    }
    wine_ = SearchPath("wine");
    if (wine_.empty()) {
        why = "wine is not installed";
        return false;
    }
    const std::string sharedRoot = mayShare ? Setting("TARVEX_E2E_WINE_ROOT") : std::string();
    shared_ = !sharedRoot.empty();
    // Without a shared root, a new folder under the run's scratch root is used.
    root_ = shared_ ? sharedRoot : MakeTempFolder(ScratchRoot(), "wine");
    MakeFolders(root_);
    if (shared_) {
        // The launchers under test share one guard, one roaming folder and
        // one registry per prefix, so the processes that use it take turns.
        // The descriptor stays open until this process ends.
        const int lock = ::open((root_ + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // LOCK_EX blocks until other processes release the prefix. The descriptor is never closed,
        // so the lock lasts as long as this process.
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
            why = "cannot lock the shared wine prefix " + root_ + ": " + std::strerror(errno);
            ADD_FAILURE() << why;
            return false;
        }
    }
    if (!Prepare(why)) return false;
    const std::string users = wineEnvironment_["WINEPREFIX"] + "/drive_c/users";
    // The profile folder is the one other than Public that holds AppData; if several do, the last
    // one listed is kept.
    for (const std::string& name : ListFolder(users)) {
        if (name != "Public" && IsFolder(users + "/" + name + "/AppData")) {
            userName_ = name;
            userFolder_ = users + "/" + name;
        }
    }
    if (userFolder_.empty()) {
        why = "the prefix has no user profile folder";
        ADD_FAILURE() << why;
        return false;
    }
    return true;
}

RunResult WinePrefix::Script(const std::vector<std::string>& args) const {
    Command command{{Setting("TARVEX_WINE_ENV")}, PassedThrough(), root_, false};
    // The script is called as: wine-env [--display D] ROOT ARGS..., with up to five minutes to
    // finish.
    if (!display_.empty()) command.argv.insert(command.argv.end(), {"--display", display_});
    command.argv.push_back(root_);
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    return RunProcess(command, 300s);
}

// The environment first (the prefix's folders come from it), then the
// prefix and its server: a shared prefix's server ends a minute after its
// last client, a private one's when the prefix goes.
bool WinePrefix::Prepare(std::string& why) {
    const RunResult listed = Script({"env"});
    // Lines without '=' are ignored, and a repeated name keeps its last value.
    for (const std::string& line : SplitLines(listed.out)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) wineEnvironment_[line.substr(0, equals)] = line.substr(equals + 1);
    }
    // A failed exit and a missing WINEPREFIX both count as failure, and later lookups rely on
    // WINEPREFIX being set.
    if (listed.exitCode != 0 || wineEnvironment_["WINEPREFIX"].empty()) {
        why = "tests/wine/wine-env gave no environment: " + listed.err;
        ADD_FAILURE() << why;
        return false;
    }
    // Only a shared prefix passes "60" to prepare.
    const RunResult prepared = Script(shared_ ? std::vector<std::string>{"prepare", "60"}
                                              : std::vector<std::string>{"prepare"});
    if (prepared.exitCode != 0) {
        why = "cannot make the wine prefix (exit " + std::to_string(prepared.exitCode) + "): " + prepared.err;
        ADD_FAILURE() << why;
        return false;
    }
    return true;
}

void WinePrefix::Finish() const { Script({"finish"}); }

void WinePrefix::ShutDown() {
    std::unique_ptr<WinePrefix>& slot = PrefixSlot();
    // A prefix living in TARVEX_E2E_WINE_ROOT is left in place for later runs. One that Get made
    // in a temporary folder is finished and removed.
    if (!slot || slot->shared_) return;
    slot->Finish();
    if (Getenv("TARVEX_E2E_KEEP").empty()) RemoveTree(slot->root_);
    slot.reset();
}

Environment WinePrefix::BaseEnvironment() const {
    Environment env = PassedThrough();
    // Wine's variables replace any passed-through ones with the same name.
    for (const auto& [name, value] : wineEnvironment_) env[name] = value;
    return env;
}

std::string WinePrefix::launcher() const { return windowsBuild_ + "/TarvexSetup.exe"; }
std::string WinePrefix::fakeInstaller() const { return windowsBuild_ + "/tests/fake_installer.exe"; }

std::string WinePrefix::UnixPath(const std::string& windowsPath) const {
    std::string rest = windowsPath.size() >= 2 ? windowsPath.substr(2) : std::string();
    std::replace(rest.begin(), rest.end(), '\\', '/');
    const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(windowsPath[0])));
    if (drive == 'z') return rest;
    return wineEnvironment_.at("WINEPREFIX") + "/drive_c" + rest;
}

bool WinePrefix::Reg(const std::vector<std::string>& args, std::string& why) const {
    Command command{{wine_, "reg"}, BaseEnvironment(), root_};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    const RunResult result = RunProcess(command, 60s);
    // Standard output and standard error together become the explanation on failure.
    why = result.out + result.err;
    return result.exitCode == 0;
}

// ---------------------------------------------------------------- fixture

namespace {

// MakeProfile points this key's AppData, Local AppData and Personal values at an unusual profile,
// and TearDown puts them back.
constexpr const char* kShellFolders =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// A profile folder name with blanks and characters from three scripts, none
// of which a single legacy code page holds together.
constexpr const char* kUnusualName = "J\xC3\xBCrgen \xD0\x9F\xD1\x91\xD1\x82\xD1\x80 \xE7\x94\xA8\xE6\x88\xB7";

std::string TestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized names contain '/', which is replaced so the name stays one folder level.
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

}  // namespace

void LauncherTest::SetUp() {
    if (IsWine()) {
        std::string why;
        wine_ = WinePrefix::Get(why);
        // A missing prefix skips wine tests, while a missing native launcher fails them. In either
        // case the ASSERT or skip returns before testFolder_ is made.
        if (wine_ == nullptr) GTEST_SKIP() << "wine tests skipped: " << why;
    } else {
        const std::string launcher = Setting("TARVEX_NATIVE_LAUNCHER");
        ASSERT_FALSE(launcher.empty()) << "TARVEX_NATIVE_LAUNCHER is not set";
        ASSERT_TRUE(Exists(launcher)) << launcher;
    }
    testFolder_ = MakeTempFolder(ScratchRoot(), TestName());
}

void LauncherTest::TearDown() {
    // Registry values that MakeProfile changed are restored. regRestore_ is filled only in wine
    // runs, so wine_ is set here.
    for (const std::vector<std::string>& args : regRestore_) {
        std::string why;
        EXPECT_TRUE(wine_->Reg(args, why)) << why;
    }
    regRestore_.clear();
    // A failed test's folder is kept for a look.
    if (!testFolder_.empty() && !HasFailure()) RemoveTree(testFolder_);
}

std::string LauncherTest::BareLauncher() const {
    return IsWine() ? wine_->launcher() : Setting("TARVEX_NATIVE_LAUNCHER");
}

std::string LauncherTest::FakeInstaller() const {
    return IsWine() ? wine_->fakeInstaller() : std::string(TARVEX_FIXTURES_DIR) + "/fake_installer.sh";
}

std::string LauncherTest::Arg(const std::string& unixPath) const {
    // Paths handed to the launcher are in the form its platform reads.
    return IsWine() ? ZPath(unixPath) : unixPath;
}

Profile LauncherTest::MakeProfile(ProfileKind kind) {
    Profile profile;
    if (IsWine()) {
        profile.env = wine_->BaseEnvironment();
        std::string user = "C:\\users\\" + wine_->userName();
        if (kind == ProfileKind::Unusual) {
            static int serial = 0;
            // Each unusual profile gets a new serial, and a restore entry is queued for every
            // registry value it changes.
            user = "C:\\users\\" + std::string(kUnusualName) + " " + std::to_string(++serial);
            const std::pair<const char*, std::string> folders[] = {
                {"AppData", "\\AppData\\Roaming"},
                {"Local AppData", "\\AppData\\Local"},
                {"Personal", "\\Documents"},
            };
            for (const auto& [value, tail] : folders) {
                std::string why;
                EXPECT_TRUE(wine_->Reg({"add", kShellFolders, "/v", value, "/t", "REG_EXPAND_SZ",
                                        "/d", user + tail, "/f"},
                                       why))
                    << why;
                regRestore_.push_back({"add", kShellFolders, "/v", value, "/t", "REG_EXPAND_SZ",
                                       "/d", "%USERPROFILE%" + tail, "/f"});
            }
        }
        profile.roamingAsLauncherSees = user + "\\AppData\\Roaming";
        profile.documentsAsLauncherSees = user + "\\Documents";
        // Each folder is known twice: as the launcher names it, and as the Unix path the test
        // reads.
        profile.roaming = wine_->UnixPath(profile.roamingAsLauncherSees);
        profile.local = wine_->UnixPath(user + "\\AppData\\Local");
        profile.documents = wine_->UnixPath(profile.documentsAsLauncherSees);
        return profile;
    }

    const std::string home =
        testFolder_ + "/" + (kind == ProfileKind::Unusual ? std::string(kUnusualName) + " home" : "home");
    MakeFolders(home);
    const std::string runtime = testFolder_ + "/run";
    MakeFolders(runtime);
    ::chmod(runtime.c_str(), 0700);
    profile.env = PassedThrough();
    profile.env["HOME"] = home;
    profile.env["XDG_RUNTIME_DIR"] = runtime;
    // XdgFolders moves all three folders out of the home through XDG variables, so the home's
    // defaults are not the ones used.
    if (kind == ProfileKind::XdgFolders) {
        profile.roaming = testFolder_ + "/xdg data";
        profile.local = testFolder_ + "/xdg cache";
        profile.documents = testFolder_ + "/xdg documents";
        profile.env["XDG_DATA_HOME"] = profile.roaming;
        profile.env["XDG_CACHE_HOME"] = profile.local;
        profile.env["XDG_DOCUMENTS_DIR"] = profile.documents;
    } else {
        profile.roaming = home + "/.local/share";
        profile.local = home + "/.cache";
        profile.documents = home + "/Documents";
    }
    // A native launcher sees the same paths the test uses.
    profile.roamingAsLauncherSees = profile.roaming;
    profile.documentsAsLauncherSees = profile.documents;
    return profile;
}

Environment LauncherTest::InstallerEnvironment(const InstallerSettings& settings) const {
    Environment env;
    env["TARVEX_FAKE_RECORD"] = Arg(settings.record);
    // TARVEX_FAKE_WAIT_FOR is set only when there is something to wait for.
    if (!settings.waitFor.empty()) env["TARVEX_FAKE_WAIT_FOR"] = Arg(settings.waitFor);
    env["TARVEX_FAKE_EXIT_CODE"] = std::to_string(settings.exitCode);
    return env;
}

Command LauncherTest::LauncherCommand(const std::string& program,
                                      const std::vector<std::string>& args, const Profile& profile,
                                      const Environment& extra, const std::string& folder) const {
    Command command;
    if (IsWine()) {
        // Under wine, the program is started through wine by its Z: path.
        command.argv = {wine_->wine(), ZPath(program)};
    } else {
        command.argv = {program};
    }
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.env = profile.env;
    // Extra variables override the profile's. The working folder defaults to the test's folder.
    for (const auto& [name, value] : extra) command.env[name] = value;
    command.folder = folder.empty() ? testFolder_ : folder;
    return command;
}

RunResult LauncherTest::RunChecked(const std::string& program, const std::vector<std::string>& args,
                                   const Profile& profile, const Environment& extra,
                                   const std::string& folder) {
    // Listings before and after the run are compared, and binary_search is valid only if ListTree
    // returns sorted paths. Anything new except that one lock file fails the test.
    const std::vector<std::string> before = ListTree(profile.local);
    const RunResult result = RunProcess(LauncherCommand(program, args, profile, extra, folder), 120s);
    EXPECT_FALSE(result.timedOut) << "the launcher did not end within two minutes";
    std::vector<std::string> added;
    for (const std::string& path : ListTree(profile.local)) {
        if (std::binary_search(before.begin(), before.end(), path)) continue;
        if (path == "KZW_APPLICATION_WAIT_EXIT_.lock") continue;
        added.push_back(path);
    }
    EXPECT_TRUE(added.empty()) << "left behind in the local application-data folder: "
                               << ::testing::PrintToString(added);
    return result;
}

RunResult LauncherTest::RunForExitCode(const std::string& program, const std::vector<std::string>& args,
                                       const Profile& profile, const Environment& extra) {
    // Under wine, the exit code is read from start_with_line.exe's output instead. Arguments
    // containing a blank are quoted into its command line.
    if (!IsWine()) return RunChecked(program, args, profile, extra);
    std::string line = "\"" + ZPath(program) + "\"";
    for (const std::string& arg : args) line += arg.find(' ') == std::string::npos ? " " + arg : " \"" + arg + "\"";
    // The helper sits in the fake installer's folder.
    const std::string tools = wine_->fakeInstaller().substr(0, wine_->fakeInstaller().find_last_of('/'));
    RunResult result =
        RunChecked(tools + "/start_with_line.exe", {"--print-exit-code", ZPath(program), line}, profile, extra);
    const std::string mark = "exit code ";
    const std::size_t at = result.out.rfind(mark);
    EXPECT_NE(at, std::string::npos) << "start_with_line printed no exit code: " << result.out;
    if (at == std::string::npos) return result;
    // For example, an output of "hi\nexit code 3" gives exitCode 3 and leaves out as "hi\n", since
    // rfind takes the last mark.
    result.exitCode = std::stoi(result.out.substr(at + mark.size()));
    result.out.erase(at);
    return result;
}

RunResult LauncherTest::Pack(const std::string& payload, const std::string& target,
                             const Profile& profile) {
    // Packs the payload into the target through the launcher's /COMPRESS command line.
    return RunChecked(BareLauncher(),
                      {"/COMPRESS", "/SOURCE_FILE", Arg(payload), "/TARGET_FILE", Arg(target)},
                      profile);
}

std::string LauncherTest::FreshPackage() {
    static std::map<Flavor, std::string> made;
    std::string& package = made[GetParam()];
    // The package is built once per flavor, in its own folder. testFolder_ is swapped for the
    // build so the profile and package land there. A failed build leaves the slot empty, so a
    // later call tries again.
    if (package.empty()) {
        const std::string saved = testFolder_;
        testFolder_ = MakeTempFolder(ScratchRoot(), FlavorName({GetParam(), 0}) + "-package");
        const Profile profile = MakeProfile();
        const std::string target = testFolder_ + "/package" + (IsWine() ? ".exe" : "");
        const RunResult result = Pack(FakeInstaller(), target, profile);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        if (result.exitCode == 0 && Exists(target)) package = target;
        testFolder_ = saved;
        if (package.empty()) return std::string();
    }
    const std::string copy = testFolder_ + "/setup package" + (IsWine() ? ".exe" : "");
    // Each test gets its own executable copy, so changes to it never reach the cached package.
    CopyFile(package, copy, 0755);
    return copy;
}

// The same expected progress lines serve both flavors.
std::string PackProgress(Flavor) { return "Compress file .............\r\n"; }
std::string InstallProgress(Flavor) { return "UnCompress file .............\r\n"; }

}  // namespace tarvex_e2e
