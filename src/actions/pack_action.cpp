#include "actions/pack_action.h"

#include "package/package_file.h"
#include "platform/folder_trust.h"
#include "platform/folders.h"
#include "platform/path_rules.h"
#include "platform/temporary_file.h"

namespace {

// A working copy of `input` in `folder`, under a new name that starts with
// the input's file name. False (the input is then read in place) when none
// can be made.
bool MakeWorkingCopy(const std::string& folder, const std::string& input,
                     platform::TemporaryFile& copy) {
    const platform::PathParts parts = platform::SplitPath(input, platform::NativeTextRules());
    return platform::CopyToTemporaryFile(
        input, folder + platform::PathSeparator() + parts.baseName, parts.extension, copy);
}

}  // namespace

std::string FileNameOf(const std::string& path, const platform::TextRules& rules) {
    const size_t separator = platform::FindLastSeparator(path, rules);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool PackPayload(ErrorText& errorText, std::string sourcePath, std::string targetPath,
                 std::string launcherPath, PackageOptions options) {
    // Nothing is copied, and so nothing touched, for a pack that would
    // overwrite an input or write into something other than a file.
    ErrorText writerError;
    if (!CPackageFile::CheckPackagePaths(writerError, targetPath, launcherPath, sourcePath)) {
        errorText = writerError;
        return false;
    }

    // Working copies are new files of this run's own: no file that was
    // there before is written or deleted, and packs running side by side do
    // not meet. Without a local application-data folder, or in one that
    // someone else could change between the copy and its read, the inputs
    // are read in place.
    platform::TemporaryFile stubCopy;
    platform::TemporaryFile payloadCopy;
    std::string folder;
    std::string untrusted;
    if (platform::GetSpecialFolderPath(platform::SpecialFolder::LocalAppData, folder) &&
        platform::IsTrustedFolder(folder, untrusted)) {
        MakeWorkingCopy(folder, launcherPath, stubCopy);
        MakeWorkingCopy(folder, sourcePath, payloadCopy);
    }
    const std::string stubPath = stubCopy.IsCreated() ? stubCopy.Path() : launcherPath;
    const std::string payloadPath = payloadCopy.IsCreated() ? payloadCopy.Path() : sourcePath;

    options.payloadNameFrom = sourcePath;
    options.permissionsFrom = launcherPath;
    const bool packed = CPackageFile::PackageFile(writerError, targetPath, stubPath, payloadPath, options);
    errorText = writerError;
    return packed;  // the working copies go with their owners
}
