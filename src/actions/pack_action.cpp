#include "actions/pack_action.h"

#include <cstdlib>

#include "package/package_file.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folder_trust.h"
#include "platform/folders.h"
#include "platform/path_rules.h"

std::string FileNameOf(const std::string& path, const platform::TextRules& rules) {
    const size_t separator = platform::FindLastSeparator(path, rules);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool SamePathText(const std::string& a, const std::string& b, const platform::TextRules& rules) {
    if (rules.pathStyle == platform::PathStyle::Windows) {
        return platform::UpperCase(a, rules) == platform::UpperCase(b, rules);
    }
    return a == b;
}

std::string NumberedFileName(const std::string& name, int number,
                             const platform::TextRules& rules) {
    const platform::PathParts parts = platform::SplitPath(name, rules);
    return parts.drive + parts.directory + parts.baseName + std::to_string(number) +
           parts.extension;
}

WorkingCopyNames NameWorkingCopies(const std::string& folder, const char* separator,
                                   const std::string& launcherPath,
                                   const std::string& sourcePath,
                                   const platform::TextRules& rules) {
    const std::string prefix = folder + separator;
    WorkingCopyNames names{prefix + FileNameOf(launcherPath, rules),
                           prefix + FileNameOf(sourcePath, rules)};
    if (SamePathText(names.launcherCopy, names.payloadCopy, rules)) {
        names.launcherCopy = prefix + NumberedFileName(FileNameOf(launcherPath, rules), 1, rules);
    }
    return names;
}

bool PackPayload(ErrorText& errorText, std::string sourcePath, std::string targetPath,
                 std::string launcherPath, const PackageOptions& options) {
    // The package writer names its temporary copies with rand().
    std::srand(static_cast<unsigned>(platform::CalendarTime()));

    const platform::TextRules rules = platform::NativeTextRules();
    std::string folder;
    const bool haveFolder =
        platform::GetSpecialFolderPath(platform::SpecialFolder::LocalAppData, folder);
    // Without the folder, Windows puts the copies at the root of the current
    // drive (the folder reads as empty); a POSIX root is no place for them,
    // so there the inputs are read in place. So they are in a folder that
    // someone else could change between the copy and its read.
    std::string untrusted;
    const bool makeCopies = (haveFolder || rules.pathStyle == platform::PathStyle::Windows) &&
                            platform::IsTrustedFolder(folder, untrusted);

    std::string stubPath = launcherPath;
    std::string payloadPath = sourcePath;
    bool stubCopied = false;
    bool payloadCopied = false;
    if (makeCopies) {
        const WorkingCopyNames names =
            NameWorkingCopies(folder, platform::PathSeparator(), launcherPath, sourcePath, rules);
        // A working copy is never written over one of the files the action
        // works with; that input is then read in place.
        const auto mayHoldCopy = [&](const std::string& name) {
            return !SamePathText(name, launcherPath, rules) &&
                   !SamePathText(name, sourcePath, rules) && !SamePathText(name, targetPath, rules);
        };
        if (mayHoldCopy(names.launcherCopy) &&
            platform::CopyFileOver(launcherPath, names.launcherCopy)) {
            stubPath = names.launcherCopy;
            stubCopied = true;
        }
        if (mayHoldCopy(names.payloadCopy) &&
            platform::CopyFileOver(sourcePath, names.payloadCopy)) {
            payloadPath = names.payloadCopy;
            payloadCopied = true;
        }
    }

    ErrorText writerError;
    const bool packed = CPackageFile::PackageFile(writerError, targetPath, stubPath, payloadPath, options);
    errorText = writerError;

    // Only copies made here are deleted, never an input standing in for one.
    if (stubCopied) platform::DeleteFilePath(stubPath);
    if (payloadCopied) platform::DeleteFilePath(payloadPath);
    return packed;
}
