#include "platform/progress_window.h"

namespace platform {

// The terminal line shows the progress here; there is no window to draw.
bool ProgressWindowsShown() { return false; }

struct ProgressWindow::State {};

ProgressWindow::ProgressWindow() = default;
ProgressWindow::~ProgressWindow() = default;

bool ProgressWindow::Open(const std::string&) { return false; }
void ProgressWindow::Update(const std::string&, int) {}
void ProgressWindow::Close() {}

}  // namespace platform
