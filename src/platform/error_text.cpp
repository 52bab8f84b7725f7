/*
 * Formats printf-style text into a string or into an ErrorText. FormatErrorText reads the
 * platform's last-error code before formatting, so the code still belongs to the failed call.
 */
#include "platform/error_text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/last_error.h"

namespace {

std::string FormatTextV(const char* format, va_list args) {
    va_list sizing;
    va_copy(sizing, args);
    // The size is measured on a copy of args, because the first vsnprintf consumes the list that
    // the second one needs.
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    // A format error and an empty result both give an empty string.
    if (length <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace

void FormatErrorText(ErrorText& errorText, const char* format, ...) {
    // Taken first: formatting may itself touch the recorded code.
    const std::uint32_t code = platform::GetLastErrorCode();
    va_list args;
    va_start(args, format);
    errorText = ErrorText(FormatTextV(format, args), code);
    va_end(args);
}

// The caller supplies the code here, so no last-error code is read.
void FormatErrorTextWithCode(ErrorText& errorText, std::uint32_t systemCode,
                             const char* format, ...) {
    va_list args;
    va_start(args, format);
    errorText = ErrorText(FormatTextV(format, args), systemCode);
    va_end(args);
}

void FormatErrorTextWithoutCause(ErrorText& errorText, const char* format, ...) {
    va_list args;
    va_start(args, format);
    errorText = ErrorText(FormatTextV(format, args));
    va_end(args);
}

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    return text;
}
