// A failure as a value: what kind of step failed, on which file, the system
// error code of the call that failed, taken right after that call, and a
// detail where the kind alone does not say enough. Results carry either
// their value or such a failure, so that a failure reaches the code that
// reports it with its cause, however far away that code is; every layer
// passes failures in this one shape, and only the code that reports one
// words it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace platform {

// What failed. The steps on files and folders, and the ways the contents
// of a package or a launcher can be wrong, listed once for every layer.
enum class FailureKind : std::uint8_t {
    Open,        // a file or folder could not be opened, created or checked
    Read,        // any failure of a file opened for reading
    Write,       // any failure of a file opened for writing
    Move,        // a file could not be moved or replaced
    FindFolder,  // a special folder could not be found
    SetMode,     // a file's permission bits could not be set
    Start,       // a program could not be started
    Changed,     // a file was changed by someone else after it was written
    OutOfMemory,
    // The contents; no system call failed.
    TooShort,           // shorter than a package record
    NoRecord,           // no package record
    MisplacedPayload,   // the payload does not end where its record starts
    DigestMismatch,     // the payload does not match its digest
    ChangedWhileRead,   // the file changed while it was read
    NotALauncher,       // the file cannot serve as the launcher (detail: why)
    BadInput,           // an input a package is made from is unfit (detail: why)
};

// The kind in a few words ("open", "no package record").
const char* KindText(FailureKind kind);

struct Failure {
    Failure() = default;
    Failure(FailureKind kind_, std::string path_, std::optional<std::uint32_t> systemCode_,
            std::string detail_ = std::string())
        : kind(kind_), path(std::move(path_)), systemCode(systemCode_), detail(std::move(detail_)) {}

    FailureKind kind = FailureKind::Open;
    // The file it failed on, as it was opened; empty when no file is meant.
    std::string path;
    // The code of the failed system call; none when no call failed (a damaged
    // package, a digest that does not match).
    std::optional<std::uint32_t> systemCode;
    // What the kind alone does not say (why a file cannot serve as the
    // launcher); usually empty.
    std::string detail;
};

// The kind's words, and the detail after ": " when there is one.
std::string FailureWords(const Failure& failure);

// Ends the process with a message on standard error: a result was read as
// the other thing than it holds (a value of a failure, or a failure of a
// value). A fault of the program, never of its input; checked in every
// build, so that it never reads memory that holds no value.
[[noreturn]] void AbortOnWrongResultAccess(const Failure* failure) noexcept;

// Either a T or the Failure that prevented it.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: a value reads as its result
    Result(Failure failure) : failure_(std::move(failure)) {}  // NOLINT

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    T& value() & { return Checked(); }
    const T& value() const& { return Checked(); }
    T&& value() && { return std::move(Checked()); }
    T& operator*() & { return Checked(); }
    const T& operator*() const& { return Checked(); }
    T* operator->() { return &Checked(); }
    const T* operator->() const { return &Checked(); }

    const Failure& failure() const {
        if (ok()) [[unlikely]] AbortOnWrongResultAccess(nullptr);
        return failure_;
    }

private:
    T& Checked() {
        if (!ok()) [[unlikely]] AbortOnWrongResultAccess(&failure_);
        return *value_;
    }
    const T& Checked() const {
        if (!ok()) [[unlikely]] AbortOnWrongResultAccess(&failure_);
        return *value_;
    }

    std::optional<T> value_;
    Failure failure_;
};

// The result of a step that gives nothing back but success.
struct Done {};
using Status = Result<Done>;

}  // namespace platform
