// What the end user sees while the install road stages a large payload,
// once staging (the temporary copy, the scan, the extraction and its digest
// check) has run for a second:
// - where progress is shown in a window (Windows), a small window titled
//   with the package's name, "Preparing <name>… N%" (the product's name,
//   or the payload's) and a bar,
//   gone before the installer starts;
// - elsewhere, on a terminal only, "Preparing <payload name>… N% (x MiB of
//   y MiB)" on standard error, rewritten in place, and a line break before
//   the installer starts. A scripted run's output stays as it was.
#pragma once

#include <cstdint>
#include <string>

#include "package/package_file_property.h"
#include "platform/progress_window.h"

namespace actions {

class StagingProgress {
public:
    // Starts the clock; where progress can be shown, the names it shows are
    // taken (the launcher's own file is at `launcherPath`).
    explicit StagingProgress(const std::string& launcherPath);
    ~StagingProgress();
    StagingProgress(const StagingProgress&) = delete;
    StagingProgress& operator=(const StagingProgress&) = delete;

    // Staging (the temporary copy of the package and the payload's
    // extraction, written in one pass) has written `done` of `total` bytes,
    // the payload's record being `record`.
    void Advanced(const PackageFileProperty& record, std::uint64_t done, std::uint64_t total);
    // Ends a line that was shown with a line break, or closes the window;
    // idempotent.
    void Finish();

private:
    enum class View { None, TerminalLine, Window };

    static View ChooseView();
    void TakeNames();
    void NoteRecord(const PackageFileProperty& record);
    void Show();
    std::string PayloadName() const;
    void ShowOnTerminal(std::uint64_t done, std::uint64_t total);
    bool ShowInWindow(std::uint64_t done, std::uint64_t total, int percent);

    View view_;
    std::string launcherPath_;
    std::string packageName_;  // the window's title
    std::string productName_;  // of the package's product identity; empty without one
    platform::ProgressWindow window_;
    std::uint32_t startTick_;
    std::uint32_t lastShownTick_ = 0;
    bool recordNoted_ = false;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    std::string payloadName_;
    int lastPercent_ = -1;
    bool shown_ = false;
};

// The name the "Preparing" line shows: the product's when the package
// carries a product identity (the payload's file name is the build's, not
// the end user's), else the payload's, else "setup".
std::string PreparingName(const std::string& productName, const std::string& payloadName);

// "Preparing <name>… N% (x MiB of y MiB)": control characters in the name
// (a hostile package's escape sequences) and bytes that are not UTF-8 are
// shown as '?'. On a terminal
// `columns` wide (0: unknown) the line takes at most columns - 1 characters,
// so that it never wraps: the name is cut first (ending in "…"), then, on a
// very narrow terminal, the line's end.
std::string FormatPreparingLine(const std::string& payloadName, std::uint64_t done,
                                std::uint64_t total, std::size_t columns = 0);
// "Preparing <name>… N%", the window's line, with the same care for the name.
std::string FormatPreparingWindowLine(const std::string& payloadName, std::uint64_t done,
                                      std::uint64_t total);

}  // namespace actions
