// Payload staging: the installer carried in the launcher is copied out to
// the setup file path, clearing the way there first.
#pragma once

#include <cstdint>
#include <string>

#include "package/package_file.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/text_rules.h"

// `setupPath` may be replaced by a unique name when the fixed one stays
// blocked; the installer is then run from the replacement.
// Staging is refused, with "Open file [%s] failt [%s]" naming the folder and
// "StagePayload", when the setup file's folder or the local application-data
// folder is not one that only the user controls (platform::IsTrustedFolder).
// Temporary copies left behind by killed launchers are deleted first; the
// copy this run makes is held until it is removed. A failed extraction
// deletes what it wrote at the setup file path.
// With `hold`, the setup file is held against changes from the end of its
// extraction on (the caller releases it once the installer has started);
// a hold that cannot be taken fails the staging with
// "Open file [%s] failt [%s]" naming the setup file and "StagePayload".
// With `written`, what the extraction wrote is kept there for
// HeldFileIsTheOneWritten.
// With `ownImage`, the package is read through that open file (the running
// launcher's own, held since the start) and never opened by name.
bool StagePayload(ErrorText& errorText, std::string& setupPath,
                  std::string launcherPath, platform::FileHold* hold = nullptr,
                  WrittenPayload* written = nullptr, platform::File* ownImage = nullptr);

// The check StagePayload makes first: false, with the error text it would
// give ("Open file [%s] failt [%s]" naming the folder and "StagePayload"),
// when the setup file's folder or the local application-data folder is not
// one that only the user controls.
bool StagingFoldersAreTheUsers(ErrorText& errorText, const std::string& setupPath);

// Whether the held staged file is the file the extraction wrote: the same
// file (identity) with the same bytes (digest and length, read through the
// hold). False, with the last-error code set (FileChangedErrorCode for a file
// that differs), when it is not or cannot be read.
bool HeldFileIsTheOneWritten(platform::FileHold& hold, const WrittenPayload& written);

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
