// The OS-neutral parts of File and FileHold; each backend provides the
// system calls.
#include "platform/files.h"

#include "platform/last_error.h"

namespace platform {

void File::Close() noexcept { handle_.Reset(); }

bool File::IsOpen() const { return handle_.IsSet(); }

void FileHold::Release() noexcept { handle_.Reset(); }

Result<File> OpenFile(const std::string& path, File::Mode mode) {
    File file;
    if (!file.Open(path, mode)) return Failure{kOpenStep, path, GetLastErrorCode()};
    return file;
}

Result<FileIdentity> File::IdentityOf() const {
    FileIdentity identity;
    if (!Identity(identity)) return Failure{writing_ ? kWriteStep : kReadStep, path_, GetLastErrorCode()};
    return identity;
}

Failure FailureOf(const FileError& error) {
    return Failure{error.Writing() ? kWriteStep : kReadStep, error.Path(), error.SystemCode()};
}

}  // namespace platform
