// Payload staging: the installer carried in the launcher is copied out to
// the setup file path, clearing the way there first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "package/package_file.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/result.h"
#include "platform/text_rules.h"

namespace actions {

// The installer staging wrote, held from the end of its extraction until
// its start: where it is, the hold that keeps anyone from writing, renaming
// or deleting it meanwhile, and what was written (identity, digest, size),
// so that the start can check that the file it starts is that one.
struct StagedInstaller {
    std::string path;  // the setup file path, or the unique name that took its place
    platform::FileHold hold;
    WrittenPayload written;
};

// Copies the payload of the package `ownImage` (the running launcher's own
// file, held since the start and never opened by name; `launcherPath` is its
// name in reports) to `setupPath`, clearing the way there first. When the
// fixed name stays blocked, a unique name takes its place.
// Staging is refused, with "Open file [%s] failt [%s]" naming the folder and
// "StagePayload", when the setup file's folder or the local application-data
// folder is not one that only the user controls (platform::IsTrustedFolder).
// Temporary copies left behind by killed launchers are deleted first; the
// copy this run makes is held until it is removed. A failed extraction
// deletes what it wrote; a hold that cannot be taken fails the staging with
// "Open file [%s] failt [%s]" naming the setup file and "StagePayload".
// The staged installer, or nothing with the reason in `errorText`.
std::optional<StagedInstaller> StagePayload(ErrorText& errorText, const std::string& setupPath,
                                            const std::string& launcherPath, platform::File& ownImage);

// The check StagePayload makes first: false, with the error text it would
// give ("Open file [%s] failt [%s]" naming the folder and "StagePayload"),
// when the setup file's folder or the local application-data folder is not
// one that only the user controls.
bool StagingFoldersAreTheUsers(ErrorText& errorText, const std::string& setupPath);

// Whether the staged installer is still the file the extraction wrote: the
// held file is the same file (identity) with the same bytes (digest and
// length, read through the hold), and its path leads to it. The failure
// (platform::FileChangedErrorCode for a file that differs) when it is not
// or cannot be read.
platform::Status StagedInstallerIsTheOneWritten(StagedInstaller& installer);

// How many names the temporary launcher copy gets tried under.
inline constexpr int kTemporaryCopyAttempts = 100;

// The temporary launcher copies' names start and end with these.
inline constexpr char kTemporaryCopyPrefix[] = "TarvexSetupTemp_";
inline constexpr char kTemporaryCopySuffix[] = ".temp";

// The name an earlier installer is moved aside to: the setup file path, then
// hour, minute and second (at least two digits each, -1 when the local time
// could not be had) and the tick count as a signed 32-bit number.
std::string FormatSetAsideName(const std::string& setupPath, int hour, int minute, int second,
                               std::uint32_t tickCount);

// The unique setup file name: drive, directory and base name of `setupPath`,
// the tick count as a signed 32-bit number, then the extension, whatever
// their lengths.
std::string FormatUniqueSetupName(const std::string& setupPath, std::uint32_t tickCount,
                                  const platform::TextRules& rules);

// "<folder><sep>TarvexSetupTemp_<tick>.temp", the tick as a signed number.
std::string FormatTemporaryCopyName(const std::string& folder, const char* separator,
                                    std::uint32_t tickCount);

}  // namespace actions
