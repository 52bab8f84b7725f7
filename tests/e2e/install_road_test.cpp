// The whole job, end to end: a release engineer packs the stand-in installer
// with the launcher, an end user runs the package, the installer runs with
// its arguments and a dated log file, the launcher waits and ends.
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <regex>

#include "harness.h"

namespace tarvex_e2e {
namespace {

constexpr size_t kTrailerSize = 608;

std::uint64_t ReadLittleEndian64(const std::string& bytes, size_t at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A package is the launcher's file, the payload's bytes and a 608-byte
// trailer that names the payload and says where it lies.
void ExpectPackageOf(const std::string& package, const std::string& launcher,
                     const std::string& payload) {
    const std::string bytes = ReadFile(package);
    const std::string stub = ReadFile(launcher);
    const std::string data = ReadFile(payload);
    ASSERT_EQ(bytes.size(), stub.size() + data.size() + kTrailerSize);
    EXPECT_TRUE(bytes.compare(0, stub.size(), stub) == 0) << "the stub is not the launcher";
    EXPECT_TRUE(bytes.compare(stub.size(), data.size(), data) == 0) << "the payload differs";

    const std::string trailer = bytes.substr(stub.size() + data.size());
    const std::string name = BaseName(payload);
    EXPECT_EQ(std::string(trailer.c_str()), name);
    EXPECT_EQ(trailer.find_first_not_of('\0', name.size()), 264u) << "bytes after the name";
    EXPECT_EQ(ReadLittleEndian64(trailer, 264), data.size());
    EXPECT_EQ(ReadLittleEndian64(trailer, 272), stub.size());
    EXPECT_EQ(trailer.substr(280, 17), std::string("ABCDEFGHIJKLMNOP", 17));
    EXPECT_EQ(trailer.find_first_not_of('\0', 297), std::string::npos) << "bytes after the marker";
}

// The log argument: /LOG= and a dated file in the documents' log folder,
// named after a second within [from, to].
void ExpectLogArgument(const std::string& argument, const std::string& logFolder,
                       std::time_t from, std::time_t to) {
    const std::string head = "/LOG=" + logFolder;
    ASSERT_EQ(argument.substr(0, head.size()), head) << argument;
    static const std::regex name(
        R"(TarvexSetupLog\((\d{4})-(\d{2})-(\d{2}) (\d{2})_(\d{2})_(\d{2})\)\.log)");
    std::smatch match;
    const std::string fileName = argument.substr(head.size());
    ASSERT_TRUE(std::regex_match(fileName, match, name)) << fileName;
    std::tm fields{};
    fields.tm_year = std::stoi(match[1]) - 1900;
    fields.tm_mon = std::stoi(match[2]) - 1;
    fields.tm_mday = std::stoi(match[3]);
    fields.tm_hour = std::stoi(match[4]);
    fields.tm_min = std::stoi(match[5]);
    fields.tm_sec = std::stoi(match[6]);
    fields.tm_isdst = -1;
    const std::time_t stamp = std::mktime(&fields);
    EXPECT_GE(stamp, from - 1) << fileName;
    EXPECT_LE(stamp, to + 1) << fileName;
}

class InstallRoad : public LauncherTest {
protected:
    struct Expected {
        std::vector<std::string> args;  // what the installer gets before /LOG
        std::string argsAsTyped;        // the same on a Windows command line
        bool logAdded = true;
        int installerExitCode = 0;
    };

    std::string LogFolder(const Profile& profile) const {
        const std::string sep(1, Separator());
        return profile.documentsAsLauncherSees + sep + "Tarvex" + sep + "log" + sep +
               "TarvexSetupLog" + sep;
    }

    // Runs `package` with `expected.args` and checks everything the user can
    // see: the exit code, the output, the staged installer, its arguments,
    // its folder, the log folders and the files in the roaming folder.
    void InstallAndCheck(const std::string& package, const Profile& profile,
                         const Expected& expected) {
        const std::string record = testFolder_ + "/record.txt";
        RemoveTree(record);
        const std::time_t from = std::time(nullptr);
        const RunResult run = RunChecked(package, expected.args, profile,
                                         InstallerEnvironment({record, "", expected.installerExitCode}));
        const std::time_t to = std::time(nullptr);

        EXPECT_EQ(run.exitCode, expected.installerExitCode) << run.err;  // the installer's code is the package's
        EXPECT_EQ(run.out, InstallProgress(GetParam()));
        EXPECT_EQ(run.err, "");

        const InstallerRecord installer = ReadRecord(record);
        ASSERT_TRUE(installer.present) << "the installer did not run";
        EXPECT_TRUE(installer.finished) << "the launcher did not wait for the installer";
        const std::string setupPath = profile.roamingAsLauncherSees + Separator() + "Tarvex.exe";
        EXPECT_EQ(installer.exe, setupPath);
        EXPECT_EQ(installer.cwd, IsWine() ? ZPath(testFolder_) : RealPath(testFolder_));

        std::vector<std::string> args = installer.args;
        if (expected.logAdded) {
            ASSERT_EQ(args.size(), expected.args.size() + 1) << ::testing::PrintToString(args);
            ExpectLogArgument(args.back(), LogFolder(profile), from, to);
            if (IsWine()) {
                // The child's command line: quoted path, a blank, the
                // argument line as it stands ("\"%s\" %s").
                EXPECT_EQ(installer.wcmdline, "\"" + setupPath + "\" " + expected.argsAsTyped +
                                                  " /LOG=\"" + args.back().substr(5) + "\"");
            }
            args.pop_back();
            EXPECT_TRUE(IsFolder(profile.documents + "/Tarvex/log/TarvexSetupLog"));
        } else if (IsWine()) {
            EXPECT_EQ(installer.wcmdline, "\"" + setupPath + "\" " + expected.argsAsTyped);
        }
        EXPECT_EQ(args, expected.args);

        // The staged installer is the payload, and no earlier one is left.
        const std::string staged = profile.roaming + "/Tarvex.exe";
        EXPECT_EQ(ReadFile(staged), ReadFile(FakeInstaller()));
        if (!IsWine()) {
            struct stat status {};
            ASSERT_EQ(::stat(staged.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & S_IRWXU, static_cast<mode_t>(S_IRWXU));
        }
        std::vector<std::string> setupFiles;
        for (const std::string& name : ListFolder(profile.roaming)) {
            if (name.rfind("Tarvex", 0) == 0) setupFiles.push_back(name);
        }
        EXPECT_EQ(setupFiles, std::vector<std::string>{"Tarvex.exe"});
    }

    // A fresh package run in a new profile, its installer held: that
    // installer records into `record` and ends once `release` exists.
    struct HeldRun {
        Profile profile;
        std::string package;
        std::string record;
        std::string release;
        Child launcher;
    };

    // Starts `held`, its record named `recordName` in the test folder, and
    // returns once its installer has started.
    void StartHeld(HeldRun& held, const std::string& recordName) {
        held.profile = MakeProfile();
        held.package = FreshPackage();
        ASSERT_FALSE(held.package.empty());
        held.record = testFolder_ + "/" + recordName;
        held.release = testFolder_ + "/release";
        StartUntilInstallerRuns(
            held.launcher,
            LauncherCommand(held.package, {}, held.profile, InstallerEnvironment({held.record, held.release, 0})),
            held.record);
    }
};

TEST_P(InstallRoad, PackWritesLauncherPayloadAndTrailer) {
    const Profile profile = MakeProfile();
    const std::string launcherBefore = ReadFile(BareLauncher());
    const std::string target = testFolder_ + "/out folder/my package" + (IsWine() ? ".exe" : "");
    MakeFolders(testFolder_ + "/out folder");
    WriteFile(target, "an older package that the pack replaces");

    const RunResult run = Pack(FakeInstaller(), target, profile);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, PackProgress(GetParam()));
    EXPECT_EQ(run.err, "");
    ExpectPackageOf(target, BareLauncher(), FakeInstaller());
    EXPECT_EQ(ReadFile(BareLauncher()), launcherBefore);
    if (!IsWine()) {
        struct stat status {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_NE(status.st_mode & S_IXUSR, 0u) << "the package cannot be started";
    }
}

// The switch syntaxes a release engineer writes: Linux reads its arguments
// as a list, Windows searches its command line.
TEST_P(InstallRoad, PackAcceptsEachSwitchSyntax) {
    const Profile profile = MakeProfile();
    const std::string payload = testFolder_ + "/payload folder/my setup" + (IsWine() ? ".exe" : "");
    MakeFolders(testFolder_ + "/payload folder");
    CopyFile(FakeInstaller(), payload, 0755);
    const std::string target = testFolder_ + "/target folder/Setup Package";
    MakeFolders(testFolder_ + "/target folder");
    const std::string src = Arg(payload);
    const std::string dst = Arg(target);

    std::vector<std::vector<std::string>> forms = {
        {"/COMPRESS", "/SOURCE_FILE", src, "/TARGET_FILE", dst},
        {"/target_file", dst, "/Source_File", src, "/compress"},
    };
    if (!IsWine()) {
        // Values written directly after the switch names. (On Windows an
        // argument with blanks is quoted whole, so the quote would sit after
        // the value's last blank; Windows users write the switch and the
        // quoted path apart, as in the first form.)
        forms.push_back({"/COMPRESS", "/SOURCE_FILE" + src, "/TARGET_FILE" + dst});
    }
    for (const std::vector<std::string>& form : forms) {
        SCOPED_TRACE(::testing::PrintToString(form));
        RemoveTree(target);
        const RunResult run = RunChecked(BareLauncher(), form, profile);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, PackProgress(GetParam()));
        ExpectPackageOf(target, BareLauncher(), payload);
    }
}

// Runs one after another in one profile, so each run also replaces the
// setup file that the one before left.
TEST_P(InstallRoad, PassesArgumentsOnAndAddsADatedLogFile) {
    const std::string package = FreshPackage();
    ASSERT_FALSE(package.empty());
    const Profile profile = MakeProfile();
    MakeFolders(profile.roaming);
    WriteFile(profile.roaming + "/Tarvex.exe", "an earlier installer");

    const std::string ownLog = IsWine() ? "/log=C:\\my install.log" : "/log=/var/tmp/my install.log";
    const Expected cases[] = {
        {{}, "", true, 0},
        {{"/X", "a b", "c"}, "/X \"a b\" c", true, 3},
        {{"/Q", ownLog}, "/Q \"" + ownLog + "\"", false, 0},
    };
    for (const Expected& expected : cases) {
        SCOPED_TRACE(::testing::PrintToString(expected.args));
        InstallAndCheck(package, profile, expected);
    }
}

// Folders with blanks and characters from several scripts: on Linux the
// HOME, under wine the user's shell folders (only the UTF-8 code page can
// name them).
TEST_P(InstallRoad, WorksInAProfileWithBlanksAndNonAsciiCharacters) {
    const std::string package = FreshPackage();
    ASSERT_FALSE(package.empty());
    const Profile profile = MakeProfile(ProfileKind::Unusual);
    InstallAndCheck(package, profile, {{"/X", "a b", "c"}, "/X \"a b\" c", true, 0});
}

TEST_P(InstallRoad, HonoursTheXdgFolders) {
    if (IsWine()) {
        GTEST_SKIP() << "Linux folders";
    }
    const std::string package = FreshPackage();
    ASSERT_FALSE(package.empty());
    InstallAndCheck(package, MakeProfile(ProfileKind::XdgFolders), {{}, "", true, 0});
}

// The launcher returns only once its installer has ended.
TEST_P(InstallRoad, WaitsUntilTheInstallerHasEnded) {
    HeldRun held;
    ASSERT_NO_FATAL_FAILURE(StartHeld(held, "record.txt"));
    EXPECT_FALSE(WaitUntil([&] { return !held.launcher.Running(); }, 1500ms))
        << "the launcher ended while its installer was still running";
    WriteFile(held.release, "");
    const RunResult run = held.launcher.Finish(60s);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadRecord(held.record).finished);
}

// While a first package waits for its installer, a second one leaves at
// once, silently, with the "already running" code and starts nothing; a
// pack run goes ahead.
TEST_P(InstallRoad, SecondPackageIsTurnedAwayWhileTheFirstWaits) {
    HeldRun first;
    ASSERT_NO_FATAL_FAILURE(StartHeld(first, "first.txt"));

    // The same package again: Windows' ERROR_INSTALL_ALREADY_RUNNING, on
    // which deployment tools retry; on Linux EX_TEMPFAIL.
    const std::string secondRecord = testFolder_ + "/second.txt";
    const RunResult second =
        RunForExitCode(first.package, {"/X"}, first.profile, InstallerEnvironment({secondRecord, "", 0}));
    EXPECT_EQ(second.exitCode, IsWine() ? 1618 : 75);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "");
    EXPECT_FALSE(Exists(secondRecord)) << "the second package started an installer";
    EXPECT_TRUE(first.launcher.Running()) << "the second package ended only after the first";

    const std::string target = testFolder_ + "/packed meanwhile" + (IsWine() ? ".exe" : "");
    const RunResult pack = Pack(FakeInstaller(), target, first.profile);
    EXPECT_EQ(pack.exitCode, 0) << pack.err;
    EXPECT_EQ(pack.out, PackProgress(GetParam()));
    ExpectPackageOf(target, BareLauncher(), FakeInstaller());

    WriteFile(first.release, "");
    const RunResult done = first.launcher.Finish(60s);
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(done.out, InstallProgress(GetParam()));
    EXPECT_TRUE(ReadRecord(first.record).finished);
}

// NSIS takes /D= only as the last argument and reads it to the end of the
// line: the log argument goes in front of it. A line without /D= keeps the
// log at its end.
TEST_P(InstallRoad, NsisInstallFolderStaysLast) {
    const std::string package = FreshPackage();
    ASSERT_FALSE(package.empty());
    const Profile profile = MakeProfile();
    const std::string folder = IsWine() ? "/D=C:\\My Product" : "/D=/opt/my product";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> before;  // what the installer gets before the log
        std::vector<std::string> after;   // and after it
    };
    // On Windows NSIS reads everything from /D= on as the folder, so /D=
    // followed by more is still its last argument; a Linux argument list
    // says exactly which argument is last.
    const Case cases[] = {
        {{"/S", folder}, {"/S"}, {folder}},
        IsWine() ? Case{{folder, "/S"}, {}, {folder, "/S"}} : Case{{folder, "/S"}, {folder, "/S"}, {}},
        {{"/S", "/X"}, {"/S", "/X"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const std::string record = testFolder_ + "/record.txt";
        RemoveTree(record);
        const RunResult run = RunChecked(package, c.args, profile, InstallerEnvironment({record, "", 0}));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::string> args = ReadRecord(record).args;
        ASSERT_EQ(args.size(), c.before.size() + 1 + c.after.size()) << ::testing::PrintToString(args);
        EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(c.before.size())),
                  c.before);
        EXPECT_EQ(args[c.before.size()].substr(0, 5), "/LOG=");
        EXPECT_EQ(std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(c.before.size()) + 1, args.end()),
                  c.after);
    }
}

// The installer's exit code is the package's, all of it: a deployment tool
// tells a failed install (1603), one that asks for a restart (3010) and a
// success apart by the package's code alone. On Linux an installer ended by
// a signal gives 128 plus its number, as a shell reports it.
TEST_P(InstallRoad, TheInstallersExitCodeIsThePackages) {
    const std::string package = FreshPackage();
    ASSERT_FALSE(package.empty());
    const Profile profile = MakeProfile();
    struct Case {
        const char* name;
        int installerExitCode;
        const char* killedBy;  // Linux: the signal the installer sends itself
        int expected;
    };
    std::vector<Case> cases = {{"success", 0, "", 0}, {"failure", 1, "", 1}, {"another code", 7, "", 7}};
    if (IsWine()) {
        cases.push_back({"fatal error", 1603, "", 1603});
        cases.push_back({"restart required", 3010, "", 3010});
    } else {
        cases.push_back({"the highest status", 255, "", 255});
        cases.push_back({"ended by SIGTERM", 0, "TERM", 143});
        cases.push_back({"ended by SIGKILL", 0, "KILL", 137});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string record = testFolder_ + "/record.txt";
        RemoveTree(record);
        Environment env = InstallerEnvironment({record, "", c.installerExitCode});
        if (c.killedBy[0] != '\0') env["TARVEX_FAKE_KILL_WITH"] = c.killedBy;
        const RunResult run = RunForExitCode(package, {"/S"}, profile, env);
        EXPECT_EQ(run.exitCode, c.expected) << run.err;
        EXPECT_EQ(run.out, InstallProgress(GetParam()));
        EXPECT_EQ(run.err, "") << "a report was shown";
        EXPECT_TRUE(ReadRecord(record).started) << "the installer did not run";
    }
}

// An earlier installer that still runs from the setup path: on Windows its
// file cannot be deleted and stays under its set-aside name; on Linux it is
// removed all the same. The new one is staged at the setup path either way.
TEST_P(InstallRoad, EarlierInstallerStillRunningIsMovedAside) {
    const Profile profile = MakeProfile();
    MakeFolders(profile.roaming);
    const std::string setupFile = profile.roaming + "/Tarvex.exe";
    CopyFile(FakeInstaller(), setupFile, 0755);
    const std::string heldRecord = testFolder_ + "/held.txt";
    const std::string release = testFolder_ + "/release";

    Command hold = LauncherCommand(setupFile, {}, profile, InstallerEnvironment({heldRecord, release, 0}));
    if (IsWine()) hold.argv[1] = profile.roamingAsLauncherSees + "\\Tarvex.exe";
    Child earlier;
    ASSERT_NO_FATAL_FAILURE(StartUntilInstallerRuns(earlier, hold, heldRecord));

    // The new package, run while the earlier installer holds its file.
    const std::string package = FreshPackage();
    ASSERT_FALSE(package.empty());
    const std::string record = testFolder_ + "/record.txt";
    const RunResult run = RunChecked(package, {}, profile, InstallerEnvironment({record, "", 0}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadRecord(record).finished);
    EXPECT_EQ(ReadFile(setupFile), ReadFile(FakeInstaller()));

    std::vector<std::string> setAside;
    for (const std::string& name : ListFolder(profile.roaming)) {
        if (name.rfind("Tarvex.exe", 0) == 0 && name != "Tarvex.exe") setAside.push_back(name);
    }
    if (IsWine()) {
        ASSERT_EQ(setAside.size(), 1u) << ::testing::PrintToString(setAside);
        EXPECT_TRUE(std::regex_match(setAside[0], std::regex(R"(Tarvex\.exe\d{6}-?\d+)"))) << setAside[0];
    } else {
        EXPECT_TRUE(setAside.empty()) << ::testing::PrintToString(setAside);
    }

    WriteFile(release, "");
    EXPECT_EQ(earlier.Finish(60s).exitCode, 0);
    for (const std::string& name : setAside) RemoveTree(profile.roaming + "/" + name);
}

// A package without a usable payload: exit 1 with the report, the progress
// line first, and no installer started.
struct Damage {
    const char* name;
    enum { BareLauncher, CutShort, SizeBeyondEnd, CutInTrailer, OffsetWraps, RunsOverRecord, StubIsPayload } kind;
    const char* firstLine;
};

TEST_P(InstallRoad, DamagedPackageFailsWithTheReportAndStartsNothing) {
    const std::string package = FreshPackage();
    ASSERT_FALSE(package.empty());
    const Profile profile = MakeProfile();
    const Damage damages[] = {
        {"bare launcher", Damage::BareLauncher, "The file is invalid [CPackageFile::UnPackageFile]"},
        {"cut short", Damage::CutShort, "The file is invalid [CPackageFile::UnPackageFile]"},
        {"size beyond the end", Damage::SizeBeyondEnd,
         "The file is invalid [CPackageFile::UnPackageFile]"},
        {"cut inside the trailer", Damage::CutInTrailer,
         "The file is invalid [CPackageFile::UnPackageFile]"},
        {"offset near 2^64, offset plus size wraps", Damage::OffsetWraps,
         "The file is invalid [CPackageFile::UnPackageFile]"},
        // Inside the file, but not a payload that ends where its record
        // starts: the record's own bytes would end up in the installer, or
        // the launcher would start a copy of itself and report success.
        {"payload runs over the record", Damage::RunsOverRecord,
         "The file is invalid [CPackageFile::UnPackageFile]"},
        {"the payload is the stub", Damage::StubIsPayload,
         "The file is invalid [CPackageFile::UnPackageFile]"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::string bytes = ReadFile(damage.kind == Damage::BareLauncher ? BareLauncher() : package);
        if (damage.kind == Damage::CutShort) bytes.resize(bytes.size() - kTrailerSize - 100);
        if (damage.kind == Damage::CutInTrailer) bytes.resize(bytes.size() - 300);
        if (damage.kind == Damage::OffsetWraps) {
            const std::uint64_t offset = ~0ull - 15;  // with the size: past 2^64
            for (int i = 0; i < 8; ++i) {
                bytes[bytes.size() - kTrailerSize + 272 + i] = static_cast<char>(offset >> (8 * i));
            }
        }
        const auto setField = [&bytes](std::size_t field, std::uint64_t value) {
            for (int i = 0; i < 8; ++i) {
                bytes[bytes.size() - kTrailerSize + field + i] = static_cast<char>(value >> (8 * i));
            }
        };
        const std::uint64_t stub = ReadFile(BareLauncher()).size();
        if (damage.kind == Damage::SizeBeyondEnd) setField(264, bytes.size() + 1);
        if (damage.kind == Damage::RunsOverRecord) setField(264, bytes.size() - stub);
        if (damage.kind == Damage::StubIsPayload) {
            setField(264, stub);
            setField(272, 0);
        }
        const std::string damaged = testFolder_ + "/damaged package" + (IsWine() ? ".exe" : "");
        WriteFile(damaged, bytes, 0755);
        const std::string record = testFolder_ + "/record.txt";

        const RunResult run = RunChecked(damaged, {}, profile, InstallerEnvironment({record, "", 0}));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, InstallProgress(GetParam()));
        // No system call failed: the report is the message alone, with no
        // leftover system text under it.
        EXPECT_EQ(SplitLines(run.err), std::vector<std::string>{damage.firstLine}) << run.err;
        EXPECT_FALSE(Exists(record)) << "an installer was started";
    }
}

INSTANTIATE_TEST_SUITE_P(Flavors, InstallRoad, ::testing::Values(Flavor::Native, Flavor::Wine),
                         FlavorName);

}  // namespace
}  // namespace tarvex_e2e
