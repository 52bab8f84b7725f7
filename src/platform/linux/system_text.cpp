#include "platform/system_text.h"

#include <unistd.h>

#include <cstring>

namespace platform {

std::string SystemErrorText(std::uint32_t code) {
    return std::strerror(static_cast<int>(code));
}

// There is no message box: the report goes to standard error, where a
// terminal or the calling program sees it.
void ShowReport(const std::string&, const std::string& text) {
    std::string line = text;
    if (line.empty() || line.back() != '\n') line += '\n';
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        written += static_cast<size_t>(n);
    }
}

}  // namespace platform
