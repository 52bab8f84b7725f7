// A small window that tells the end user a long step is under way: a title,
// one line of text and a progress bar, centred on the screen. It lives on a
// thread of its own, so that the work it shows never waits for it, and it
// never takes the focus from what the user is typing.
//
// Windows draws it with USER32 alone. POSIX has no such window: there the
// progress goes to the terminal instead, and every call here does nothing.
#pragma once

#include <memory>
#include <string>

namespace platform {

// Whether this system shows progress in a window (Windows) rather than on
// the terminal (POSIX); on Windows not for a process started hidden.
bool ProgressWindowsShown();

class ProgressWindow {
public:
    ProgressWindow();
    ~ProgressWindow();  // closes the window
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // Starts the window's thread, which creates the window titled `title`,
    // shown without activation. Returns at once; false when no thread could
    // be started. A window that cannot be created (no desktop, no display)
    // simply never appears: nothing waits for it or reports it.
    bool Open(const std::string& title);
    // The line and the bar (0 to 100) the window shows from its next redraw,
    // a few times a second. Never blocks on the window's thread.
    void Update(const std::string& line, int percent);
    // Takes the window down: a window that is shown is destroyed before the
    // call returns. A window still being made (the system may first have to
    // start the desktop, which can take seconds) is not waited for beyond a
    // second; it is destroyed without ever being shown. Does nothing when
    // not open.
    void Close();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
