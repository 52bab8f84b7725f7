// The launcher's own file, held: the file the running program was started
// from, open for reading so that nobody can change it while it is held.
#pragma once

#include <string>

#include "platform/files.h"
#include "platform/result.h"

namespace platform {

// Opens the running program's own file and proves it is the one running.
// Linux: /proc/self/exe, which leads to the image itself even after its name
// was taken by another file (`launcherPath` only where /proc is missing).
// Windows: `launcherPath` opened sharing reading only (a rename, a
// replacement or a write fails while it is held), its headers compared with
// the image in memory as a cheap first test, then a view of the opened file
// compared with the image's by the system (NtAreMappedFilesTheSame): a copy
// put in the image's place, however alike, is another file. The failure
// names `launcherPath`.
Result<File> OpenOwnImage(const std::string& launcherPath);

// What the system answered when asked whether an opened file is the one
// the running image was mapped from.
enum class MappedFileAnswer { Same, Different, Unknown };

// The decision OpenOwnImage takes: the opened file is the running image only
// when its headers match and the system says it maps the same file; a
// question the system could not answer refuses, as a different file does.
bool OwnImageAccepted(bool headersMatch, MappedFileAnswer answer);

// The backend's question. Windows: whether the system says a view of the
// open `file` maps the same file as the running image. POSIX: Unknown, since
// the running image is read through /proc/self/exe there.
MappedFileAnswer AskWhetherFileIsRunningImage(File& file);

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
