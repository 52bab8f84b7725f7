// What the end user sees while the install road stages a large payload:
// once staging (the temporary copy, the scan, the extraction and its digest
// check) has run for a second, "Preparing <payload name>… N% (x MiB of y
// MiB)" on standard error, rewritten in place, and a line break before the
// installer starts. Only on a terminal: a scripted run's output stays as it
// was.
#pragma once

#include <cstdint>
#include <string>

#include "package/package_file_property.h"

class StagingProgress {
public:
    // Starts the clock. On a terminal, the launcher file (copied first) is
    // measured and its record read for the payload's name and size.
    explicit StagingProgress(const std::string& launcherPath);
    ~StagingProgress();
    StagingProgress(const StagingProgress&) = delete;
    StagingProgress& operator=(const StagingProgress&) = delete;

    void TemporaryCopyAdvanced(std::uint64_t copied);
    void ExtractionAdvanced(const PackageFileProperty& record, std::uint64_t copied);
    // Ends a line that was shown with a line break; idempotent.
    void Finish();

private:
    void NoteRecord(const PackageFileProperty& record);
    void Show();

    bool wanted_;
    std::uint32_t startTick_;
    std::uint32_t lastShownTick_ = 0;
    std::uint64_t packageLength_;
    std::uint64_t payloadSize_;
    std::uint64_t copiedOfPackage_ = 0;
    std::uint64_t copiedOfPayload_ = 0;
    std::string payloadName_;
    int lastPercent_ = -1;
    bool shown_ = false;
};

// "Preparing <name>… N% (x MiB of y MiB)": control characters in the name
// (a hostile package's escape sequences) are shown as '?'.
std::string FormatPreparingLine(const std::string& payloadName, std::uint64_t done,
                                std::uint64_t total);
