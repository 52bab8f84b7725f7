// The result forms of calls that say only true or false: the code is taken
// here, right after the call, so that no caller above the platform reads the
// thread's last error.
#include "platform/file_identity.h"
#include "platform/file_mode.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "platform/process.h"

namespace platform {

Result<FileKind> ExamineFile(const std::string& path) {
    const FileKind kind = KindOfFile(path);
    if (kind == FileKind::Unreadable) return Failure{FailureKind::Open, path, GetLastErrorCode()};
    return kind;
}

Status MoveFileTo(const std::string& from, const std::string& to) {
    if (!MoveFilePath(from, to)) return Failure{FailureKind::Move, from, GetLastErrorCode()};
    return Done{};
}

Result<std::string> SpecialFolderPath(SpecialFolder folder) {
    std::string path;
    if (!GetSpecialFolderPath(folder, path)) return Failure{FailureKind::FindFolder, std::string(), GetLastErrorCode()};
    return path;
}

Status GiveUsualFileMode(const std::string& path, bool executable) {
    if (!SetUsualFileMode(path, executable)) return Failure{FailureKind::SetMode, path, GetLastErrorCode()};
    return Done{};
}

Status StartProgramAndWait(const std::string& commandLine, const std::function<void()>& started,
                           const std::string& programPath, std::uint32_t& exitCode) {
    if (!StartProcessAndWait(commandLine, started, programPath, &exitCode)) {
        return Failure{FailureKind::Start, programPath, GetLastErrorCode()};
    }
    return Done{};
}

}  // namespace platform
