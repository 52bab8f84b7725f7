#include "tools/tarvex/tool_output.h"

#include <cstdio>

#include "inspect/package_inspection.h"
#include "platform/console.h"
#include "platform/last_error.h"
#include "platform/system_text.h"

namespace tarvex {
namespace {

// Below this, the work is over before a progress line could be read.
constexpr std::uint64_t kWorthShowing = 64ull << 20;

}  // namespace

std::string OneLine(std::string text) {
    // A system's error text may end in a line break.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return DisplayText(text, false);
}

int Fail(const std::string& file, const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "tarvex: %s: %s\n", OneLine(file).c_str(), OneLine(why).c_str());
    return kFailure;
}

int UsageError(const std::string& command, const std::string& why) {
    const std::string name = command.empty() ? "tarvex" : "tarvex " + command;
    std::fprintf(stderr, "%s: %s (try '%s --help')\n", name.c_str(), OneLine(why).c_str(), name.c_str());
    return kUsage;
}

std::string LastErrorCause() {
    std::string text = OneLine(platform::SystemErrorText(platform::GetLastErrorCode()));
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

Progress::Progress(const char* verb, const std::string& file)
    : wanted_(platform::StandardErrorIsTerminal()), label_(std::string(verb) + " " + OneLine(file)) {}

Progress::~Progress() {
    if (shown_) std::fputs("\n", stderr);
}

void Progress::Update(std::uint64_t done, std::uint64_t total) {
    if (!wanted_ || total < kWorthShowing) return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    shown_ = true;
    std::fprintf(stderr, "\r%s %3d%%", label_.c_str(), percent);
    std::fflush(stderr);
}

}  // namespace tarvex
