// What the end user sees on a terminal while a large package stages: the
// "Preparing" line on standard error once staging has run a second, ended
// before the installer speaks; nothing at all when standard error is not a
// terminal or staging is quick (a small package, so that a loaded machine
// cannot stretch it past the second). Standard error is a pseudo-terminal of the
// test's own (openpty); the launcher is held still (SIGSTOP) for 1.2 s once
// its extraction has begun, so that staging outlasts the second on any
// machine.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "harness.h"

namespace tarvex_e2e {
namespace {

const std::string kEllipsis = "\xE2\x80\xA6";

struct StagedRun {
    int exitCode = -1;
    std::string out;
    std::string err;      // the terminal's bytes, or the pipe's
    bool paused = false;  // the launcher was held while it still extracted
};

void Collect(int fd, std::string& into) {
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        into.append(buffer, static_cast<std::size_t>(n));
    }
}

// Runs `argv` with standard error on a terminal (or a pipe); with `pauseAt`,
// stops it for 1.2 s as soon as that file exists and is not yet `fullSize`.
StagedRun RunStaging(const std::vector<std::string>& argv, const Environment& env, bool terminal,
                     const std::string& pauseAt, std::uint64_t fullSize, unsigned short columns) {
    StagedRun run;
    int errRead = -1, errWrite = -1, outPipe[2];
    if (terminal) {
        struct winsize size {};
        size.ws_row = 24;
        size.ws_col = columns;
        if (::openpty(&errRead, &errWrite, nullptr, nullptr, &size) != 0) return run;
    } else {
        int p[2];
        if (::pipe(p) != 0) return run;
        errRead = p[0];
        errWrite = p[1];
    }
    if (::pipe(outPipe) != 0) return run;
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errWrite, 2);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(errWrite);
    ::close(outPipe[1]);
    ::fcntl(errRead, F_SETFL, O_NONBLOCK);
    ::fcntl(outPipe[0], F_SETFL, O_NONBLOCK);

    int status = 0;
    bool pauseDone = pauseAt.empty();
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (!pauseDone) {
            struct stat s {};
            if (::stat(pauseAt.c_str(), &s) == 0) {
                ::kill(pid, SIGSTOP);
                run.paused = static_cast<std::uint64_t>(s.st_size) < fullSize &&
                             ::stat(pauseAt.c_str(), &s) == 0 &&
                             static_cast<std::uint64_t>(s.st_size) < fullSize;
                std::this_thread::sleep_for(1200ms);
                ::kill(pid, SIGCONT);
                pauseDone = true;
            }
        }
        Collect(errRead, run.err);
        Collect(outPipe[0], run.out);
        if (std::chrono::steady_clock::now() > end) ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(pauseDone ? 5ms : 200us);
    }
    Collect(errRead, run.err);
    Collect(outPipe[0], run.out);
    ::close(errRead);
    ::close(outPipe[0]);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class StagingProgressLine : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = MakeTempFolder(ScratchRoot(), "staging-progress");
        home_ = folder_ + "/home";
        MakeFolders(home_);
        env_ = {{"PATH", "/usr/bin:/bin"}, {"HOME", home_}, {"LC_ALL", "C.UTF-8"}, {"TERM", "dumb"}};
        // Each installer says one word on standard error, so that the test
        // sees whether the progress line was ended before it started.
        Pack("big setup.sh", kPayloadSize, "Big Product");
        Pack("small setup.sh", kSmallPayloadSize, "Small Product");
    }
    void Pack(const std::string& payloadName, std::uint64_t size, const std::string& packageName) {
        std::string installer = "#!/bin/sh\necho installer-speaks >&2\nexit 0\n";
        installer.append(size - installer.size(), '#');
        WriteFile(folder_ + "/" + payloadName, installer, 0755);
        const RunResult pack = RunProcess(
            Command{{Setting("TARVEX_NATIVE_LAUNCHER"), "/COMPRESS", "/SOURCE_FILE", folder_ + "/" + payloadName,
                     "/TARGET_FILE", folder_ + "/" + packageName},
                    env_, folder_});
        ASSERT_EQ(pack.exitCode, 0) << pack.err;
        RemoveTree(folder_ + "/" + payloadName);
    }
    void TearDown() override { RemoveTree(folder_); }

    StagedRun Install(bool terminal, bool held, unsigned short columns = 200) {
        RemoveTree(home_ + "/.local/share/Tarvex.exe");
        // Only the big package is held; the small one shows a quick staging.
        return RunStaging({folder_ + (held ? "/Big Product" : "/Small Product")}, env_, terminal,
                          held ? home_ + "/.local/share/Tarvex.exe" : std::string(), kPayloadSize, columns);
    }

    static constexpr std::uint64_t kPayloadSize = std::uint64_t{512} << 20;
    static constexpr std::uint64_t kSmallPayloadSize = std::uint64_t{1} << 20;
    std::string folder_;
    std::string home_;
    Environment env_;
};

TEST_F(StagingProgressLine, OnATerminalAfterASecondOnlyAndEndedBeforeTheInstaller) {
    struct Case {
        const char* name;
        bool terminal;
        bool held;
        bool lineExpected;
    };
    const Case cases[] = {
        {"terminal, staging held past a second", true, true, true},
        {"pipe, staging held past a second", false, true, false},
        {"terminal, quick staging", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StagedRun run;
        // The hold must land while the extraction still runs; a machine
        // that finished first gets another try.
        for (int attempt = 0; attempt < 3; ++attempt) {
            run = Install(c.terminal, c.held);
            if (!c.held || run.paused) break;
        }
        if (c.held && !run.paused) GTEST_SKIP() << "the extraction always ended before the hold";
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "UnCompress file .............\r\n") << "standard output changed";
        const std::size_t installerAt = run.err.find("installer-speaks");
        ASSERT_NE(installerAt, std::string::npos) << run.err;
        const std::string beforeInstaller = run.err.substr(0, installerAt);
        if (!c.lineExpected) {
            EXPECT_EQ(beforeInstaller, "") << "a line where none belongs";
            continue;
        }
        const std::string head = "\rPreparing big setup.sh" + kEllipsis + " ";
        EXPECT_EQ(beforeInstaller.rfind(head, 0), 0u) << beforeInstaller;
        // The last line says 100% of everything staging copies (the package,
        // whose stub is larger in a sanitizer build, and the payload), and is
        // ended before the installer speaks.
        const std::size_t lastAt = beforeInstaller.rfind('\r' + std::string("Preparing"));
        ASSERT_NE(lastAt, std::string::npos) << beforeInstaller;
        const std::string last = beforeInstaller.substr(lastAt);
        const std::string lastHead = "\rPreparing big setup.sh" + kEllipsis + " 100% (";
        const std::string lastTail = " MiB)\x1b[K\r\n";
        ASSERT_EQ(last.rfind(lastHead, 0), 0u) << "the last line is not at 100%: " << last;
        ASSERT_TRUE(last.size() > lastHead.size() + lastTail.size() &&
                    last.compare(last.size() - lastTail.size(), lastTail.size(), lastTail) == 0)
            << "the last line is not whole, or not ended before the installer: " << last;
        const std::string figures =
            last.substr(lastHead.size(), last.size() - lastHead.size() - lastTail.size());
        const std::size_t of = figures.find(" MiB of ");
        ASSERT_NE(of, std::string::npos) << figures;
        EXPECT_EQ(figures.substr(0, of), figures.substr(of + 8)) << "done and total differ: " << figures;
        EXPECT_GE(std::stoul(figures.substr(0, of)), 1024u) << figures;
    }
}

// On a terminal too narrow for the whole line, every redraw keeps clear of
// the last column, so that it never wraps and leaves no row behind.
TEST_F(StagingProgressLine, NeverWiderThanTheTerminal) {
    constexpr unsigned short kColumns = 40;  // "Preparing big setup.sh… 100% (...)" takes 51
    StagedRun run;
    for (int attempt = 0; attempt < 3 && !run.paused; ++attempt) run = Install(true, true, kColumns);
    if (!run.paused) GTEST_SKIP() << "the extraction always ended before the hold";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::size_t installerAt = run.err.find("installer-speaks");
    ASSERT_NE(installerAt, std::string::npos) << run.err;
    std::string shown = run.err.substr(0, installerAt);
    for (std::size_t at; (at = shown.find("\x1b[K")) != std::string::npos;) shown.erase(at, 3);
    int redraws = 0;
    for (std::size_t begin = 0; begin < shown.size();) {
        std::size_t end = shown.find_first_of("\r\n", begin);
        if (end == std::string::npos) end = shown.size();
        std::size_t characters = 0;
        for (std::size_t i = begin; i < end; ++i) characters += (shown[i] & 0xC0) != 0x80 ? 1 : 0;
        EXPECT_LT(characters, kColumns) << shown.substr(begin, end - begin);
        redraws += end > begin ? 1 : 0;
        begin = end + 1;
    }
    EXPECT_GT(redraws, 0) << "no line was shown";
}

// tarvex's own progress line (an extraction of 64 MiB or more) keeps clear
// of the last column too, counted in columns: a Chinese character takes two.
TEST_F(StagingProgressLine, TarvexLineNeverWiderThanTheTerminal) {
    constexpr unsigned short kColumns = 80;
    std::string name;
    for (int i = 0; i < 30; ++i) name += "\xE4\xB8\xAD";  // U+4E2D, two columns each
    const std::string output = folder_ + "/" + name + ".sh";
    const StagedRun run = RunStaging({Setting("TARVEX_NATIVE_TOOL"), "extract", "-o", output, folder_ + "/Big Product"},
                                     env_, true, std::string(), 0, kColumns);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    int redraws = 0;
    for (std::size_t begin = 0; begin < run.err.size();) {
        std::size_t end = run.err.find_first_of("\r\n", begin);
        if (end == std::string::npos) end = run.err.size();
        std::size_t columns = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const unsigned char c = static_cast<unsigned char>(run.err[i]);
            if ((c & 0xC0) == 0x80) continue;
            columns += c >= 0xE4 && c <= 0xE9 ? 2 : 1;  // U+4000 to U+9FFF: the CJK ideographs
        }
        EXPECT_LT(columns, kColumns) << run.err.substr(begin, end - begin);
        redraws += end > begin ? 1 : 0;
        begin = end + 1;
    }
    EXPECT_GT(redraws, 0) << "no line was shown";
    RemoveTree(output);
}

}  // namespace
}  // namespace tarvex_e2e
