#include "actions/stage_payload.h"

#include <vector>

#include "actions/staging_progress.h"
#include "package/copy_and_extract.h"
#include "package/package_engine.h"
#include "package/package_file.h"
#include "package/package_messages.h"
#include "package/payload_digest.h"
#include "platform/error_text.h"
#include "platform/own_image.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folder_trust.h"
#include "platform/folders.h"
#include "platform/held_copy.h"
#include "platform/interruption.h"
#include "platform/last_error.h"
#include "platform/path_rules.h"

namespace actions {

namespace {

// The tick count as GetTickCount's value printed with "%d".
int SignedTicks(std::uint32_t tickCount) { return static_cast<std::int32_t>(tickCount); }

// Moves an earlier installer at `setupPath` aside and deletes it where it can.
// Every failure here is absorbed: a file that stays is dealt with by the
// unique name.
void SetAsideEarlierInstaller(const std::string& setupPath) {
    std::string setAside;
    const platform::Result<bool> moved = platform::Guard([&] {
        platform::LocalTimeFields fields{};
        int hour = -1, minute = -1, second = -1;
        if (platform::ToLocalTime(platform::CalendarTime(), fields)) {
            hour = fields.hour;
            minute = fields.minute;
            second = fields.second;
        }
        setAside = FormatSetAsideName(setupPath, hour, minute, second, platform::TickCount());
        return platform::MoveFilePath(setupPath, setAside);
    });
    platform::DeleteFilePath(setupPath);
    // Only a file this step put there is deleted: a failed move leaves any
    // file that happened to carry the set-aside name alone.
    if (moved && *moved) platform::DeleteFilePath(setAside);
}

// The folder part of `path`, without its last separator; empty when there
// is none.
std::string FolderOf(const std::string& path) {
    const size_t separator = platform::FindLastSeparator(path, platform::NativeTextRules());
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

// The installer is written into the roaming folder and the package copied
// into the local one, and both are read back or started from there: nobody
// but the user may be able to replace files in them. The failure names the
// first folder that breaks the rule.
platform::Status StagingFoldersTrusted(const std::string& setupPath, const std::string& localFolder) {
    const std::string setupFolder = FolderOf(setupPath);
    if (!setupFolder.empty()) {
        if (const platform::Status trusted = platform::CheckTrustedFolder(setupFolder); !trusted) return trusted;
    }
    return localFolder.empty() ? platform::Status(platform::Done{}) : platform::CheckTrustedFolder(localFolder);
}

// The local application-data folder; empty when there is none.
std::string LocalFolder() {
    std::string localFolder;
    if (!platform::GetSpecialFolderPath(platform::SpecialFolder::LocalAppData, localFolder)) {
        localFolder.clear();
    }
    return localFolder;
}

// A stop the user asked for ends a copy at its next block, as a failed copy
// would end: its own clean-up removes what it wrote.
void StopIfRequested(const std::string& path) { platform::EndCopyIfStopRequested(path); }

// A fresh temporary copy of the package, written through one handle that
// keeps every other writer out until it is closed (never read: the
// installer comes from the same pass over the held package).
struct TemporaryCopy {
    platform::File file;
    std::string path;
    bool Made() const { return !path.empty(); }
};

void RemoveTemporaryCopy(TemporaryCopy& copy) {
    if (!copy.Made()) return;
    copy.file.Close();
    platform::DeleteFilePath(copy.path);
    if (platform::PathExists(copy.path)) platform::DeleteAtNextRestart(copy.path);
    copy.path.clear();
}

// Creates the temporary copy's file in `folder`, written by the extraction's
// one pass over the package; nothing (the pass then reads the payload
// alone) when no copy could be made.
void CreateTemporaryCopy(const std::string& folder, TemporaryCopy& copy) {
    if (folder.empty()) return;
    for (int attempt = 0; attempt < kTemporaryCopyAttempts; ++attempt) {
        const std::string name =
            FormatTemporaryCopyName(folder, platform::PathSeparator(), platform::TickCount());
        // A copy of that name that no launcher holds is gone already; one that
        // is held belongs to a live launcher.
        if (platform::PathExists(name)) continue;
        if (copy.file.Open(name, platform::File::Mode::CreateHeld)) copy.path = name;
        return;
    }
}

constexpr char kStagePayload[] = "StagePayload";
constexpr char kNoProgramsFrom[] = "cannot run programs from %s: its file system is mounted noexec";

// The setup file, created new and held by this launcher alone while it is
// written: never a file or a link that was there. Another name is tried
// (the unique one) when the fixed one is taken meanwhile.
platform::Result<platform::File> CreateSetupFile(std::string& setupPath) {
    platform::Result<platform::File> created = platform::OpenFile(setupPath, platform::File::Mode::CreateHeld);
    for (int attempt = 0; !created && platform::PathExists(setupPath) && attempt < kTemporaryCopyAttempts;
         ++attempt) {
        const std::string unique =
            FormatUniqueSetupName(setupPath, platform::TickCount(), platform::NativeTextRules());
        if (unique == setupPath) break;
        if (platform::PathExists(unique)) continue;
        setupPath = unique;
        created = platform::OpenFile(setupPath, platform::File::Mode::CreateHeld);
    }
    return created;
}

// Finds the record in the open package and, in one pass over it, copies
// the package into `copy` (when there is one) and the payload into a new
// setup file, which stays held from then on, taken over from the handle
// that wrote it.
std::optional<StagedInstaller> Extract(ErrorText& errorText, platform::File& package, TemporaryCopy& copy,
                                       const std::string& launcherPath, std::string setupPath,
                                       StagingProgress& progress) {
    // The setup file is made only once the package's record is found.
    platform::File output;
    const auto makeOutput = [&]() -> platform::Result<platform::File*> {
        platform::Result<platform::File> created = CreateSetupFile(setupPath);
        if (!created) return created.failure();
        output = std::move(*created);
        return &output;
    };
    StagedInstaller staged;
    const auto report = [&](const PackageFileProperty& record, std::uint64_t done, std::uint64_t total) {
        progress.Advanced(record, done, total);
        StopIfRequested(setupPath);
    };
    bool extracted = CPackageFile::UnPackageFile(errorText, makeOutput, package, launcherPath,
                                                 copy.Made() ? &copy.file : nullptr, report, &staged.written);
    if (extracted && platform::StopRequested()) {
        // Asked after the last block: the installer is not left to be started.
        FormatErrorTextWithCode(errorText, platform::StoppedErrorCode(), package::kOpenFileFailed,
                                setupPath.c_str(), kStagePayload);
        extracted = false;
    }
    if (!extracted) {
        // A partial or refused installer is never left to be started later.
        if (output.IsOpen()) {
            output.Close();
            platform::DeleteFilePath(setupPath);
        }
        return std::nullopt;
    }
    // The installer must be startable where the file system keeps a mode.
    output.MakeExecutableByOwner();
    // From here until its start, the file that was written is the file that
    // will run: nobody may write, rename or delete it meanwhile.
    platform::Result<platform::FileHold> held = platform::HoldWrittenFile(output);
    if (!held) {
        // Whatever keeps it from being held may be using it: it stays.
        errorText = package::DescribeFailure(held.failure(), kStagePayload);
        return std::nullopt;
    }
    staged.hold = std::move(*held);
    staged.path = setupPath;
    return staged;
}

}  // namespace

std::string FormatSetAsideName(const std::string& setupPath, int hour, int minute, int second,
                               std::uint32_t tickCount) {
    return setupPath +
           FormatText("%02d%02d%02d%d", hour, minute, second, SignedTicks(tickCount));
}

std::string FormatUniqueSetupName(const std::string& setupPath, std::uint32_t tickCount,
                                  const platform::TextRules& rules) {
    // Parts of any length are kept whole: a roaming folder deeper than a
    // fixed split buffer still gets its unique name, and the run is not
    // refused because another launcher holds the fixed one.
    const platform::PathParts parts = platform::SplitPath(setupPath, rules);
    return parts.drive + parts.directory + parts.baseName +
           FormatText("%d", SignedTicks(tickCount)) + parts.extension;
}

std::string FormatTemporaryCopyName(const std::string& folder, const char* separator,
                                    std::uint32_t tickCount) {
    return folder + separator + FormatText("TarvexSetupTemp_%d.temp", SignedTicks(tickCount));
}

bool StagingFoldersAreTheUsers(ErrorText& errorText, const std::string& setupPath) {
    if (const platform::Status trusted = StagingFoldersTrusted(setupPath, LocalFolder()); !trusted) {
        errorText = package::DescribeFailure(trusted.failure(), kStagePayload);
        return false;
    }
    return true;
}

std::optional<StagedInstaller> StagePayload(ErrorText& errorText, const std::string& fixedSetupPath,
                                            const std::string& launcherPath, platform::File& ownImage) {
    std::string setupPath = fixedSetupPath;
    if (!StagingFoldersAreTheUsers(errorText, setupPath)) return std::nullopt;
    // Said before anything is copied: the system's own word for it would be
    // a bare "Permission denied" at the start, after the whole staging.
    if (const std::string setupFolder = FolderOf(setupPath);
        !setupFolder.empty() && !platform::ProgramsMayRunFrom(setupFolder)) {
        FormatErrorTextWithoutCause(errorText, kNoProgramsFrom, setupFolder.c_str());
        return std::nullopt;
    }
    const std::string localFolder = LocalFolder();
    // Copies left by launchers that were killed; those of live ones stay.
    if (!localFolder.empty()) {
        platform::DeleteUnheldFiles(localFolder, kTemporaryCopyPrefix, kTemporaryCopySuffix);
    }

    // An installer that another live launcher holds (it is about to start
    // it, or waits for it) is never moved: this run takes a fresh name.
    if (platform::PathExists(setupPath) && !platform::HeldByLiveProcess(setupPath)) {
        SetAsideEarlierInstaller(setupPath);
    }
    if (platform::PathExists(setupPath)) {
        setupPath = FormatUniqueSetupName(setupPath, platform::TickCount(),
                                          platform::NativeTextRules());
    }

    StagingProgress progress(launcherPath);
    TemporaryCopy copy;
    CreateTemporaryCopy(localFolder, copy);
    if (platform::StopRequested()) {
        FormatErrorTextWithCode(errorText, platform::StoppedErrorCode(), package::kOpenFileFailed,
                                launcherPath.c_str(), kStagePayload);
        RemoveTemporaryCopy(copy);
        progress.Finish();
        return std::nullopt;
    }

    errorText = ErrorText();
    std::optional<StagedInstaller> staged = Extract(errorText, ownImage, copy, launcherPath, setupPath, progress);
    RemoveTemporaryCopy(copy);
    progress.Finish();  // the line ends before the installer or the report appears
    return staged;
}

namespace {

// Whether the held file is the same file with the same bytes as the one
// written.
bool HeldFileIsTheOneWritten(platform::FileHold& hold, const WrittenPayload& written) {
    platform::FileIdentity held;
    if (!hold.Identity(held) || held != written.identity) return false;
    // A file of another length is refused before a byte of it is read: a
    // swapped-in file may be sparse and huge.
    const platform::Result<bool> same = platform::Guard([&] {
        if (hold.Length() != written.size) return false;
        package::PayloadDigest digest;
        std::uint64_t length = 0;
        std::vector<char> buffer(platform::kDigestBlockSize);
        while (const std::size_t got = hold.Read(buffer.data(), buffer.size())) {
            digest.Update(buffer.data(), got);
            length += got;
        }
        return length == written.size && digest.Text() == written.digest;
    });
    return same && *same;
}

}  // namespace

platform::Status StagedInstallerIsTheOneWritten(StagedInstaller& installer) {
    if (HeldFileIsTheOneWritten(installer.hold, installer.written) &&
        platform::PathLeadsToHeldFile(installer.path, installer.hold)) {
        return platform::Done{};
    }
    return platform::Failure{platform::FailureKind::Changed, installer.path, platform::FileChangedErrorCode()};
}

}  // namespace actions
