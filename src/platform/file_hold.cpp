// The OS-neutral parts of File and FileHold: ownership moves with the
// object; each backend provides the system calls.
#include "platform/files.h"

#include <utility>

#include "platform/last_error.h"

namespace platform {

FileHold::~FileHold() { Release(); }

FileHold::FileHold(FileHold&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FileHold& FileHold::operator=(FileHold&& other) noexcept {
    if (this != &other) {
        Release();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)),
      writing_(other.writing_) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
        writing_ = other.writing_;
    }
    return *this;
}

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
