// The OS-neutral side of held copies: the order of a copy's steps and which
// names a clean-up takes; the backend does each step on the file itself.
#include "platform/held_copy.h"

#include <utility>

#include "platform/last_error.h"

namespace platform {

bool MakeHeldCopy(const std::string& source, const std::string& path, FileHold& hold,
                  const CopyProgress& progress) {
    hold.Release();
    OwnedHandle pin;
    if (!PinNewFile(path, pin)) return false;
    if (!CopyIntoPinned(source, path, pin, progress)) {
        const std::uint32_t error = GetLastErrorCode();
        DeletePinned(path, pin);
        SetLastErrorCode(error);
        return false;
    }
    hold.handle_ = std::move(pin);
    return true;
}

void DeleteUnheldFiles(const std::string& folder, const std::string& prefix,
                       const std::string& suffix) {
    DeleteUnheldFilesNamed(folder, [&](const std::string& name) {
        return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
    });
}

}  // namespace platform
