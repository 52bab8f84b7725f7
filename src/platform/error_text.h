// The error text: how operations report a failure. It holds the message and
// the system error code of the call that failed, captured where it failed, or
// no code when no system call caused the failure (a damaged package, a digest
// that does not match). A message replaces the whole previous content; nothing
// is ever appended. The launcher turns it into its report once, at the top.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#if defined(__GNUC__)
#define TARVEX_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define TARVEX_PRINTF_FORMAT(fmt, args)
#endif

class ErrorText {
public:
    ErrorText() = default;
    // A message that no system call caused.
    ErrorText(std::string message) : message_(std::move(message)) {}  // NOLINT: a text reads as one
    ErrorText(const char* message) : message_(message) {}             // NOLINT
    ErrorText(std::string message, std::uint32_t systemCode)
        : message_(std::move(message)), systemCode_(systemCode) {}

    const std::string& Message() const { return message_; }
    const char* c_str() const { return message_.c_str(); }
    bool empty() const { return message_.empty(); }
    // The code of the failed system call; nullopt when no call caused it.
    std::optional<std::uint32_t> SystemCode() const { return systemCode_; }

    friend bool operator==(const ErrorText& text, std::string_view message) {
        return text.message_ == message;
    }

private:
    std::string message_;
    std::optional<std::uint32_t> systemCode_;
};

// Replaces `errorText` with the printf-style message and the system error
// code the platform recorded for the call that has just failed. Call it
// right after that call, before anything else can record another code.
void FormatErrorText(ErrorText& errorText, const char* format, ...)
    TARVEX_PRINTF_FORMAT(2, 3);

// Replaces `errorText` with the printf-style message and `systemCode`.
void FormatErrorTextWithCode(ErrorText& errorText, std::uint32_t systemCode,
                             const char* format, ...) TARVEX_PRINTF_FORMAT(3, 4);

// Replaces `errorText` with the printf-style message of a failure that no
// system call caused; the report shows the message line alone.
void FormatErrorTextWithoutCause(ErrorText& errorText, const char* format, ...)
    TARVEX_PRINTF_FORMAT(2, 3);

// The printf-style text as a new string.
std::string FormatText(const char* format, ...) TARVEX_PRINTF_FORMAT(1, 2);
