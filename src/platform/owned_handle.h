// An open system handle (a POSIX descriptor, a Windows HANDLE, kept as a
// number; -1 for none) with one owner: moving the owner hands the handle on,
// and the owner closes it when it is reset or goes. File and FileHold keep
// theirs in one, so their moves and destruction need no code of their own.
#pragma once

#include <cstdint>
#include <utility>

namespace platform {

// The backend's close of a handle other than -1.
void CloseSystemHandle(std::intptr_t handle) noexcept;

class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(std::intptr_t value) : value_(value) {}
    OwnedHandle(OwnedHandle&& other) noexcept : value_(std::exchange(other.value_, -1)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.value_, -1));
        return *this;
    }
    ~OwnedHandle() { Reset(); }

    std::intptr_t Get() const { return value_; }
    bool IsSet() const { return value_ != -1; }

    // Closes the handle owned so far (if any) and owns `value` instead.
    void Reset(std::intptr_t value = -1) noexcept {
        if (value_ != -1) CloseSystemHandle(value_);
        value_ = value;
    }

private:
    std::intptr_t value_ = -1;
};

}  // namespace platform
