/*
 * Sets a file to 0644 or 0755 less the umask, e.g. umask 027 gives 0750 for programs.
 */
#include "platform/file_mode.h"

#include <sys/stat.h>

#include "platform/linux/errno_record.h"

namespace platform {

bool SetUsualFileMode(const std::string& path, bool executable) {
    // Reading umask requires setting it; the old value goes straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::chmod(path.c_str(), (executable ? 0755 : 0644) & ~mask) != 0) {
        RecordErrno();
        return false;
    }
    return true;
}

}  // namespace platform
