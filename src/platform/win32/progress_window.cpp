#include "platform/progress_window.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/interruption.h"

namespace platform {

namespace {

constexpr WORD kTextId = 100;
constexpr WORD kBarId = 101;
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kStaticClass = 0x0082;
constexpr DWORD kLookForNewsMs = 100;
// A shown window goes within one look for news. A thread still busy making
// its window (the system may first start the desktop, which can take
// seconds) is not waited for beyond this: it then destroys the window
// without ever showing it.
constexpr DWORD kCloseWaitMs = 1000;

// What the staging thread hands to the window's thread.
struct Shared {
    SRWLOCK lock = SRWLOCK_INIT;
    std::string title;  // set before the thread starts
    std::string line;
    int percent = 0;
    HANDLE closing = nullptr;  // manual-reset: set when the window must go
};

// What the window shows now; the window's thread alone touches it.
struct Shown {
    std::string line;
    int percent = -1;
};

// A dialog template built in memory. The dialog manager makes the font the
// template names, so the window gets the shell's dialog font with USER32
// alone: the launcher imports nothing from GDI32.
class DialogTemplate {
public:
    DialogTemplate(DWORD style, DWORD extendedStyle, WORD items, short width, short height) {
        Dword(style);
        Dword(extendedStyle);
        words_.push_back(items);
        Coordinates(0, 0, width, height);  // DS_CENTER places it
        words_.push_back(0);               // no menu
        words_.push_back(0);               // the standard dialog class
        Text(L"");                         // the title comes later, in UTF-8
        words_.push_back(8);               // point size
        Text(L"MS Shell Dlg");
    }

    void Item(DWORD style, short x, short y, short width, short height, WORD id,
              WORD windowClass = kStaticClass, const wchar_t* text = L"") {
        if (words_.size() % 2 != 0) words_.push_back(0);  // items start on a DWORD
        Dword(style);
        Dword(0);
        Coordinates(x, y, width, height);
        words_.push_back(id);
        words_.push_back(0xFFFF);
        words_.push_back(windowClass);
        Text(text);
        words_.push_back(0);  // no creation data
    }

    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    void Dword(DWORD value) {
        words_.push_back(LOWORD(value));
        words_.push_back(HIWORD(value));
    }
    void Coordinates(short x, short y, short width, short height) {
        for (short value : {x, y, width, height}) words_.push_back(static_cast<WORD>(value));
    }
    void Text(const wchar_t* text) {
        do words_.push_back(static_cast<WORD>(*text));
        while (*text++ != L'\0');
    }

    std::vector<WORD> words_;  // new[] aligns the start for a DWORD
};

// 240 by 60 dialog units: the line above, the bar below it, and a Cancel
// button; a close box in the title. The window never takes the focus, not
// even when clicked, and still has a taskbar button.
DialogTemplate ProgressLayout() {
    DialogTemplate layout(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER,
                          WS_EX_NOACTIVATE | WS_EX_APPWINDOW, 3, 240, 60);
    layout.Item(WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_ENDELLIPSIS, 8, 8, 224, 10, kTextId);
    layout.Item(WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, 8, 22, 224, 12, kBarId);
    layout.Item(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 182, 40, 50, 14, IDCANCEL, kButtonClass,
                L"Cancel");
    return layout;
}

// The Cancel button, Escape (the dialog manager turns it into IDCANCEL) and
// the close box stop the staging at its next block; the window stays, its
// button greyed, until the staging has cleaned up and closes it.
void StopAsked(HWND dialog) {
    RequestStop();
    ::EnableWindow(::GetDlgItem(dialog, IDCANCEL), FALSE);
}

void DrawBar(HDC dc, RECT area, int percent) {
    ::FrameRect(dc, &area, ::GetSysColorBrush(COLOR_BTNSHADOW));
    ::InflateRect(&area, -1, -1);
    RECT done = area;
    done.right = area.left + (area.right - area.left) * percent / 100;
    RECT rest = area;
    rest.left = done.right;
    ::FillRect(dc, &done, ::GetSysColorBrush(COLOR_HIGHLIGHT));
    ::FillRect(dc, &rest, ::GetSysColorBrush(COLOR_WINDOW));
}

INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            ::SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            return FALSE;  // no focus: the user may be typing elsewhere
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            const auto* shown = reinterpret_cast<const Shown*>(::GetWindowLongPtrA(dialog, DWLP_USER));
            if (item->CtlID != kBarId || shown == nullptr) return FALSE;
            DrawBar(item->hDC, item->rcItem, shown->percent < 0 ? 0 : shown->percent);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) != IDCANCEL) return FALSE;
            StopAsked(dialog);
            return TRUE;
        case WM_CLOSE:
            StopAsked(dialog);
            return TRUE;  // it goes when the staging has stopped, not before
        default:
            return FALSE;
    }
}

void TakeNews(Shared& shared, HWND dialog, Shown& shown) {
    ::AcquireSRWLockShared(&shared.lock);
    const std::string line = shared.line;
    const int percent = shared.percent;
    ::ReleaseSRWLockShared(&shared.lock);
    if (line != shown.line) {
        shown.line = line;
        ::SetDlgItemTextA(dialog, kTextId, line.c_str());
    }
    if (percent != shown.percent) {
        shown.percent = percent;
        ::InvalidateRect(::GetDlgItem(dialog, kBarId), nullptr, FALSE);
    }
}

void PumpMessages(HWND dialog) {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (::IsDialogMessageA(dialog, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
}

// The package's main icon group (1), which a package given a product
// identity by tarvex has; the launcher itself has none, and its window then
// shows the system's default.
struct ProductIcons {
    HICON big = nullptr;
    HICON small = nullptr;
    void Destroy() const {
        if (big != nullptr) ::DestroyIcon(big);
        if (small != nullptr) ::DestroyIcon(small);
    }
};

HICON LoadProductIcon(int widthMetric, int heightMetric) {
    return static_cast<HICON>(::LoadImageA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1), IMAGE_ICON,
                                           ::GetSystemMetrics(widthMetric), ::GetSystemMetrics(heightMetric), 0));
}

// Moves the control `id` right by `by` pixels, narrowing it as much.
void ShiftRight(HWND dialog, int id, int by) {
    const HWND control = ::GetDlgItem(dialog, id);
    RECT area;
    if (control == nullptr || !::GetWindowRect(control, &area)) return;
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
    ::MoveWindow(control, area.left + by, area.top, area.right - area.left - by, area.bottom - area.top, FALSE);
}

// Gives the window the product's icon: in its title bar and task bar, and
// left of the text and the bar, which make room for it.
ProductIcons ShowProductIcon(HWND dialog) {
    ProductIcons icons{LoadProductIcon(SM_CXICON, SM_CYICON), LoadProductIcon(SM_CXSMICON, SM_CYSMICON)};
    if (icons.small != nullptr) ::SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons.small));
    if (icons.big == nullptr) return icons;
    ::SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons.big));
    RECT margin{8, 6, 0, 0};
    ::MapDialogRect(dialog, &margin);
    const int size = ::GetSystemMetrics(SM_CXICON);
    const HWND picture = ::CreateWindowExA(0, "STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, margin.left,
                                           margin.top, size, size, dialog, nullptr, ::GetModuleHandleA(nullptr), nullptr);
    if (picture == nullptr) return icons;
    ::SendMessageA(picture, STM_SETICON, reinterpret_cast<WPARAM>(icons.big), 0);
    ShiftRight(dialog, kTextId, size + margin.left);
    ShiftRight(dialog, kBarId, size + margin.left);
    return icons;
}

// A package started minimized (a shortcut set to "Run: Minimized", a tool
// that asks for SW_SHOWMINNOACTIVE) shows its window minimized, not over
// the desktop.
bool StartedMinimized() {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    ::GetStartupInfoA(&startup);
    if ((startup.dwFlags & STARTF_USESHOWWINDOW) == 0) return false;
    const WORD show = startup.wShowWindow;
    return show == SW_SHOWMINNOACTIVE || show == SW_SHOWMINIMIZED || show == SW_MINIMIZE ||
           show == SW_FORCEMINIMIZE;
}

DWORD WINAPI RunProgressWindow(void* parameter) {
    Shared& shared = *static_cast<Shared*>(parameter);
    Shown shown;
    const DialogTemplate layout = ProgressLayout();
    const HWND dialog = ::CreateDialogIndirectParamA(::GetModuleHandleA(nullptr), layout.Get(), nullptr,
                                                     ProgressDialogProc, reinterpret_cast<LPARAM>(&shown));
    if (dialog == nullptr) return 1;  // no desktop to show it on
    ::SetWindowTextA(dialog, shared.title.c_str());
    const ProductIcons icons = ShowProductIcon(dialog);
    TakeNews(shared, dialog, shown);
    // Staging may have ended while the window was being made.
    if (::WaitForSingleObject(shared.closing, 0) != WAIT_OBJECT_0) {
        ::ShowWindow(dialog, StartedMinimized() ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE);
    }
    while (true) {
        const DWORD woke = ::MsgWaitForMultipleObjects(1, &shared.closing, FALSE, kLookForNewsMs, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) break;
        PumpMessages(dialog);
        TakeNews(shared, dialog, shown);
    }
    ::DestroyWindow(dialog);
    icons.Destroy();
    return 0;
}

}  // namespace

// A package started hidden (STARTF_USESHOWWINDOW with SW_HIDE, as
// deployment tools start an unattended install) shows no window of its own.
bool ProgressWindowsShown() {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    ::GetStartupInfoA(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) == 0 || startup.wShowWindow != SW_HIDE;
}

struct ProgressWindow::State {
    Shared shared;
    HANDLE thread = nullptr;
};

ProgressWindow::ProgressWindow() : state_(std::make_unique<State>()) {}

ProgressWindow::~ProgressWindow() { Close(); }

bool ProgressWindow::Open(const std::string& title) {
    if (state_ == nullptr) return false;
    if (state_->thread != nullptr) return true;
    Shared& shared = state_->shared;
    shared.title = title;
    shared.closing = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (shared.closing == nullptr) return false;
    state_->thread = ::CreateThread(nullptr, 0, RunProgressWindow, &shared, 0, nullptr);
    if (state_->thread != nullptr) return true;
    ::CloseHandle(shared.closing);
    shared.closing = nullptr;
    return false;
}

void ProgressWindow::Update(const std::string& line, int percent) {
    if (state_ == nullptr || state_->thread == nullptr) return;
    Shared& shared = state_->shared;
    ::AcquireSRWLockExclusive(&shared.lock);
    shared.line = line;
    shared.percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    ::ReleaseSRWLockExclusive(&shared.lock);
}

void ProgressWindow::Close() {
    if (state_ == nullptr || state_->thread == nullptr) return;
    ::SetEvent(state_->shared.closing);
    if (::WaitForSingleObject(state_->thread, kCloseWaitMs) != WAIT_OBJECT_0) {
        // The thread still reads the shared state: it is left to it, and the
        // window it makes is never shown.
        static_cast<void>(state_.release());
        return;
    }
    ::CloseHandle(state_->thread);
    ::CloseHandle(state_->shared.closing);
    state_->thread = nullptr;
    state_->shared.closing = nullptr;
}

}  // namespace platform
