// What the file facility throws when a read, write, seek or size query fails
// on an open file. The platform's own: code above it never names it, and
// gets the failure through Guard (files.h) as a Failure.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "platform/result.h"

namespace platform {

// The system error code of the failing call, the path the file was opened
// with, and whether it was opened for writing (a failure of such a file is
// a Write failure, else a Read one). `what` is the operation's name, a
// literal that outlives the error (a std::runtime_error would pull the
// library's second string type into the Windows stub, about 25 KB).
class FileError : public std::exception {
public:
    FileError(const char* what, std::uint32_t systemCode, std::string path, bool writing)
        : what_(what), systemCode_(systemCode), path_(std::move(path)), writing_(writing) {}

    const char* what() const noexcept override { return what_; }
    std::uint32_t SystemCode() const { return systemCode_; }
    const std::string& Path() const { return path_; }
    bool Writing() const { return writing_; }

private:
    const char* what_;
    std::uint32_t systemCode_;
    std::string path_;
    bool writing_;
};

// The failure a FileError stands for: Read or Write, the path the file was
// opened with and the failing call's code.
Failure FailureOf(const FileError& error);

}  // namespace platform
