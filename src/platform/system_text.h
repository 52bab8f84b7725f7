// The operating system's own description of an error code, and the report box.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The system's text for `code`, exactly as the system returns it (on Windows
// FormatMessageA with FROM_SYSTEM | ALLOCATE_BUFFER | IGNORE_INSERTS, language
// 0x400, line break included). Never fails; an unknown code yields whatever the
// lookup leaves, possibly empty.
std::string SystemErrorText(std::uint32_t code);

// Shows the failure report to the user and returns once it has been
// acknowledged. Windows: a modal OK box with the exclamation icon titled
// `title` (and the text on standard error when the process has one).
// POSIX: the text on standard error.
void ShowReport(const std::string& title, const std::string& text);

}  // namespace platform
