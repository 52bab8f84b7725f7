// The launcher's own file, held: the file the running program was started
// from, open for reading so that nobody can change it while it is held.
#pragma once

#include <string>

#include "platform/files.h"
#include "platform/result.h"

namespace platform {

// Opens the running program's own file and proves it is the one running.
// POSIX: /proc/self/exe, which leads to the image itself even after its name
// was taken by another file (`launcherPath` only where /proc is missing).
// Windows: `launcherPath` opened sharing reading only (a rename, a
// replacement or a write fails while it is held), and its headers compared
// with the image in memory: a file put in the image's place before the open
// differs there once either is signed. The failure names `launcherPath`.
Result<File> OpenOwnImage(const std::string& launcherPath);

// Turns the file that was just written into a hold on that same file,
// without opening it again by name (Windows: ReOpenFile; POSIX: its
// /proc/self/fd entry), and closes the writer. The failure (naming the
// written file) when that cannot be done; the writer is closed either way.
Result<FileHold> HoldWrittenFile(File& written);

// The backend's part of HoldWrittenFile: puts the hold in `hold` and closes
// the writer (also on failure); false with the cause as the last-error code.
bool TakeHoldFromWriter(File& written, FileHold& hold);

// Whether `path` names the held file right now.
bool PathLeadsToHeldFile(const std::string& path, const FileHold& hold);

}  // namespace platform
