#include "actions/staging_progress.h"

#include <cstring>

#include "package/package_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/process_exit.h"

namespace {

constexpr std::uint32_t kQuietMs = 1000;       // an install this quick shows nothing
constexpr std::uint32_t kRedrawEveryMs = 200;  // a few times a second at most
constexpr std::uint64_t kMiB = 1048576;

}  // namespace

std::string FormatPreparingLine(const std::string& payloadName, std::uint64_t done,
                                std::uint64_t total) {
    std::string name = payloadName;
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '?';
    }
    const std::uint64_t percent = total == 0 ? 100 : (done >= total ? 100 : done * 100 / total);
    return FormatText("Preparing %s\xE2\x80\xA6 %llu%% (%llu MiB of %llu MiB)", name.c_str(),
                      static_cast<unsigned long long>(percent),
                      static_cast<unsigned long long>((done + kMiB / 2) / kMiB),
                      static_cast<unsigned long long>((total + kMiB / 2) / kMiB));
}

// Until the payload's size is known, the staging is reckoned as the copy of
// the package and the extraction of about as much again.
StagingProgress::StagingProgress(const std::string& launcherPath)
    : wanted_(platform::StandardErrorIsTerminal()), startTick_(platform::TickCount()),
      packageLength_(0), payloadSize_(0) {
    if (!wanted_) return;
    platform::FileSize(launcherPath, packageLength_);
    payloadSize_ = packageLength_;
    // The record lies at the end: found at once, and never an error here
    // (the extraction reports what is wrong with the package).
    ErrorText ignored;
    PackageFileProperty record;
    if (CPackageFile::GetFilePro(ignored, record, launcherPath)) NoteRecord(record);
}

void StagingProgress::NoteRecord(const PackageFileProperty& record) {
    payloadSize_ = record.ullFileSize;
    payloadName_.assign(record.szFileName, strnlen(record.szFileName, sizeof record.szFileName));
}

StagingProgress::~StagingProgress() { Finish(); }

void StagingProgress::TemporaryCopyAdvanced(std::uint64_t copied) {
    copiedOfPackage_ = copied < packageLength_ ? copied : packageLength_;
    Show();
}

void StagingProgress::ExtractionAdvanced(const PackageFileProperty& record, std::uint64_t copied) {
    copiedOfPackage_ = packageLength_;
    copiedOfPayload_ = copied;
    if (copied == 0) NoteRecord(record);
    Show();
}

void StagingProgress::Show() {
    if (!wanted_) return;
    const std::uint32_t now = platform::TickCount();
    if (now - startTick_ < kQuietMs) return;
    const std::uint64_t total = packageLength_ + payloadSize_;
    const std::uint64_t done = copiedOfPackage_ + copiedOfPayload_;
    const int percent = static_cast<int>(total == 0 ? 100 : done * 100 / total);
    if (shown_ && percent == lastPercent_ && now - lastShownTick_ < kRedrawEveryMs) return;
    lastPercent_ = percent;
    lastShownTick_ = now;
    shown_ = true;
    const std::string name = payloadName_.empty() ? std::string("setup") : payloadName_;
    // "\x1b[K" clears what a longer earlier line left to the right.
    std::string line = FormatPreparingLine(name, done, total);
    line.insert(0, 1, '\r');
    line.append("\x1b[K");
    platform::WriteStandardError(line.c_str());
}

void StagingProgress::Finish() {
    if (shown_) platform::WriteStandardError("\n");
    shown_ = false;
    wanted_ = false;
}
