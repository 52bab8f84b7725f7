#include "tools/tarvex/input_files.h"

#include "platform/file_identity.h"
#include "tools/tarvex/tool_output.h"

namespace tarvex {

bool OpenInputFile(const std::string& path, const std::string& what, platform::File& file, std::string& problem) {
    const platform::Result<platform::FileKind> kind = platform::ExamineFile(path);
    if (kind && *kind == platform::FileKind::Special) {
        problem = "is not a plain file (a FIFO, a device or a socket), so no " + what + "; it was not opened";
        return false;
    }
    if (kind && *kind == platform::FileKind::Folder) {
        problem = "is a folder, not a " + what;
        return false;
    }
    platform::Result<platform::File> opened = platform::OpenFile(path, platform::File::Mode::ReadShared);
    if (!opened) {
        problem = "cannot open the file: " + CauseOf(opened.failure());
        return false;
    }
    // The name may have been given to another file (a FIFO among them)
    // between the look and the open: the open file must be the one looked at.
    platform::FileIdentity held;
    platform::FileIdentity named;
    if (!opened->Identity(held) || !platform::GetFileIdentity(path, named) || held != named) {
        problem = "was replaced while it was opened; it was not read";
        return false;
    }
    file = std::move(*opened);
    return true;
}

}  // namespace tarvex
