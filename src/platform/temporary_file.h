// A temporary file that this process made and alone owns: created under a
// name that did not exist before (exclusively, never through a link), kept
// open for writing, and deleted when the object goes out of scope unless it
// was moved over its destination or kept.
#pragma once

#include <string>

#include "platform/files.h"

namespace platform {

class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile();
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Until it is moved, kept or discarded, the file is removed when the
    // process is interrupted (Linux: SIGINT, SIGTERM, SIGHUP).
    //
    // Creates the new file `stem` + unique part + `suffix` (stem: a folder,
    // its separator and the start of the name), owner-only on POSIX, and
    // keeps it open for reading and writing, held (File::Mode::CreateHeld).
    // The unique part holds the process id, a counter and random bits, so no
    // two processes and no two calls share a name; a name that exists all
    // the same is never touched, the next one is tried. The failure of the
    // last name tried when no file could be made; the object then owns
    // nothing.
    Status Create(const std::string& stem, const std::string& suffix);

    bool IsCreated() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    // The open file; closed by CloseFile, MoveOver, Keep and Discard.
    File& Stream() { return file_; }
    const File& Stream() const { return file_; }
    void CloseFile() noexcept { file_.Close(); }

    // Closes the file and puts it in the place of `destination` in one step
    // (rename; MoveFileExA with MOVEFILE_REPLACE_EXISTING): whoever opens
    // the destination sees either the old file or the whole new one. A link
    // at `destination` is itself replaced, its target is untouched. Done:
    // the object owns nothing. The failure: the destination is as it was and
    // the file still owned.
    Status MoveOver(const std::string& destination);

    // Closes the file and gives it up: it stays on disk under Path().
    std::string Keep() noexcept;

    // Closes and deletes the file now; nothing when none is owned.
    void Discard() noexcept;

private:
    void Forget() noexcept;

    File file_;
    std::string path_;
    int interruptToken_ = -1;
};

// Deletes the files that runs of this program left beside `stem` (the names
// Create gives: `stem`, the unique part, `suffix`) and that no live process
// holds: a killed pack's working copies and unfinished package. Files of
// other names, and held ones, stay; nothing is reported.
void DeleteLeftTemporaryFiles(const std::string& stem, const std::string& suffix);

// The same for every such file in `folder`, whatever its stem, whose suffix
// is empty or one extension (".exe", ".tmp"): the working copies and
// scratch files of every run that died there. Held ones stay.
void DeleteLeftTemporaryFilesIn(const std::string& folder);

// Copies the whole of the open `source` into a new TemporaryFile (see
// Create), which stays open and held, positioned at its start, so that the
// copy is read back through the handle that wrote it and never reopened by
// name. The failure otherwise; `copy` then owns nothing and no file is left.
Status CopyIntoTemporaryFile(File& source, const std::string& stem, const std::string& suffix,
                             TemporaryFile& copy, const CopyProgress& progress = {});

// The backend's part: this process's id, fresh random bits (never rand()),
// and the one-step replacement.
unsigned long CurrentProcessId();
unsigned long long RandomBits();
bool ReplaceFilePath(const std::string& from, const std::string& to);

}  // namespace platform
