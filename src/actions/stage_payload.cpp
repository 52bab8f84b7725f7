#include "actions/stage_payload.h"

#include <exception>
#include <vector>

#include "actions/staging_progress.h"
#include "platform/error_text.h"
#include "package/package_file.h"
#include "package/payload_digest.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folder_trust.h"
#include "platform/folders.h"
#include "platform/held_copy.h"
#include "platform/last_error.h"
#include "platform/path_rules.h"

namespace {

constexpr std::size_t kVerifyBlockSize = 1048576;

// Rooms of the path split, the terminating NUL included.
constexpr size_t kDriveRoom = 16;
constexpr size_t kDirectoryRoom = 64;
constexpr size_t kBaseNameRoom = 1024;
constexpr size_t kExtensionRoom = 64;

// The tick count as GetTickCount's value printed with "%d".
int SignedTicks(std::uint32_t tickCount) { return static_cast<std::int32_t>(tickCount); }

// Moves an earlier installer at `setupPath` aside and deletes it where it can.
// Every failure here is absorbed: a file that stays is dealt with by the
// unique name.
void SetAsideEarlierInstaller(const std::string& setupPath) {
    std::string setAside;
    bool moved = false;
    try {
        platform::LocalTimeFields fields{};
        int hour = -1, minute = -1, second = -1;
        if (platform::ToLocalTime(platform::CalendarTime(), fields)) {
            hour = fields.hour;
            minute = fields.minute;
            second = fields.second;
        }
        setAside = FormatSetAsideName(setupPath, hour, minute, second, platform::TickCount());
        moved = platform::MoveFilePath(setupPath, setAside);
    } catch (const std::exception&) {
        moved = false;
    }
    platform::DeleteFilePath(setupPath);
    // Only a file this step put there is deleted: a failed move leaves any
    // file that happened to carry the set-aside name alone.
    if (moved) platform::DeleteFilePath(setAside);
}

// The folder part of `path`, without its last separator; empty when there
// is none.
std::string FolderOf(const std::string& path) {
    const size_t separator = platform::FindLastSeparator(path, platform::NativeTextRules());
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

// The installer is written into the roaming folder and the package copied
// into the local one, and both are read back or started from there: nobody
// but the user may be able to replace files in them. False with the first
// folder that fails the rule.
bool StagingFoldersTrusted(const std::string& setupPath, const std::string& localFolder,
                           std::string& untrusted) {
    const std::string setupFolder = FolderOf(setupPath);
    if (!setupFolder.empty() && !platform::IsTrustedFolder(setupFolder, untrusted)) return false;
    return localFolder.empty() || platform::IsTrustedFolder(localFolder, untrusted);
}

// Copies the launcher to a fresh temporary name in `folder`, held by `hold`
// while this launcher lives; empty when no copy could be made.
std::string MakeTemporaryCopy(const std::string& launcherPath, const std::string& folder,
                              platform::FileHold& hold, StagingProgress& progress) {
    if (folder.empty()) return std::string();
    for (int attempt = 0; attempt < kTemporaryCopyAttempts; ++attempt) {
        const std::string name =
            FormatTemporaryCopyName(folder, platform::PathSeparator(), platform::TickCount());
        // A copy of that name that no launcher holds is gone already; one that
        // is held belongs to a live launcher.
        if (platform::PathExists(name)) continue;
        const auto report = [&](std::uint64_t copied) { progress.TemporaryCopyAdvanced(copied); };
        return platform::MakeHeldCopy(launcherPath, name, hold, report) ? name : std::string();
    }
    return std::string();
}

void RemoveTemporaryCopy(const std::string& name, platform::FileHold& hold) {
    hold.Release();
    platform::DeleteFilePath(name);
    if (platform::PathExists(name)) platform::DeleteAtNextRestart(name);
}

}  // namespace

std::string FormatSetAsideName(const std::string& setupPath, int hour, int minute, int second,
                               std::uint32_t tickCount) {
    return setupPath +
           FormatText("%02d%02d%02d%d", hour, minute, second, SignedTicks(tickCount));
}

std::string FormatUniqueSetupName(const std::string& setupPath, std::uint32_t tickCount,
                                  const platform::TextRules& rules) {
    const platform::PathParts parts = platform::SplitPath(setupPath, rules);
    if (parts.drive.size() >= kDriveRoom || parts.directory.size() >= kDirectoryRoom ||
        parts.baseName.size() >= kBaseNameRoom || parts.extension.size() >= kExtensionRoom) {
        return setupPath;
    }
    return parts.drive + parts.directory + parts.baseName +
           FormatText("%d", SignedTicks(tickCount)) + parts.extension;
}

std::string FormatTemporaryCopyName(const std::string& folder, const char* separator,
                                    std::uint32_t tickCount) {
    return folder + separator + FormatText("TarvexSetupTemp_%d.temp", SignedTicks(tickCount));
}

bool StagePayload(ErrorText& errorText, std::string& setupPath, std::string launcherPath,
                  platform::FileHold* hold, WrittenPayload* written) {
    std::string localFolder;
    if (!platform::GetSpecialFolderPath(platform::SpecialFolder::LocalAppData, localFolder)) {
        localFolder.clear();
    }
    std::string untrusted;
    if (!StagingFoldersTrusted(setupPath, localFolder, untrusted)) {
        FormatErrorText(errorText, "Open file [%s] failt [%s]", untrusted.c_str(), "StagePayload");
        return false;
    }
    // Copies left by launchers that were killed; those of live ones stay.
    if (!localFolder.empty()) {
        platform::DeleteUnheldFiles(localFolder, kTemporaryCopyPrefix, kTemporaryCopySuffix);
    }

    if (platform::PathExists(setupPath)) SetAsideEarlierInstaller(setupPath);
    if (platform::PathExists(setupPath)) {
        setupPath = FormatUniqueSetupName(setupPath, platform::TickCount(),
                                          platform::NativeTextRules());
    }

    StagingProgress progress(launcherPath);
    platform::FileHold copyHold;
    const std::string temporaryCopy =
        MakeTemporaryCopy(launcherPath, localFolder, copyHold, progress);
    ErrorText readerError;
    bool extracted = CPackageFile::UnPackageFile(
        readerError, setupPath, temporaryCopy.empty() ? launcherPath : temporaryCopy,
        [&](const PackageFileProperty& record, std::uint64_t copied) {
            progress.ExtractionAdvanced(record, copied);
        },
        written);
    // A partial or refused installer is never left to be started later.
    if (!extracted) platform::DeleteFilePath(setupPath);
    // The installer must be startable where the file system keeps a mode.
    if (extracted) platform::MakeExecutableByOwner(setupPath);
    // From here until its start, the file that was written is the file that
    // will run: nobody may write, rename or delete it meanwhile.
    if (extracted && hold != nullptr) {
        *hold = platform::HoldFileAgainstChanges(setupPath);
        if (!hold->IsHeld()) {
            FormatErrorText(readerError, "Open file [%s] failt [%s]", setupPath.c_str(),
                            "StagePayload");
            extracted = false;
        }
    }
    if (!temporaryCopy.empty()) RemoveTemporaryCopy(temporaryCopy, copyHold);

    progress.Finish();  // the line ends before the installer or the report appears
    errorText = readerError;
    return extracted;
}

bool HeldFileIsTheOneWritten(platform::FileHold& hold, const WrittenPayload& written) {
    platform::FileIdentity held;
    if (!hold.Identity(held)) return false;
    PayloadDigest digest;
    std::uint64_t length = 0;
    try {
        // A file of another length is refused before a byte of it is read: a
        // swapped-in file may be sparse and huge.
        if (held == written.identity && hold.Length() == written.size) {
            std::vector<char> buffer(kVerifyBlockSize);
            while (const std::size_t got = hold.Read(buffer.data(), buffer.size())) {
                digest.Update(buffer.data(), got);
                length += got;
            }
            if (length == written.size && digest.Text() == written.digest) return true;
        }
    } catch (const platform::FileError&) {
        return false;
    }
    platform::SetLastErrorCode(platform::FileChangedErrorCode());
    return false;
}
