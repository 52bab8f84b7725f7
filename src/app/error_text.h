// The error text: the one string through which operations report failures.
// A message replaces the whole previous content; nothing is ever appended.
#pragma once

#include <string>

#if defined(__GNUC__)
#define TARVEX_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define TARVEX_PRINTF_FORMAT(fmt, args)
#endif

// Replaces `errorText` with the printf-style message.
void FormatErrorText(std::string& errorText, const char* format, ...)
    TARVEX_PRINTF_FORMAT(2, 3);

// The printf-style text as a new string.
std::string FormatText(const char* format, ...) TARVEX_PRINTF_FORMAT(1, 2);
