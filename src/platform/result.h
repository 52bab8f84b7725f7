// A failure as a value: what was being done, to which file, and the system
// error code of the call that failed, taken right after that call. Results
// carry either their value or such a failure, so that a failure reaches the
// code that reports it with its cause, however far away that code is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace platform {

struct Failure {
    // The step that failed, in a few words ("open", "read", "no record").
    std::string operation;
    // The file it failed on, as it was opened; empty when no file is meant.
    std::string path;
    // The code of the failed system call; none when no call failed (a damaged
    // package, a digest that does not match).
    std::optional<std::uint32_t> systemCode;
};

// Either a T or the Failure that prevented it.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: a value reads as its result
    Result(Failure failure) : failure_(std::move(failure)) {}  // NOLINT

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

    const Failure& failure() const { return failure_; }

private:
    std::optional<T> value_;
    Failure failure_;
};

// The result of a step that gives nothing back but success.
struct Done {};
using Status = Result<Done>;

}  // namespace platform
