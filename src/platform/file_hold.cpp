// The OS-neutral parts of File and FileHold; each backend provides the
// system calls.
#include "platform/files.h"

#include <new>

#include "platform/file_error.h"
#include "platform/interruption.h"
#include "platform/last_error.h"

namespace platform {

void File::Close() noexcept { handle_.Reset(); }

bool File::IsOpen() const { return handle_.IsSet(); }

void FileHold::Release() noexcept { handle_.Reset(); }

// The code is read right after Open fails, before anything else can change it.
Result<File> OpenFile(const std::string& path, File::Mode mode) {
    File file;
    if (!file.Open(path, mode)) return Failure{FailureKind::Open, path, GetLastErrorCode()};
    return file;
}

Result<FileIdentity> File::IdentityOf() const {
    FileIdentity identity;
    // An identity query that fails is reported as a Write or Read failure of the file, depending
    // on how the file was opened.
    if (!Identity(identity)) return Failure{writing_ ? FailureKind::Write : FailureKind::Read, path_, GetLastErrorCode()};
    return identity;
}

Failure FailureOf(const FileError& error) {
    return Failure{error.Writing() ? FailureKind::Write : FailureKind::Read, error.Path(), error.SystemCode()};
}

// Rethrows the exception being handled in order to match its type; any other type passes on
// through this function.
Failure FailureOfCurrentException() {
    try {
        throw;
    } catch (const FileError& error) {
        return FailureOf(error);
    } catch (const std::bad_alloc&) {
        return Failure{FailureKind::OutOfMemory, std::string(), std::nullopt};
    }
}

// A stop becomes a write failure of the file, so Guard reports it as a Failure like any other.
void EndCopyIfStopRequested(const std::string& path) {
    if (StopRequested()) throw FileError("stop", StoppedErrorCode(), path, true);
}

}  // namespace platform
