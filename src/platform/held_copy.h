// The install road's temporary copy of the package: made under a fresh name,
// held while the launcher that made it lives, and cleaned up by a later run
// when a killed launcher left it behind.
#pragma once

#include <functional>
#include <string>

#include "platform/files.h"

namespace platform {

// Creates `path` as a copy of `source` and holds it in `hold` until the hold
// is released or the process ends (also when it is killed). `path` must not
// exist: a file or a link there fails the call (a link is never followed).
// Readers of the copy are not hindered; DeleteUnheldFiles in another process
// leaves a held copy alone.
// POSIX: a shared lock on a descriptor kept open (where the file system has
// no locks the copy is made unheld). Windows: a handle without data access
// that shares reading and writing but refuses deleting and renaming.
// False when the copy could not be made: the last-error code holds the cause
// and nothing is left at `path`. `progress` is told the bytes copied so far.
bool MakeHeldCopy(const std::string& source, const std::string& path, FileHold& hold,
                  const CopyProgress& progress = {});

// Deletes the regular files in `folder` whose names start with `prefix` and
// end with `suffix` and that no live process holds (see MakeHeldCopy). A
// file that is held, cannot be tested or cannot be deleted stays; nothing is
// reported. POSIX: on a file system without locks nothing is deleted, since a
// held copy cannot be told from a left-over one there.
void DeleteUnheldFiles(const std::string& folder, const std::string& prefix,
                       const std::string& suffix);

// DeleteUnheldFiles for the regular files in `folder` whose names `wanted`
// accepts.
void DeleteUnheldFilesNamed(const std::string& folder,
                            const std::function<bool(const std::string& name)>& wanted);

// Whether a live process holds the file at `path` (a launcher's hold on the
// installer it staged and is about to start, or runs). POSIX: a lock of any
// kind on it; Windows: false, since a held file cannot be renamed or deleted
// there anyway.
bool HeldByLiveProcess(const std::string& path);

// The backend's part of MakeHeldCopy, each step leaving its cause as the
// last-error code: PinNewFile creates `path` (never through a link) and keeps
// it in place in `pin`; CopyIntoPinned copies `source` into it; DeletePinned
// removes the file the pin keeps and lets the pin go.
bool PinNewFile(const std::string& path, OwnedHandle& pin);
bool CopyIntoPinned(const std::string& source, const std::string& path, const OwnedHandle& pin,
                    const CopyProgress& progress);
void DeletePinned(const std::string& path, OwnedHandle& pin);

}  // namespace platform
