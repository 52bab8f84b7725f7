/*
 * Formats everything the tool prints on standard error: one-line messages, the system's wording
 * for failures, and a percentage redrawn in place. Fail and UsageError pass their text through
 * OneLine. FailureText builds its sentences from the failure's kind, its path and CauseOf.
 * Progress decides once whether to draw, then hands each new percentage to ProgressLine to fit the
 * terminal's width.
 */
#include "tools/tarvex/tool_output.h"

#include <cstdio>
#include <cstring>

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
    // Once trailing breaks and blanks are gone, DisplayText does the rest of the work.
    return DisplayText(text, false);
}

int Fail(const std::string& file, const std::string& why) {
    // Output already written to standard output is pushed out first, so it appears before the
    // error when both streams reach the same terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "tarvex: %s: %s\n", OneLine(file).c_str(), OneLine(why).c_str());
    return kFailure;
}

int UsageError(const std::string& command, const std::string& why) {
    // An empty command stands for the tool itself, giving "tarvex: WHY (try 'tarvex --help')".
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
    using platform::FailureKind;
    const std::string& path = failure.path;
    switch (failure.kind) {
        case FailureKind::Open:
        case FailureKind::Read:
        case FailureKind::Write:
            // The verb comes from KindText, so a Read failure on a.pkg gives "cannot " +
            // KindText(Read) + " a.pkg: " + the cause.
            return std::string("cannot ") + platform::KindText(failure.kind) + " " + path + ": " + CauseOf(failure);
        case FailureKind::NotALauncher:
            return "cannot take " + path + " as the launcher" +
                   (failure.detail.empty() ? std::string() : ": " + failure.detail);
        case FailureKind::NoRecord:
        case FailureKind::TooShort: return path + " holds no package record";
        case FailureKind::MisplacedPayload: return "the payload of " + path + " does not end where its record starts";
        case FailureKind::DigestMismatch: return "the payload of " + path + " does not match its digest";
        case FailureKind::ChangedWhileRead: return path + " changed while it was read";
        default:
            // Any other kind falls back to FailureWords, followed by the path in parentheses and
            // the system's cause when each is present.
            return platform::FailureWords(failure) + (path.empty() ? std::string() : " (" + path + ")") +
                   (failure.systemCode ? ": " + CauseOf(*failure.systemCode) : std::string());
    }
}

Progress::Progress(const char* verb, const std::string& file)
    : wanted_(platform::StandardErrorIsTerminal()), label_(std::string(verb) + " " + OneLine(file)) {}

Progress::~Progress() {
    if (shown_) std::fputs("\n", stderr);
}

void Progress::Update(std::uint64_t done, std::uint64_t total) {
    // This check also keeps total above zero before the division. For example, a 32 MiB total is
    // never shown.
    if (!wanted_ || total < kWorthShowing) return;
    // For example, done = 50 MiB of total = 200 MiB gives 25.
    const int percent = static_cast<int>(done * 100 / total);
    // A redraw happens only when the whole percentage changes, so a run writes at most 101 lines.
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
    // For example, with 20 columns, room is 19 and " 42%" takes 5, so a label wider than 14
    // columns is shortened to 14. When room is 5 or less, the label is dropped.
    if (columns != 0 && platform::TerminalColumns(label) + std::strlen(figure) > room) {
        shownLabel = room > std::strlen(figure) ? platform::ShortenedToColumns(label, room - std::strlen(figure))
                                                : std::string();
    }
    std::string line = shownLabel + figure;
    // When room is narrower than the figure itself, FirstColumns cuts the figure as well. A width
    // of 0 applies no limit.
    return columns == 0 ? line : platform::FirstColumns(line, room);
}

}  // namespace tarvex
