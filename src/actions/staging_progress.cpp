#include "actions/staging_progress.h"

#include <cstring>

#include "actions/display_name.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/control_characters.h"
#include "platform/error_text.h"
#include "platform/path_rules.h"
#include "platform/process_exit.h"
#include "platform/terminal_columns.h"

namespace actions {

namespace {

constexpr std::uint32_t kQuietMs = 1000;       // an install this quick shows nothing
constexpr std::uint32_t kRedrawEveryMs = 200;  // a few times a second at most
constexpr std::uint64_t kMiB = 1048576;

}  // namespace

namespace {

// Control characters (a hostile package's escape sequences) and bytes that
// are not UTF-8 become '?'.
std::string ShownName(const std::string& payloadName) { return platform::PlainText(payloadName, '?'); }

// The window's line has room for about sixty characters; a longer name is
// cut (never inside a UTF-8 sequence) so that the percentage stays in view.
constexpr std::size_t kWindowNameCharacters = 40;

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t CharacterCount(const std::string& text) {
    std::size_t characters = 0;
    for (const char c : text) characters += IsUtf8Continuation(c) ? 0 : 1;
    return characters;
}

// The first `characters` characters of `text` (never cut inside a UTF-8
// sequence).
std::string FirstCharacters(const std::string& text, std::size_t characters) {
    std::size_t seen = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (IsUtf8Continuation(text[at])) continue;
        if (seen++ == characters) return text.substr(0, at);
    }
    return text;
}

// `name` cut to `room` characters, the last of them an ellipsis.
std::string ShortenedTo(const std::string& name, std::size_t room) {
    if (CharacterCount(name) <= room) return name;
    if (room == 0) return std::string();
    std::string shortened = FirstCharacters(name, room - 1);
    shortened += "\xE2\x80\xA6";
    return shortened;
}

std::string ShortenedName(const std::string& name) { return ShortenedTo(name, kWindowNameCharacters); }

unsigned long long PercentDone(std::uint64_t done, std::uint64_t total) {
    return total == 0 ? 100 : (done >= total ? 100 : done * 100 / total);
}

}  // namespace

std::string FormatPreparingLine(const std::string& payloadName, std::uint64_t done,
                                std::uint64_t total, std::size_t columns) {
    const auto line = [&](const std::string& name) {
        return FormatText("Preparing %s\xE2\x80\xA6 %llu%% (%llu MiB of %llu MiB)", name.c_str(),
                          PercentDone(done, total),
                          static_cast<unsigned long long>((done + kMiB / 2) / kMiB),
                          static_cast<unsigned long long>((total + kMiB / 2) / kMiB));
    };
    const std::string name = ShownName(payloadName);
    std::string whole = line(name);
    // A line as wide as the terminal wraps (the cursor moves on), and every
    // redraw would leave a row behind: the line keeps one column free,
    // counted in columns (a Chinese character takes two).
    if (columns == 0 || platform::TerminalColumns(whole) < columns) return whole;
    const std::size_t room = columns - 1;
    const std::size_t besideName = platform::TerminalColumns(whole) - platform::TerminalColumns(name);
    if (besideName + 1 < room) return line(platform::ShortenedToColumns(name, room - besideName));
    return platform::FirstColumns(whole, room);
}

std::string FormatPreparingWindowLine(const std::string& payloadName, std::uint64_t done,
                                      std::uint64_t total) {
    return FormatText("Preparing %s\xE2\x80\xA6 %llu%%",
                      ShortenedName(ShownName(payloadName)).c_str(), PercentDone(done, total));
}

StagingProgress::View StagingProgress::ChooseView() {
    if (platform::ProgressWindowsShown()) return View::Window;
    if (platform::StandardErrorIsTerminal()) return View::TerminalLine;
    return View::None;
}

StagingProgress::StagingProgress(const std::string& launcherPath)
    : view_(ChooseView()), launcherPath_(launcherPath), startTick_(platform::TickCount()) {
    if (view_ != View::None) TakeNames();
}

void StagingProgress::TakeNames() {
    // The window is titled like the report box: the product's name, or the
    // package's file name without its extension.
    productName_ = OwnProductName();
    packageName_ = productName_.empty()
                       ? platform::SplitPath(launcherPath_, platform::NativeTextRules()).baseName
                       : productName_;
}

void StagingProgress::NoteRecord(const PackageFileProperty& record) {
    recordNoted_ = true;
    payloadName_.assign(record.szFileName, strnlen(record.szFileName, sizeof record.szFileName));
}

StagingProgress::~StagingProgress() { Finish(); }

void StagingProgress::Advanced(const PackageFileProperty& record, std::uint64_t done,
                               std::uint64_t total) {
    if (!recordNoted_) NoteRecord(record);
    done_ = done;
    total_ = total;
    Show();
}

void StagingProgress::Show() {
    if (view_ == View::None) return;
    const std::uint32_t now = platform::TickCount();
    if (now - startTick_ < kQuietMs) return;
    const std::uint64_t total = total_;
    const std::uint64_t done = done_;
    const int percent = static_cast<int>(PercentDone(done, total));
    if (shown_ && percent == lastPercent_ && now - lastShownTick_ < kRedrawEveryMs) return;
    lastPercent_ = percent;
    lastShownTick_ = now;
    if (view_ == View::Window) {
        if (!ShowInWindow(done, total, percent)) return;
    } else {
        ShowOnTerminal(done, total);
    }
    shown_ = true;
}

std::string PreparingName(const std::string& productName, const std::string& payloadName) {
    if (!productName.empty()) return productName;
    return payloadName.empty() ? std::string("setup") : payloadName;
}

std::string StagingProgress::PayloadName() const { return PreparingName(productName_, payloadName_); }

void StagingProgress::ShowOnTerminal(std::uint64_t done, std::uint64_t total) {
    // "\x1b[K" clears what a longer earlier line left to the right.
    std::string line = FormatPreparingLine(PayloadName(), done, total, platform::StandardErrorColumns());
    line.insert(0, 1, '\r');
    line.append("\x1b[K");
    platform::WriteStandardError(line.c_str());
}

// A window that cannot be shown (no desktop) leaves staging as it was.
bool StagingProgress::ShowInWindow(std::uint64_t done, std::uint64_t total, int percent) {
    if (!shown_ && !window_.Open(packageName_)) {
        view_ = View::None;
        return false;
    }
    window_.Update(FormatPreparingWindowLine(PayloadName(), done, total), percent);
    return true;
}

void StagingProgress::Finish() {
    if (shown_ && view_ == View::TerminalLine) platform::WriteStandardError("\n");
    window_.Close();
    shown_ = false;
    view_ = View::None;
}

}  // namespace actions
