#include "actions/pack_action.h"

#include "package/package_file.h"
#include "package/package_messages.h"
#include "platform/path_rules.h"

namespace actions {

namespace {

constexpr char kWriteFileData[] = "CPackageFile::WriteFileData";

}  // namespace

std::string FileNameOf(const std::string& path, const platform::TextRules& rules) {
    const size_t separator = platform::FindLastSeparator(path, rules);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool PackPayload(ErrorText& errorText, std::string sourcePath, std::string targetPath,
                 std::string launcherPath, PackageOptions options) {
    // Nothing is copied, and so nothing touched, for a pack that would
    // overwrite the launcher or write into something other than a file.
    ErrorText writerError;
    if (!CPackageFile::CheckPackagePaths(writerError, targetPath, launcherPath, sourcePath)) {
        errorText = writerError;
        return false;
    }
    // Both inputs are opened once, shared with readers only, and every byte
    // of the package comes through these handles or copies made from them.
    platform::File launcher;
    platform::File source;
    if (!package::OpenOrDescribe(launcher, launcherPath, platform::File::Mode::ReadShared, kWriteFileData, errorText) ||
        !package::OpenOrDescribe(source, sourcePath, platform::File::Mode::ReadShared, kWriteFileData, errorText)) {
        return false;
    }

    // The package writer reads each input through a working copy of its
    // own (package::BuildRequest::workingCopies), made from these
    // handles.
    const bool packed =
        CPackageFile::PackageFile(writerError, targetPath, {launcher, launcherPath}, {source, sourcePath}, options);
    errorText = writerError;
    return packed;
}

}  // namespace actions
