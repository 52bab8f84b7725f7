#include "tools/tarvex/input_files.h"

#include "package/input_problem.h"
#include "platform/file_identity.h"
#include "tools/tarvex/tool_output.h"

namespace tarvex {

platform::Result<platform::File> OpenInputFile(const std::string& path, const std::string& what) {
    const platform::Result<platform::FileKind> kind = platform::ExamineFile(path);
    if (kind && *kind == platform::FileKind::Special) {
        return package::InputProblem("is not a plain file (a FIFO, a device or a socket), so no " + what +
                                     "; it was not opened");
    }
    if (kind && *kind == platform::FileKind::Folder) return package::InputProblem("is a folder, not a " + what);
    platform::Result<platform::File> opened = platform::OpenFile(path, platform::File::Mode::ReadShared);
    if (!opened) return package::InputProblem("cannot open the file: " + CauseOf(opened.failure()));
    // The name may have been given to another file (a FIFO among them)
    // between the look and the open: the open file must be the one looked at.
    platform::FileIdentity held;
    platform::FileIdentity named;
    if (!opened->Identity(held) || !platform::GetFileIdentity(path, named) || held != named) {
        return package::InputProblem("was replaced while it was opened; it was not read");
    }
    return opened;
}

}  // namespace tarvex
