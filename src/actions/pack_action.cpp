#include "actions/pack_action.h"

#include "package/package_file.h"
#include "package/package_messages.h"
#include "platform/folder_trust.h"
#include "platform/folders.h"
#include "platform/path_rules.h"
#include "platform/temporary_file.h"

namespace {

constexpr char kWriteFileData[] = "CPackageFile::WriteFileData";

// A working copy of the open `input` in `folder`, under a new name that
// starts with the input's file name, made and then read through one held
// handle. Nothing (the input is then read in place) when none can be made.
void MakeWorkingCopy(const std::string& folder, platform::File& input, const std::string& inputPath,
                     platform::TemporaryFile& copy) {
    const platform::PathParts parts = platform::SplitPath(inputPath, platform::NativeTextRules());
    const std::string stem = folder + platform::PathSeparator() + parts.baseName;
    if (!platform::CopyIntoTemporaryFile(input, stem, parts.extension, copy)) {
        copy.Discard();
    }
}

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
    if (!OpenOrDescribe(launcher, launcherPath, platform::File::Mode::ReadShared, kWriteFileData, errorText) ||
        !OpenOrDescribe(source, sourcePath, platform::File::Mode::ReadShared, kWriteFileData, errorText)) {
        return false;
    }

    // Working copies are new files of this run's own, held from creation to
    // deletion: no file that was there before is written or deleted, packs
    // running side by side do not meet, and nobody else can change a copy
    // between its writing and its reading. Without a local application-data
    // folder, or in one that someone else could change, the inputs are read
    // in place.
    platform::TemporaryFile stubCopy;
    platform::TemporaryFile payloadCopy;
    std::string folder;
    std::string untrusted;
    if (platform::GetSpecialFolderPath(platform::SpecialFolder::LocalAppData, folder) &&
        platform::IsTrustedFolder(folder, untrusted)) {
        // Copies that killed packs left, of whatever input; those of live
        // packs stay.
        platform::DeleteLeftTemporaryFilesIn(folder);
        MakeWorkingCopy(folder, launcher, launcherPath, stubCopy);
        MakeWorkingCopy(folder, source, sourcePath, payloadCopy);
    }
    const PackageInput stub{stubCopy.IsCreated() ? stubCopy.Stream() : launcher, launcherPath, &launcher};
    const PackageInput payload{payloadCopy.IsCreated() ? payloadCopy.Stream() : source, sourcePath, &source};
    const bool packed = CPackageFile::PackageOpenFiles(writerError, targetPath, stub, payload, options);
    errorText = writerError;
    return packed;  // the working copies go with their owners
}
