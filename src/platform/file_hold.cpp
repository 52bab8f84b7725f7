// The OS-neutral part of FileHold: ownership moves with the object; each
// backend provides Release and HoldFileAgainstChanges.
#include "platform/files.h"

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

}  // namespace platform
