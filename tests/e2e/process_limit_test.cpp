// With the user's process limit reached (a container's or a systemd unit's
// task limit), no thread and no process can be started. The copies that
// check or write a payload digest need neither: tarvex extracts, packs with
// --checksum and verifies as it does without the limit, and leaves no
// temporary file behind; the launcher stages the whole installer and then
// reports, with its cause, that it cannot start it.
//
// The limit is RLIMIT_NPROC of 1 for a user who already runs a process.
// Root is exempt from it, so as root the tool runs as the unprivileged
// user nobody (setpriv), in a folder of its own under the temporary folder
// (the checkout may lie where nobody cannot reach).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "harness.h"

namespace tarvex_e2e {
namespace {

constexpr uid_t kNobody = 65534;

std::string Which(const char* name) {
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
        const std::string path = std::string(folder) + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

std::string TemporaryRoot() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

class ProcessLimit : public ::testing::Test {
protected:
    void SetUp() override {
        prlimit_ = Which("prlimit");
        setpriv_ = Which("setpriv");
        if (prlimit_.empty() || (::geteuid() == 0 && setpriv_.empty())) {
            GTEST_SKIP() << "needs prlimit and, as root, setpriv (util-linux)";
        }
        folder_ = MakeTempFolder(TemporaryRoot(), "tarvex-nproc");
        if (::geteuid() == 0 && ::chown(folder_.c_str(), kNobody, kNobody) != 0) {
            GTEST_SKIP() << "cannot give " << folder_ << " to the user nobody";
        }
        ::chmod(folder_.c_str(), 0755);
        tool_ = folder_ + "/tarvex";
        CopyFile(Setting("TARVEX_NATIVE_TOOL"), tool_, 0755);
        stub_ = folder_ + "/TarvexSetup";
        CopyFile(Setting("TARVEX_NATIVE_LAUNCHER"), stub_, 0755);
        // The limit must bite here: a shell that cannot start a child.
        const RunResult probe = Limited({"/bin/sh", "-c", "/bin/true"});
        if (!probe.started || probe.exitCode == 0) {
            GTEST_SKIP() << "the process limit does not hold here (" << probe.exitCode << ")";
        }
    }
    void TearDown() override {
        if (!folder_.empty() && !HasFailure()) RemoveTree(folder_);
    }

    // Runs `argv` in the folder as its user, under the process limit.
    RunResult Limited(const std::vector<std::string>& argv) {
        // A sanitizer build's leak check needs a process of its own, which
        // the limit forbids: it is left out here (the other suites run it).
        Command command{{prlimit_, "--nproc=1:1"}, {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"},
                                                      {"HOME", folder_}, {"ASAN_OPTIONS", "detect_leaks=0"}},
                        folder_};
        if (::geteuid() == 0) {
            command.argv.insert(command.argv.end(), {setpriv_, "--reuid=65534", "--regid=65534",
                                                     "--clear-groups", "--"});
        }
        command.argv.insert(command.argv.end(), argv.begin(), argv.end());
        return RunProcess(command, 120s);
    }

    // An installer the limited user can read: a script that ends at once,
    // padded with a pattern to `size` bytes.
    std::string Payload(const std::string& name, std::size_t size) {
        std::string bytes = "#!/bin/sh\nexit 0\n";
        bytes.resize(size);
        for (std::size_t i = 17; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
        WriteFile(folder_ + "/" + name, bytes, 0755);
        return bytes;
    }

    // A package with a digest, packed by the tool without the limit.
    std::string CheckedPackage(const std::string& name, const std::string& payload) {
        const std::string path = folder_ + "/" + name;
        const RunResult pack = RunProcess(
            Command{{tool_, "pack", "--checksum", "--stub", stub_, folder_ + "/" + payload, path},
                    {{"PATH", "/usr/bin:/bin"}, {"HOME", folder_}},
                    folder_},
            120s);
        EXPECT_EQ(pack.exitCode, 0) << pack.err;
        ::chmod(path.c_str(), 0644);
        return path;
    }

    // The folder's names other than the expected ones.
    std::vector<std::string> Strays(const std::vector<std::string>& expected) {
        std::vector<std::string> strays;
        for (const std::string& name : ListFolder(folder_)) {
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
                strays.push_back(name);
            }
        }
        return strays;
    }

    std::string prlimit_;
    std::string setpriv_;
    std::string folder_;
    std::string tool_;
    std::string stub_;
};

// Every digest-checking road of the tool, one after another in one folder:
// extract, pack --checksum, verify of the new package. Several pieces of
// the copy (more than one mapping) and an odd tail.
TEST_F(ProcessLimit, DigestRoadsOfTheToolNeedNoThread) {
    const std::string payload = Payload("setup.bin", (std::size_t{5} << 20) + 4321);
    const std::string package = CheckedPackage("checked.run", "setup.bin");

    const RunResult extract = Limited({tool_, "extract", "-o", folder_ + "/out.bin", package});
    EXPECT_EQ(extract.exitCode, 0) << extract.err;
    EXPECT_TRUE(ReadFile(folder_ + "/out.bin") == payload) << "the extracted payload differs";

    const RunResult pack =
        Limited({tool_, "pack", "--checksum", "--stub", stub_, folder_ + "/setup.bin", folder_ + "/new.run"});
    EXPECT_EQ(pack.exitCode, 0) << pack.err;

    const RunResult verify = Limited({tool_, "verify", folder_ + "/new.run", package});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;

    const std::vector<std::string> strays =
        Strays({"tarvex", "TarvexSetup", "setup.bin", "checked.run", "out.bin", "new.run"});
    EXPECT_TRUE(strays.empty()) << "left behind: " << ::testing::PrintToString(strays);
}

// The install road of a package with a digest: the staged installer is
// whole, the failed start is reported with the system's reason (exit code
// 1), and the temporary copy of the package is gone.
TEST_F(ProcessLimit, InstallRoadStagesTheInstallerAndReportsTheStartItCannotMake) {
    const std::string payload = Payload("setup.bin", (std::size_t{3} << 20) + 99);
    const std::string package = CheckedPackage("checked.run", "setup.bin");
    ::chmod(package.c_str(), 0755);

    const RunResult run = Limited({package});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(ErrnoText(EAGAIN)), std::string::npos) << run.out << run.err;
    EXPECT_TRUE(ReadFile(folder_ + "/.local/share/Tarvex.exe") == payload)
        << "the staged installer is not the payload";
    for (const std::string& path : ListTree(folder_)) {
        EXPECT_EQ(path.find("TarvexSetupTemp"), std::string::npos) << "left behind: " << path;
    }
}

}  // namespace
}  // namespace tarvex_e2e
