#include "tools/tarvex/tool_output.h"

#include <cstdio>
#include <cstring>

#include "package/package_engine.h"
#include "tools/tarvex/inspection_output.h"
#include "platform/console.h"
#include "platform/system_text.h"
#include "platform/terminal_columns.h"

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

std::string CauseOf(std::uint32_t code) {
    std::string text = OneLine(platform::SystemErrorText(code));
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::string CauseOf(const platform::Failure& failure) {
    return failure.systemCode ? CauseOf(*failure.systemCode) : std::string("failed");
}

std::string FailureText(const platform::Failure& failure) {
    namespace engine = package_engine;
    const std::string& path = failure.path;
    const std::string& step = failure.operation;
    if (step == platform::kOpenStep || step == platform::kReadStep || step == platform::kWriteStep) {
        const std::string cause = failure.systemCode ? CauseOf(*failure.systemCode) : std::string("failed");
        const char* verb = step == platform::kOpenStep ? "open" : step == platform::kReadStep ? "read" : "write";
        return std::string("cannot ") + verb + " " + path + ": " + cause;
    }
    if (step.starts_with(engine::kNotALauncher)) {
        return "cannot take " + path + " as the launcher" + step.substr(std::string(engine::kNotALauncher).size());
    }
    if (step == engine::kNoRecord || step == engine::kTooShort) return path + " holds no package record";
    if (step == engine::kMisplacedPayload) {
        return "the payload of " + path + " does not end where its record starts";
    }
    if (step == engine::kDigestMismatch) return "the payload of " + path + " does not match its digest";
    if (step == engine::kChangedWhileRead) return path + " changed while it was read";
    return step + (path.empty() ? std::string() : " (" + path + ")") +
           (failure.systemCode ? ": " + CauseOf(*failure.systemCode) : std::string());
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
    const std::string line = ProgressLine(label_, percent, platform::StandardErrorColumns());
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
}

std::string ProgressLine(const std::string& label, int percent, std::size_t columns) {
    char figure[8];
    std::snprintf(figure, sizeof figure, " %3d%%", percent);
    // A line as wide as the terminal wraps, and every redraw would leave a
    // row behind: the label is cut so that one column stays free.
    const std::size_t room = columns == 0 ? 0 : columns - 1;
    std::string shownLabel = label;
    if (columns != 0 && platform::TerminalColumns(label) + std::strlen(figure) > room) {
        shownLabel = room > std::strlen(figure) ? platform::ShortenedToColumns(label, room - std::strlen(figure))
                                                : std::string();
    }
    std::string line = shownLabel + figure;
    return columns == 0 ? line : platform::FirstColumns(line, room);
}

}  // namespace tarvex
