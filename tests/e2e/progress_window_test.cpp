// The Windows launcher's progress window, under wine. A package large enough
// to stage for a while is held still (SIGSTOP) for 1.3 s as soon as its
// temporary copy has begun, so that staging outlasts the second on any
// machine, then runs in short steps with a look at the display between them. Meanwhile the test looks for the window on an X display of its
// own (Xvfb, xdotool), and checks that the window the user works in keeps
// the focus; the stand-in installer looks for it when it starts: it must be
// gone by then. A small package shows no window, and with no display at all
// the install works as before.
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <thread>

#include "support/icon_maker.h"
#include "harness.h"

namespace tarvex_e2e {
namespace {

constexpr const char* kTitle = "Big Product";  // the package's name without ".exe"
constexpr std::uint64_t kLargePadding = std::uint64_t{256} << 20;

std::string FindProgram(const std::string& name) {
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        if (Exists(folder + name)) return folder + name;
    }
    return std::string();
}

// An X server of the test's own, on the first free display from :90 on,
// with a window manager as every desktop has (without one, wine waits a
// second or two for an acknowledgement whenever a window is hidden).
class VirtualDisplay {
public:
    bool Start(std::string& why) {
        const std::string xvfb = FindProgram("Xvfb");
        if (xvfb.empty()) {
            why = "Xvfb is not installed";
            return false;
        }
        for (int number = 90 + static_cast<int>(::getpid() % 200); number < 400; ++number) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            if (Exists(socket) || Exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
            auto server = std::make_unique<Child>();
            const std::string name = ":" + std::to_string(number);
            if (!server->Start(Command{{xvfb, name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                                       {{"PATH", "/usr/bin:/bin"}},
                                       "/",
                                       true})) {
                continue;
            }
            if (WaitUntil([&] { return Exists(socket) || !server->Running(); }, 20s) && server->Running()) {
                server_ = std::move(server);
                name_ = name;
                return StartWindowManager(why);
            }
        }
        why = "no display could be started";
        return false;
    }

    // A window manager started the moment the server's socket appears may
    // find the server not yet answering and end at once; it gets a few tries.
    bool StartWindowManager(std::string& why) {
        const Environment env = {{"DISPLAY", name_}, {"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}};
        for (int attempt = 0; attempt < 5; ++attempt) {
            manager_ = std::make_unique<Child>();
            if (!manager_->Start(Command{{FindProgram("openbox")}, env, "/", true})) break;
            const bool ready = WaitUntil(
                [&] {
                    const RunResult check = RunProcess(
                        Command{{FindProgram("xprop"), "-root", "_NET_SUPPORTING_WM_CHECK"}, env, "/"}, 20s);
                    return check.out.find("window id") != std::string::npos || !manager_->Running();
                },
                20s);
            if (ready && manager_->Running()) return true;
            std::this_thread::sleep_for(300ms);
        }
        why = "openbox did not start";
        return false;
    }

    const std::string& name() const { return name_; }

    // The title of the window that has the focus now; empty when none.
    std::string ActiveWindowTitle() const {
        const RunResult active =
            RunProcess(Command{{FindProgram("xdotool"), "getactivewindow", "getwindowname"},
                               {{"DISPLAY", name_}, {"PATH", "/usr/bin:/bin"}},
                               "/"},
                       20s);
        std::string title = active.exitCode == 0 ? active.out : std::string();
        while (!title.empty() && title.back() == '\n') title.pop_back();
        return title;
    }

    // Gives the focus to the first window whose title holds `title`.
    bool Focus(const std::string& title) const {
        const RunResult focus = RunProcess(
            Command{{FindProgram("xdotool"), "search", "--onlyvisible", "--name", title, "windowactivate", "--sync"},
                    {{"DISPLAY", name_}, {"PATH", "/usr/bin:/bin"}},
                    "/"},
            20s);
        return focus.exitCode == 0;
    }

    // Whether a top-level window titled exactly `title` is mapped now.
    bool ShowsWindow(const std::string& title) const {
        const RunResult search = RunProcess(
            Command{{FindProgram("xdotool"), "search", "--onlyvisible", "--name", "^" + title + "$"},
                    {{"DISPLAY", name_}, {"PATH", "/usr/bin:/bin"}},
                    "/"},
            20s);
        return search.exitCode == 0 && !search.out.empty();
    }

    // Whether the window titled exactly `title` is of a fixed size: its size
    // hints (which wine sets from the window's style) give the same minimum
    // and maximum, so that it can be neither resized nor maximized. Nothing
    // when no such window is there (any more).
    std::optional<bool> HasFixedSize(const std::string& title) const {
        const Environment env = {{"DISPLAY", name_}, {"PATH", "/usr/bin:/bin"}};
        const RunResult search = RunProcess(
            Command{{FindProgram("xdotool"), "search", "--onlyvisible", "--name", "^" + title + "$"}, env, "/"}, 20s);
        if (search.exitCode != 0 || search.out.empty()) return std::nullopt;
        const std::string id = search.out.substr(0, search.out.find('\n'));
        const RunResult hints = RunProcess(Command{{FindProgram("xprop"), "-id", id, "WM_NORMAL_HINTS"}, env, "/"}, 20s);
        const auto sizeAfter = [&hints](const std::string& label) {
            const std::size_t at = hints.out.find(label);
            return at == std::string::npos ? std::string() : hints.out.substr(at + label.size(), hints.out.find('\n', at) - at - label.size());
        };
        if (hints.exitCode != 0) return std::nullopt;
        const std::string least = sizeAfter("program specified minimum size: ");
        return !least.empty() && least == sizeAfter("program specified maximum size: ");
    }

    // The first visible window titled exactly `title`; empty when none.
    std::string WindowId(const std::string& title) const {
        const RunResult search = RunProcess(
            Command{{FindProgram("xdotool"), "search", "--onlyvisible", "--name", "^" + title + "$"},
                    {{"DISPLAY", name_}, {"PATH", "/usr/bin:/bin"}},
                    "/"},
            20s);
        return search.exitCode == 0 ? search.out.substr(0, search.out.find('\n')) : std::string();
    }

    // Clicks the window `id` at the point that lies the fractions `x` and
    // `y` of its width and height from its top left corner.
    bool ClickAt(const std::string& id, double x, double y, std::string& why) const {
        const Environment env = {{"DISPLAY", name_}, {"PATH", "/usr/bin:/bin"}};
        const RunResult geometry =
            RunProcess(Command{{FindProgram("xdotool"), "getwindowgeometry", "--shell", id}, env, "/"}, 20s);
        const auto field = [&](const std::string& name) {
            const std::size_t at = geometry.out.find(name + "=");
            return at == std::string::npos ? 0 : std::stoi(geometry.out.substr(at + name.size() + 1));
        };
        const int width = field("WIDTH");
        const int height = field("HEIGHT");
        if (geometry.exitCode != 0 || width == 0 || height == 0) {
            why = "no geometry for " + id + ": " + geometry.out + geometry.err;
            return false;
        }
        const RunResult click = RunProcess(
            Command{{FindProgram("xdotool"), "mousemove", "--window", id, std::to_string(static_cast<int>(width * x)),
                     std::to_string(static_cast<int>(height * y)), "click", "1"},
                    env, "/"},
            20s);
        why = click.out + click.err;
        return click.exitCode == 0;
    }

private:
    std::unique_ptr<Child> manager_;  // both killed with their groups when the test ends
    std::unique_ptr<Child> server_;
    std::string name_;
};

// "<payload>" padded with `padding` zero bytes, packed by the native tool
// with the Windows launcher as its stub into `package`.
void MakePackage(const std::string& folder, const std::string& installer, std::uint64_t padding,
                 const std::string& package, const std::vector<std::string>& packOptions = {}) {
    const std::string payload = folder + "/setup.exe";
    std::string bytes = ReadFile(installer);
    bytes.append(padding, '\0');
    WriteFile(payload, bytes, 0755);
    Command command{{Setting("TARVEX_NATIVE_TOOL"), "pack", "--stub", Setting("TARVEX_WINDOWS_BUILD") + "/TarvexSetup.exe"},
                    {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}},
                    folder};
    command.argv.insert(command.argv.end(), packOptions.begin(), packOptions.end());
    command.argv.insert(command.argv.end(), {payload, package});
    const RunResult pack = RunProcess(command, 120s);
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    RemoveTree(payload);
}

bool TemporaryCopyBegun(const std::string& localFolder) {
    for (const std::string& name : ListFolder(localFolder)) {
        if (name.rfind("TarvexSetupTemp_", 0) == 0) return true;
    }
    return false;
}

struct WatchedRun {
    RunResult end;
    InstallerRecord record;
    bool held = false;          // staging was held past the second
    bool seenStaging = false;   // the window was seen before the installer started
    std::optional<bool> fixedSize;  // whether its size could not be changed, once measured
    std::string focusedMeanwhile;  // the focused window's title when it was seen
    bool seenAfterEnd = false;  // a window was still there after the launcher ended
};

// Runs `package` under `wine` and watches the display (when there is one)
// until the launcher ends; with `hold`, stops the launcher for 1.3 s once its
// temporary copy has begun. With `hidden`, the package is started hidden by
// another program (STARTF_USESHOWWINDOW, SW_HIDE), as deployment tools do.
enum class ShowState { Normal, Hidden };

WatchedRun RunWatched(const WinePrefix& wine, const VirtualDisplay* display, const std::string& package,
                      const std::string& folder, bool hold, const std::string& title = kTitle,
                      ShowState show = ShowState::Normal) {
    WatchedRun run;
    const std::string record = package + ".record.txt";
    RemoveTree(record);
    Command command{{wine.wine(), ZPath(package)}, wine.BaseEnvironment(), folder};
    if (show != ShowState::Normal) {
        const std::string tools = wine.fakeInstaller().substr(0, wine.fakeInstaller().find_last_of('/'));
        command.argv = {wine.wine(), ZPath(tools + "/start_with_line.exe"), "--hidden", ZPath(package),
                        "\"" + ZPath(package) + "\""};
    }
    command.env["TARVEX_FAKE_RECORD"] = ZPath(record);
    command.env["TARVEX_FAKE_FIND_WINDOW"] = title;
    const std::string local = wine.userFolder() + "/AppData/Local";
    Child launcher;
    if (!launcher.Start(command)) return run;
    while (launcher.Running()) {
        if (hold && !run.held && TemporaryCopyBegun(local)) {
            // The group: the launcher, and its starter when it has one.
            launcher.SignalGroup(SIGSTOP);
            std::this_thread::sleep_for(1300ms);
            run.held = true;
            // With a display, the rest runs in short steps, each followed by
            // a look while the launcher is held, until the window is seen or
            // the installer starts: a window is seen however fast the rest
            // of the staging runs. The steps are short because the window
            // is made on a thread of its own while the staging goes on: the
            // display server and wine's server answer its requests while
            // the launcher is held, the staging does not advance meanwhile.
            while (display != nullptr && !run.seenStaging && !ReadRecord(record).present && launcher.Running()) {
                launcher.SignalGroup(SIGCONT);
                std::this_thread::sleep_for(10ms);
                launcher.SignalGroup(SIGSTOP);
                if (!ReadRecord(record).present && display->ShowsWindow(title)) {
                    run.seenStaging = true;
                    run.focusedMeanwhile = display->ActiveWindowTitle();
                    run.fixedSize = display->HasFixedSize(title);
                }
            }
            launcher.SignalGroup(SIGCONT);
        }
        if (display != nullptr && !run.seenStaging && !ReadRecord(record).present &&
            display->ShowsWindow(title)) {
            run.seenStaging = true;
            run.focusedMeanwhile = display->ActiveWindowTitle();
        }
        if (display != nullptr && run.seenStaging && !run.fixedSize) run.fixedSize = display->HasFixedSize(title);
        std::this_thread::sleep_for(hold && !run.held ? 2ms : 20ms);
    }
    run.end = launcher.Finish(120s);
    run.record = ReadRecord(record);
    run.seenAfterEnd = display != nullptr && display->ShowsWindow(title);
    return run;
}

TEST(ProgressWindow, ShownOnTheDisplayDuringALongStagingOnlyAndGoneBeforeTheInstaller) {
    const std::string build = Setting("TARVEX_WINDOWS_BUILD");
    if (build.empty() || !Exists(build + "/TarvexSetup.exe")) GTEST_SKIP() << "no Windows build";
    for (const char* tool : {"xdotool", "openbox", "xprop"}) {
        if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    }
    std::string why;
    VirtualDisplay display;
    ASSERT_TRUE(display.Start(why)) << why;
    const std::unique_ptr<WinePrefix> wine = WinePrefix::MakePrivate(display.name(), why);
    ASSERT_NE(wine, nullptr) << why;

    // The first window of a fresh prefix has wine start its desktop, which
    // can take seconds: a program that keeps a window open holds the
    // desktop ready while the cases run.
    // It also stands for what the user is typing in: it keeps the focus.
    Child desktopKeeper;
    ASSERT_TRUE(desktopKeeper.Start(Command{{wine->wine(), "notepad"}, wine->BaseEnvironment(), "/", true}));
    ASSERT_TRUE(WaitUntil([&] { return display.Focus("Notepad"); }, 60s)) << "notepad never appeared";

    const std::string folder = MakeTempFolder(ScratchRoot(), "progress-window");
    MakePackage(folder, wine->fakeInstaller(), kLargePadding, folder + "/" + kTitle + ".exe");
    MakePackage(folder, wine->fakeInstaller(), 0, folder + "/Small Product.exe");
    // A product's package (tarvex pack --product-name): the window bears the
    // product's name, not the file's.
    WriteFile(folder + "/product.ico", tarvex_icons::IconFile({{32, tarvex_icons::BitmapImage(32, 0xC06020)}}));
    MakePackage(folder, wine->fakeInstaller(), kLargePadding, folder + "/Product Setup.exe",
                {"--product-name", "Zeitmesser Pro", "--icon", folder + "/product.ico"});

    struct Case {
        const char* name;
        const char* package;
        bool hold;
        bool windowExpected;
        const char* title = kTitle;  // of the window looked for
        ShowState show = ShowState::Normal;
    };
    const Case cases[] = {
        {"large package, staging held past a second", "Big Product.exe", true, true},
        // Titled differently from the window looked for, so that nothing
        // but a window of the large package's title would count; the
        // small package stages at once either way.
        {"small package", "Small Product.exe", false, false},
        {"a product's package", "Product Setup.exe", true, true, "Zeitmesser Pro"},
        // An unattended install: started hidden, it shows nothing.
        {"large package started hidden, staging held past a second", "Big Product.exe", true, false, kTitle,
         ShowState::Hidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchedRun run;
        // The hold must land while the temporary copy still runs; a machine
        // that finished first gets another try.
        for (int attempt = 0; attempt < 5; ++attempt) {
            run = RunWatched(*wine, &display, folder + "/" + c.package, folder, c.hold, c.title, c.show);
            if (!c.hold || run.seenStaging || (c.show == ShowState::Hidden && run.held)) break;
        }
        EXPECT_EQ(run.end.exitCode, 0) << run.end.err;
        EXPECT_EQ(run.end.err, "");
        ASSERT_TRUE(run.record.started) << "the installer did not run";
        EXPECT_EQ(run.record.window, "none") << "the window still stood when the installer started; run took " << run.end.seconds << " s";
        EXPECT_FALSE(run.seenAfterEnd);
        EXPECT_EQ(run.held, c.hold) << "the temporary copy was never seen";
        EXPECT_EQ(run.seenStaging, c.windowExpected);
        if (run.seenStaging) {
            EXPECT_NE(run.focusedMeanwhile.find("Notepad"), std::string::npos)
                << "the focus went to " << run.focusedMeanwhile;
            EXPECT_NE(run.fixedSize, std::optional<bool>(false)) << "the window can be resized or maximized";
        }
    }
    // The Cancel button: staging stops at its next block, the temporary
    // copy and the partial installer are removed, nothing starts, and the
    // package ends silently with 1602. Once its window is due, the launcher
    // runs in short steps and is held still while the test looks for the
    // window, so that the click lands while staging still has blocks to copy.
    const std::string roaming = wine->userFolder() + "/AppData/Roaming";
    const std::string local = wine->userFolder() + "/AppData/Local";
    const std::string package = folder + "/Huge Product.exe";
    MakePackage(folder, wine->fakeInstaller(), 4 * kLargePadding, package);
    const std::uint64_t packageSize = ReadFile(package).size();
    const std::string tools = wine->fakeInstaller().substr(0, wine->fakeInstaller().find_last_of('/'));
    const auto sizeOf = [](const std::string& path) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    };
    // The temporary copy or the installer is there and not yet whole.
    const auto stagingUnderWay = [&] {
        for (const std::string& name : ListFolder(local)) {
            if (name.rfind("TarvexSetupTemp_", 0) == 0 && sizeOf(local + "/" + name) < packageSize) return true;
        }
        return Exists(roaming + "/Tarvex.exe") && sizeOf(roaming + "/Tarvex.exe") < 4 * kLargePadding;
    };
    bool landed = false;
    for (int attempt = 0; attempt < 3 && !landed; ++attempt) {
        SCOPED_TRACE("Cancel, attempt " + std::to_string(attempt));
        const std::string record = package + ".record.txt";
        RemoveTree(record);
        RemoveTree(roaming + "/Tarvex.exe");  // the earlier cases' installer
        Command command{{wine->wine(), ZPath(tools + "/start_with_line.exe"), "--print-exit-code", ZPath(package),
                         "\"" + ZPath(package) + "\""},
                        wine->BaseEnvironment(),
                        folder};
        command.env["TARVEX_FAKE_RECORD"] = ZPath(record);
        command.env["TARVEX_FAKE_FIND_WINDOW"] = "Huge Product";
        Child launcher;
        ASSERT_TRUE(launcher.Start(command));
        bool held = false;
        bool clicked = false;
        while (launcher.Running()) {
            if (!held && TemporaryCopyBegun(local)) {
                launcher.SignalGroup(SIGSTOP);
                std::this_thread::sleep_for(1300ms);
                held = true;
            }
            if (held && !clicked) {
                // A short step, then a look while it is held.
                launcher.SignalGroup(SIGCONT);
                std::this_thread::sleep_for(40ms);
                launcher.SignalGroup(SIGSTOP);
                const std::string id = display.WindowId("Huge Product");
                if (!id.empty()) {
                    // The button: 182 to 232 of 240 dialog units across,
                    // 40 to 54 of 60 down.
                    std::string why;
                    landed = stagingUnderWay() && display.ClickAt(id, 207.0 / 240, 47.0 / 60, why);
                    std::this_thread::sleep_for(300ms);
                }
                // Done looking once clicked, or too late to click.
                clicked = !id.empty() || !stagingUnderWay();
                if (clicked) launcher.SignalGroup(SIGCONT);
                continue;
            }
            std::this_thread::sleep_for(held ? 20ms : 2ms);
        }
        const RunResult end = launcher.Finish(120s);
        if (!landed) continue;
        EXPECT_NE(end.out.find("exit code 1602"), std::string::npos) << end.out << end.err;
        EXPECT_EQ(end.err, "") << "a stop is no failure to report";
        EXPECT_FALSE(Exists(record)) << "the installer was started";
        EXPECT_FALSE(Exists(roaming + "/Tarvex.exe")) << "the partial installer was left";
        EXPECT_FALSE(TemporaryCopyBegun(local)) << "the temporary copy was left";
        EXPECT_FALSE(display.ShowsWindow("Huge Product")) << "the window stayed";
    }
    EXPECT_TRUE(landed) << "the click never landed while staging ran";
    if (!HasFailure()) RemoveTree(folder);
}

// In the shared prefix, whose programs have no display: the window cannot be
// made, and the install goes on exactly as before.
class ProgressWindowWithoutDisplay : public LauncherTest {};

TEST_P(ProgressWindowWithoutDisplay, LongStagingStillInstalls) {
    MakePackage(testFolder_, FakeInstaller(), kLargePadding, testFolder_ + "/" + kTitle + ".exe");
    WatchedRun run;
    for (int attempt = 0; attempt < 3 && !run.held; ++attempt) {
        run = RunWatched(Wine(), nullptr, testFolder_ + "/" + kTitle + ".exe", testFolder_, true);
    }
    EXPECT_TRUE(run.held) << "the temporary copy was never seen";
    EXPECT_EQ(run.end.exitCode, 0) << run.end.err;
    EXPECT_EQ(run.end.out, InstallProgress(GetParam()));
    EXPECT_EQ(run.end.err, "");
    EXPECT_TRUE(run.record.started && run.record.finished);
    EXPECT_EQ(run.record.window, "none");
}

INSTANTIATE_TEST_SUITE_P(Flavors, ProgressWindowWithoutDisplay, ::testing::Values(Flavor::Wine), FlavorName);

}  // namespace
}  // namespace tarvex_e2e
