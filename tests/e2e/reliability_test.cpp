// Faults a launcher meets in the field: a full disk, a run killed half-way,
// profile folders that cannot be used, many packages started at once; and
// what a Linux launcher leaves on the machine: private files, nothing in
// /tmp, no descriptors or variables handed to the installer that it was not
// given itself.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <map>
#include <sstream>

#include "harness.h"

namespace tarvex_e2e {
namespace {

constexpr const char* kLockName = "KZW_APPLICATION_WAIT_EXIT_.lock";
const std::string kNoRoamingFolder =
    "\xE8\x8E\xB7\xE5\x8F\x96TEMP\xE7\x9B\xAE\xE5\xBD\x95\xE5\xA4\xB1\xE8\xB4\xA5  [CAppAction::DoAction]";

std::string FindTool(const std::string& name) {
    for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin", "/usr/local/bin"}) {
        const std::string path = std::string(folder) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::string();
}

unsigned ModeOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

std::string Octal(unsigned mode) {
    std::ostringstream text;
    text << std::oct << mode;
    return text.str();
}

// A stand-in installer that records how it was started and is followed by
// comment lines that the shell never reaches, so that it can be as large as a
// real installer.
std::string BigInstaller(std::size_t size) {
    std::string script =
        "#!/bin/sh\n"
        "record=\"$TARVEX_FAKE_RECORD\"\n"
        "[ -n \"$record\" ] || exit 120\n"
        "{ printf 'exe[%s]\\n' \"$0\"; for a in \"$@\"; do printf 'arg[%s]\\n' \"$a\"; done; "
        "echo started; } >\"$record\"\n"
        "echo finished >>\"$record\"\n"
        "exit 0\n";
    std::string line(1023, '#');
    line += '\n';
    while (script.size() < size) script += line;
    return script;
}

// A stand-in installer that records what it was given by its starter: its
// environment, its signal dispositions and mask, its umask, and (through ls,
// which the shell becomes) the descriptors open in it.
const char* const kProbeInstaller =
    "#!/bin/sh\n"
    "out=\"$TARVEX_PROBE_OUT\"\n"
    "cat /proc/$$/environ >\"$out.env\"\n"
    "grep -E '^Sig(Ign|Blk):' /proc/$$/status >\"$out.signals\"\n"
    "umask >\"$out.umask\"\n"
    "exec ls -l /proc/self/fd >\"$out.fds\"\n";

// The "N -> target" entries of `ls -l /proc/self/fd`.
std::map<int, std::string> OpenDescriptors(const std::string& listing) {
    std::map<int, std::string> fds;
    for (const std::string& line : SplitLines(listing)) {
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        const size_t blank = line.rfind(' ', arrow - 1);
        fds[std::stoi(line.substr(blank + 1, arrow - blank - 1))] = line.substr(arrow + 4);
    }
    return fds;
}

std::set<std::string> EnvironmentEntries(const std::string& bytes) {
    std::set<std::string> entries;
    std::string entry;
    std::istringstream in(bytes);
    while (std::getline(in, entry, '\0')) entries.insert(entry);
    return entries;
}

// The ignored and the blocked signals from /proc/<pid>/status, without
// signals 32 and 33: glibc's posix_spawn leaves its own two internal signals
// ignored in every child it starts, and every glibc program takes them back
// at start-up.
std::map<std::string, std::uint64_t> SignalSets(const std::string& status) {
    std::map<std::string, std::uint64_t> sets;
    for (const std::string& line : SplitLines(status)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::uint64_t internal = (1ull << 31) | (1ull << 32);
        sets[line.substr(0, colon)] = std::stoull(line.substr(colon + 1), nullptr, 16) & ~internal;
    }
    return sets;
}

// Paths added below `root` since `before`, the guard's lock file aside.
std::vector<std::string> Added(const std::string& root, const std::vector<std::string>& before) {
    std::vector<std::string> added;
    for (const std::string& path : ListTree(root)) {
        if (path == kLockName || std::binary_search(before.begin(), before.end(), path)) continue;
        added.push_back(path);
    }
    return added;
}

Command Prefixed(Command command, const std::vector<std::string>& prefix) {
    command.argv.insert(command.argv.begin(), prefix.begin(), prefix.end());
    return command;
}

// A command that waits until the file `go` exists and then becomes `command`:
// several of them are let go at one moment.
Command AfterGo(const Command& command, const std::string& go) {
    Command waiting = Prefixed(command, {"/bin/sh", "-c",
                                         "while [ ! -e \"$TARVEX_GO\" ]; do sleep 0.005; done; "
                                         "unset TARVEX_GO; exec \"$@\"",
                                         "sh"});
    waiting.env["TARVEX_GO"] = go;
    return waiting;
}

// With a file-size limit of `bytes` (the kernel's answer to a write beyond
// it is a signal that ends the process unless it is handled).
Command WithFileSizeLimit(const Command& command, std::uint64_t bytes) {
    return Prefixed(command, {FindTool("prlimit"), "--fsize=" + std::to_string(bytes), "--"});
}

class Reliability : public LauncherTest {
protected:
    // The installer script packed with the bare launcher into a package in
    // this test's folder (packed in a profile of its own).
    std::string PackInstaller(const std::string& installer, const std::string& name) {
        const std::string payload = testFolder_ + "/" + name + " payload";
        WriteFile(payload, installer, 0755);
        const std::string package = testFolder_ + "/" + name;
        const Profile packer = MakeProfile();
        const RunResult pack = Pack(payload, package, packer);
        EXPECT_EQ(pack.exitCode, 0) << pack.err;
        RemoveTree(payload);
        return Exists(package) ? package : std::string();
    }

    // Runs `command`, then checks that the run left nothing new in the local
    // application-data folder.
    RunResult RunLeavingNoCopies(const Command& command, const Profile& profile) {
        const std::vector<std::string> before = ListTree(profile.local);
        const RunResult run = RunProcess(command, 120s);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(Added(profile.local, before), std::vector<std::string>{})
            << "left behind in the local application-data folder";
        return run;
    }

    void ExpectReport(const RunResult& run, const std::string& firstLine, const std::string& secondLine) {
        EXPECT_EQ(run.exitCode, 1) << (run.exitCode == -1 ? "killed by a signal" : "") << run.err;
        const std::vector<std::string> report = SplitLines(run.err);
        ASSERT_GE(report.size(), 2u) << run.err;
        EXPECT_EQ(report[0], firstLine);
        if (!secondLine.empty()) {
            EXPECT_EQ(report[1], secondLine);
        }
    }
};

class NativeReliability : public Reliability {};

// ------------------------------------------------------------- full disk

// A limit on the size of the files the launcher may write stands in for a
// full disk. The pack fails wherever the limit falls (in the stub, in the
// payload, in the trailer): exit code 1, the system's reason in the report
// (not a death by signal), the payload untouched, no copy left behind.
TEST_P(NativeReliability, DiskFullWhilePackingIsReportedAndLeavesNoCopies) {
    if (FindTool("prlimit").empty()) GTEST_SKIP() << "prlimit is needed";
    const Profile profile = MakeProfile();
    const std::string payload = testFolder_ + "/big setup";
    WriteFile(payload, BigInstaller(3u << 20), 0755);
    const std::string payloadBefore = ReadFile(payload);
    const std::uint64_t launcher = ReadFile(BareLauncher()).size();
    const std::uint64_t size = payloadBefore.size();
    const std::pair<const char*, std::uint64_t> limits[] = {
        {"inside the stub", launcher / 2},
        {"inside the payload", launcher + size / 2},
        {"inside the trailer", launcher + size + 300},
    };
    for (const auto& [where, limit] : limits) {
        SCOPED_TRACE(where);
        const std::string target = testFolder_ + "/package";
        const Command pack = LauncherCommand(
            BareLauncher(), {"/COMPRESS", "/SOURCE_FILE", payload, "/TARGET_FILE", target}, profile);
        const RunResult run = RunLeavingNoCopies(WithFileSizeLimit(pack, limit), profile);
        EXPECT_EQ(run.out, PackProgress(GetParam()));
        // The write into the package is what failed, whichever part it was.
        ExpectReport(run, "Write file [" + target + "] failt [CPackageFile::WriteFileData]",
                     ErrnoText(EFBIG));
        EXPECT_EQ(ReadFile(payload), payloadBefore);
        EXPECT_EQ(ModeOf(payload), 0755u);
        EXPECT_LE(ReadFile(target).size(), limit);
        RemoveTree(target);
    }
}

// The same while staging: the installer is not started, the package and the
// local folder are as before; the next run without the limit works.
TEST_P(NativeReliability, DiskFullWhileStagingIsReportedAndStartsNothing) {
    if (FindTool("prlimit").empty()) GTEST_SKIP() << "prlimit is needed";
    const std::string installer = BigInstaller(3u << 20);
    const std::string package = PackInstaller(installer, "big package");
    ASSERT_FALSE(package.empty());
    const std::string packageBefore = ReadFile(package);
    const Profile profile = MakeProfile();
    const std::string record = testFolder_ + "/record.txt";
    const Environment env = InstallerEnvironment({record, "", 0});

    {
        const std::uint64_t limit = installer.size() / 2;
        const RunResult run =
            RunLeavingNoCopies(WithFileSizeLimit(LauncherCommand(package, {}, profile, env), limit), profile);
        EXPECT_EQ(run.out, InstallProgress(GetParam()));
        ExpectReport(run,
                     "Write file [" + profile.roaming + "/Tarvex.exe] failt [CPackageFile::UnPackageFile]",
                     ErrnoText(EFBIG));
        EXPECT_FALSE(Exists(record)) << "the installer was started";
        EXPECT_EQ(ReadFile(package), packageBefore);
    }

    const RunResult again = RunLeavingNoCopies(LauncherCommand(package, {}, profile, env), profile);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(ReadRecord(record).finished);
    EXPECT_EQ(ReadFile(profile.roaming + "/Tarvex.exe"), installer);
    EXPECT_EQ(ListFolder(profile.roaming), std::vector<std::string>{"Tarvex.exe"});
}

// ---------------------------------------------------------- killed runs

// A launcher killed in the middle of its work, then started again: the
// second run is not turned away (the guard went with the killed process),
// stages the installer afresh over the half-written one and runs it. What
// the killed run left in the local folder is private to the user.
TEST_P(NativeReliability, RunKilledHalfWayIsFollowedByAWorkingRun) {
    const std::string installer = BigInstaller(96u << 20);
    const std::string package = PackInstaller(installer, "huge package");
    ASSERT_FALSE(package.empty());

    struct KillPoint {
        const char* name;
        bool packing;
        bool inExtraction;  // else: once the first file appears in the local folder
    };
    const KillPoint points[] = {
        {"install: the temporary copy appears", false, false},
        {"install: the setup file is being written", false, true},
        {"pack: the first working copy appears", true, false},
    };
    for (const KillPoint& point : points) {
        SCOPED_TRACE(point.name);
        const Profile profile = MakeProfile();
        MakeFolders(profile.local);
        const std::string record = testFolder_ + "/record.txt";
        RemoveTree(record);
        const Environment env = InstallerEnvironment({record, "", 0});
        const std::string payload = testFolder_ + "/huge setup";
        const std::string target = testFolder_ + "/packed";
        if (point.packing) WriteFile(payload, installer, 0755);
        const Command command =
            point.packing ? LauncherCommand(BareLauncher(),
                                            {"/COMPRESS", "/SOURCE_FILE", payload, "/TARGET_FILE", target}, profile)
                          : LauncherCommand(package, {}, profile, env);

        Child child;
        ASSERT_TRUE(child.Start(command));
        const std::string setupFile = profile.roaming + "/Tarvex.exe";
        // Extraction: the setup file exists while the launcher still runs
        // and no installer has started. Otherwise: anything in the local
        // folder besides the guard's lock.
        const auto reached = [&] {
            if (point.inExtraction) return Exists(setupFile);
            for (const std::string& name : ListFolder(profile.local)) {
                if (name != kLockName) return true;
            }
            return false;
        };
        bool hit = false;
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end && child.Running()) {
            if (reached()) {
                hit = true;
                break;
            }
            struct timespec pause {0, 200 * 1000};
            nanosleep(&pause, nullptr);
        }
        ASSERT_TRUE(hit) << "the launcher ended before the point was reached";
        const RunResult killed = child.Finish(std::chrono::milliseconds(0));  // SIGKILL
        ASSERT_TRUE(killed.timedOut);
        ASSERT_FALSE(ReadRecord(record).present) << "killed too late: the installer had started";

        std::vector<std::string> leftovers;
        for (const std::string& name : ListTree(profile.local)) {
            if (name == kLockName) continue;
            leftovers.push_back(name);
            EXPECT_EQ(ModeOf(profile.local + "/" + name) & 077, 0u)
                << name << " is open to others: " << Octal(ModeOf(profile.local + "/" + name));
        }

        if (point.packing) {
            const RunResult again = Pack(payload, target, profile);
            EXPECT_EQ(again.exitCode, 0) << again.err;
            EXPECT_EQ(ReadFile(target).size(), ReadFile(package).size());
            EXPECT_EQ(ReadFile(payload), installer);
        } else {
            const RunResult again = RunChecked(package, {}, profile, env);
            EXPECT_EQ(again.exitCode, 0) << again.err;
            EXPECT_EQ(again.out, InstallProgress(GetParam()));
            EXPECT_TRUE(ReadRecord(record).finished) << "the second run did not start the installer";
            EXPECT_EQ(ReadFile(setupFile), installer);
            EXPECT_EQ(ListFolder(profile.roaming), std::vector<std::string>{"Tarvex.exe"});
        }
        RemoveTree(payload);
        RemoveTree(target);
        RemoveTree(profile.roaming);
        RemoveTree(profile.local);
    }
}

// ------------------------------------------------- unusable profile folders

// Each profile folder replaced by a plain file, so that no folder can be had
// there (root may write into read-only folders, a file stops everyone):
// documents: the installer runs without a log argument; local application
// data: no temporary copies, the files are read in place; roaming: the
// report that names the missing folder, and no installer.
TEST_P(NativeReliability, UnusableProfileFoldersFailOrFallBackAsDocumented) {
    const std::string package = FreshPackage();
    ASSERT_FALSE(package.empty());
    enum class Folder { Documents, Local, Roaming };
    for (const Folder folder : {Folder::Documents, Folder::Local, Folder::Roaming}) {
        const Profile profile = MakeProfile(ProfileKind::XdgFolders);
        const std::string blocked = folder == Folder::Documents ? profile.documents
                                    : folder == Folder::Local   ? profile.local
                                                                : profile.roaming;
        SCOPED_TRACE(blocked);
        RemoveTree(blocked);
        WriteFile(blocked, "a file where a folder should be");
        const std::string record = testFolder_ + "/record.txt";
        RemoveTree(record);

        const RunResult run = RunProcess(
            LauncherCommand(package, {"/X"}, profile, InstallerEnvironment({record, "", 0})), 120s);
        EXPECT_EQ(run.out, InstallProgress(GetParam()));
        EXPECT_EQ(ReadFile(blocked), "a file where a folder should be");
        if (folder == Folder::Roaming) {
            ExpectReport(run, kNoRoamingFolder, ErrnoText(ENOTDIR));
            EXPECT_FALSE(Exists(record)) << "an installer was started";
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            const InstallerRecord installer = ReadRecord(record);
            EXPECT_TRUE(installer.finished);
            if (folder == Folder::Documents) {
                EXPECT_EQ(installer.args, std::vector<std::string>{"/X"});
            } else {
                ASSERT_EQ(installer.args.size(), 2u);
                EXPECT_EQ(installer.args[1].substr(0, 5), "/LOG=");
                // The pack reads its inputs in place too.
                const std::string target = testFolder_ + "/packed";
                const RunResult pack = Pack(FakeInstaller(), target, profile);
                EXPECT_EQ(pack.exitCode, 0) << pack.err;
                EXPECT_EQ(ReadFile(target).size(), ReadFile(package).size());
                RemoveTree(target);
            }
        }
        RemoveTree(blocked);
    }
}

// ----------------------------------------------------------- Linux hygiene

// With umask 0, so that only the modes the launcher asks for show: the
// package is readable and executable like the launcher, the staged
// installer is the owner's alone and executable, the
// folders it makes are 0700 and every other file 0600. TMPDIR and /tmp stay
// untouched. The installer gets the launcher's environment exactly, its
// signal dispositions and mask, and no descriptor besides 0, 1 and 2.
TEST_P(NativeReliability, LauncherKeepsItsFilesPrivateAndHandsTheInstallerNothingExtra) {
    const Profile profile = MakeProfile();
    const std::string tmpdir = testFolder_ + "/tmpdir";
    MakeFolders(tmpdir);
    const std::string payload = testFolder_ + "/probe";
    WriteFile(payload, kProbeInstaller, 0755);
    const std::string package = testFolder_ + "/package";
    const std::vector<std::string> tmpBefore = ListFolder("/tmp");
    const std::string strace = FindTool("strace");
    const std::string traceLog = testFolder_ + "/trace";
    const auto run = [&](const Command& command) {
        Command wrapped = Prefixed(command, {"/bin/sh", "-c", "umask 0; exec \"$@\"", "sh"});
        if (!strace.empty()) {
            wrapped = Prefixed(wrapped, {strace, "-f", "-qq", "-s", "65535", "-e", "trace=%file", "-o", traceLog});
        }
        return RunProcess(wrapped, 120s);
    };
    const Environment extra = {{"TMPDIR", tmpdir}, {"TARVEX_PROBE_OUT", testFolder_ + "/probe-out"}};

    const RunResult pack =
        run(LauncherCommand(BareLauncher(), {"/COMPRESS", "/SOURCE_FILE", payload, "/TARGET_FILE", package},
                            profile, extra));
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    std::string trace = ReadFile(traceLog);
    const Command install = LauncherCommand(package, {}, profile, extra);
    const RunResult installed = run(install);
    ASSERT_EQ(installed.exitCode, 0) << installed.err;
    trace += ReadFile(traceLog);

    // The package has the launcher's permission bits (the umask is 0 here).
    EXPECT_EQ(ModeOf(package), ModeOf(BareLauncher()) & 0777u);
    EXPECT_EQ(ModeOf(profile.roaming + "/Tarvex.exe"), 0700u);
    const std::string home = profile.env.at("HOME");
    for (const std::string& path : ListTree(home)) {
        const std::string full = home + "/" + path;
        const bool isStaged = full == profile.roaming + "/Tarvex.exe";
        if (isStaged) continue;
        EXPECT_EQ(ModeOf(full), IsFolder(full) ? 0700u : 0600u) << full;
    }
    EXPECT_EQ(ModeOf(profile.env.at("XDG_RUNTIME_DIR") + "/" + kLockName), 0600u);

    EXPECT_EQ(ListFolder(tmpdir), std::vector<std::string>{}) << "files in TMPDIR";
    std::vector<std::string> tmpNew;
    for (const std::string& name : ListFolder("/tmp")) {
        if (!std::binary_search(tmpBefore.begin(), tmpBefore.end(), name) &&
            name.find("arvex") != std::string::npos) {
            tmpNew.push_back(name);
        }
    }
    EXPECT_EQ(tmpNew, std::vector<std::string>{}) << "files in /tmp";
    if (!strace.empty()) {
        // The checkout, and with it this test's folder and the launcher, may
        // itself lie under /tmp: only paths outside them, and other than the
        // folders above them (whose status the folder rule reads), count.
        const auto within = [](const std::string& path, const std::string& folder) {
            return path.rfind(folder + "/", 0) == 0;
        };
        const std::string launcherFolder = BareLauncher().substr(0, BareLauncher().find_last_of('/'));
        for (const std::string& line : SplitLines(trace)) {
            // A link's contents are what readlink read, not a path it used:
            // and they come cut to the caller's buffer.
            const bool readsLink = line.find("readlink") != std::string::npos;
            for (size_t open = line.find('"'); open != std::string::npos;) {
                const size_t close = line.find('"', open + 1);
                if (close == std::string::npos) break;
                const std::string path = line.substr(open + 1, close - open - 1);
                const bool ours = within(path, testFolder_) || within(path, launcherFolder) ||
                                  within(testFolder_, path) || within(launcherFolder, path);
                const bool touchesTmp = within(path, tmpdir) || (path.rfind("/tmp/", 0) == 0 && !ours);
                EXPECT_FALSE(touchesTmp) << line;
                open = readsLink ? std::string::npos : line.find('"', close + 1);
            }
        }
    }

    // What the installer recorded, then the same probe started directly, as
    // the launcher was, for comparison.
    const std::string out = testFolder_ + "/probe-out";
    const std::string fds = ReadFile(out + ".fds");
    const std::string env = ReadFile(out + ".env");
    const std::string signals = ReadFile(out + ".signals");
    const std::string mask = ReadFile(out + ".umask");
    Command direct = install;
    direct.argv = {payload};
    const RunResult control = run(direct);
    ASSERT_EQ(control.exitCode, 0) << control.err;

    EXPECT_EQ(EnvironmentEntries(env), EnvironmentEntries(ReadFile(out + ".env")));
    EXPECT_EQ(EnvironmentEntries(env).count("HOME=" + home), 1u);
    EXPECT_EQ(SignalSets(signals), SignalSets(ReadFile(out + ".signals")))
        << "signal dispositions or mask differ:\n" << signals;
    EXPECT_EQ(mask, ReadFile(out + ".umask"));
    const std::map<int, std::string> open = OpenDescriptors(fds);
    for (const auto& [fd, target] : open) {
        const bool own = fd <= 2 || target.rfind("/proc/", 0) == 0;
        EXPECT_TRUE(own) << "descriptor " << fd << " -> " << target << " reached the installer";
    }
    EXPECT_TRUE(open.count(0) && open.count(1) && open.count(2)) << fds;
}

INSTANTIATE_TEST_SUITE_P(Flavors, NativeReliability, ::testing::Values(Flavor::Native), FlavorName);

// ------------------------------------------------------------ concurrency

// Eight packages let go at one moment in one profile: one runs its
// installer, the seven others end at once with the "already running" code,
// silently, and start nothing.
TEST_P(Reliability, EightPackagesAtOnceRunOneInstaller) {
    const std::string fresh = FreshPackage();
    ASSERT_FALSE(fresh.empty());
    const Profile profile = MakeProfile();
    const std::string go = testFolder_ + "/go";
    const std::string release = testFolder_ + "/release";
    constexpr int kCount = 8;
    std::vector<Child> children(kCount);
    std::vector<std::string> records;
    for (int i = 0; i < kCount; ++i) {
        const std::string package = testFolder_ + "/package " + std::to_string(i) + (IsWine() ? ".exe" : "");
        CopyFile(fresh, package, 0755);
        records.push_back(testFolder_ + "/record " + std::to_string(i) + ".txt");
        ASSERT_TRUE(children[i].Start(
            AfterGo(LauncherCommand(package, {}, profile, InstallerEnvironment({records[i], release, 0})), go)));
    }
    WriteFile(go, "");

    // Every launcher either ends or starts its installer.
    const auto settled = [&] {
        for (int i = 0; i < kCount; ++i) {
            if (children[i].Running() && !ReadRecord(records[i]).present) return false;
        }
        return true;
    };
    ASSERT_TRUE(WaitUntil(settled, IsWine() ? 180s : 60s));
    std::vector<int> running;
    for (int i = 0; i < kCount; ++i) {
        if (ReadRecord(records[i]).present) running.push_back(i);
    }
    ASSERT_EQ(running.size(), 1u) << "installers started: " << ::testing::PrintToString(running);
    for (int i = 0; i < kCount; ++i) {
        if (i == running[0]) continue;
        const RunResult turnedAway = children[i].Finish(10s);
        // 1618 on Windows (wine's own exit status keeps its low eight
        // bits), 75 on Linux: "already running".
        EXPECT_EQ(turnedAway.exitCode, IsWine() ? (1618 & 0xFF) : 75) << i << ": " << turnedAway.err;
        EXPECT_EQ(turnedAway.out, "") << i;
        EXPECT_EQ(turnedAway.err, "") << i;
    }
    EXPECT_TRUE(children[running[0]].Running()) << "the one that runs did not wait for its installer";

    WriteFile(release, "");
    const RunResult winner = children[running[0]].Finish(60s);
    EXPECT_EQ(winner.exitCode, 0) << winner.err;
    EXPECT_EQ(winner.out, InstallProgress(GetParam()));
    EXPECT_TRUE(ReadRecord(records[running[0]]).finished);
}

// A pack and an install let go at one moment in one profile (both use the
// local application-data folder for their copies): both succeed.
TEST_P(Reliability, PackAndInstallAtOnceBothSucceed) {
    const std::string package = FreshPackage();
    ASSERT_FALSE(package.empty());
    const Profile profile = MakeProfile();
    const std::string record = testFolder_ + "/record.txt";
    const std::string target = testFolder_ + "/packed" + (IsWine() ? ".exe" : "");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string go = testFolder_ + "/go" + std::to_string(round);
        RemoveTree(record);
        RemoveTree(target);
        Child install;
        Child pack;
        ASSERT_TRUE(install.Start(AfterGo(LauncherCommand(package, {}, profile, InstallerEnvironment({record, "", 0})), go)));
        ASSERT_TRUE(pack.Start(AfterGo(
            LauncherCommand(BareLauncher(),
                            {"/COMPRESS", "/SOURCE_FILE", Arg(FakeInstaller()), "/TARGET_FILE", Arg(target)}, profile),
            go)));
        WriteFile(go, "");
        const RunResult installed = install.Finish(IsWine() ? 180s : 60s);
        const RunResult packed = pack.Finish(IsWine() ? 180s : 60s);
        EXPECT_EQ(installed.exitCode, 0) << installed.err;
        EXPECT_EQ(installed.out, InstallProgress(GetParam()));
        EXPECT_TRUE(ReadRecord(record).finished);
        EXPECT_EQ(packed.exitCode, 0) << packed.err;
        EXPECT_EQ(packed.out, PackProgress(GetParam()));
        EXPECT_EQ(ReadFile(target), ReadFile(package));
    }
}

INSTANTIATE_TEST_SUITE_P(Flavors, Reliability, ::testing::Values(Flavor::Native, Flavor::Wine), FlavorName);

}  // namespace
}  // namespace tarvex_e2e
