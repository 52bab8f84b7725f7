#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/error_text.h"
#include "package/package_file.h"
#include "package/payload_digest.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folder_trust.h"
#include "platform/folders.h"
#include "platform/path_rules.h"

namespace {

constexpr int kCopyAttempts = 100;
constexpr unsigned kCopyRetryWaitMs = 10;

// Copies the source to a fresh name in the local application-data folder so
// that the append reads a private copy. True and the copy's path, or false
// when no folder or no copy could be had (the source is then read in place),
// or when the folder is one that someone else could change.
bool MakeTemporaryCopy(const std::string& sourcePath, std::string& copyPath) {
    std::string folder;
    std::string untrusted;
    if (!platform::GetSpecialFolderPath(platform::SpecialFolder::LocalAppData, folder) ||
        !platform::IsTrustedFolder(folder, untrusted)) {
        return false;
    }
    const platform::PathParts parts = platform::SplitPath(sourcePath, platform::NativeTextRules());
    for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
        const std::string name =
            FormatText("%s%s%s%d_%s", folder.c_str(), platform::PathSeparator(),
                       parts.baseName.c_str(), std::rand(), parts.extension.c_str());
        platform::DeleteFilePath(name);
        if (!platform::PathExists(name) && platform::CopyFileOver(sourcePath, name)) {
            copyPath = name;
            return true;
        }
        platform::SleepMilliseconds(kCopyRetryWaitMs);
    }
    return false;
}

// Opens both files and appends; false with a message, or false without one
// when a file operation throws (the caller catches).
bool AppendSource(ErrorText& errorText, platform::File& target, platform::File& source,
                  const std::string& targetPath, const std::string& sourcePath,
                  const std::string& readPath, int writeRecord, const PackageOptions& options) {
    static const char kOperation[] = "CPackageFile::WriteFileData";
    if (!target.Open(targetPath, platform::File::Mode::WriteKeep)) {
        FormatErrorText(errorText, "Open file [%s] failt [%s]", targetPath.c_str(), kOperation);
        return false;
    }
    if (!source.Open(readPath, platform::File::Mode::ReadExisting)) {
        FormatErrorText(errorText, "Open file [%s] failt [%s]", sourcePath.c_str(), kOperation);
        return false;
    }
    target.SeekToEnd();

    PackageFileProperty record;
    if (!CPackageFile::CreateFileProperty(sourcePath, record)) {
        FormatErrorText(errorText, "Create property failt [%s]", kOperation);
        return false;
    }
    record.ullDataOffset = target.Length();

    // The digest is taken from the very bytes appended, in the same pass.
    std::unique_ptr<PayloadDigest> digest;
    if (writeRecord != 0 && options.storeDigest) digest = std::make_unique<PayloadDigest>();
    // The bytes need not pass through this process: the file facility
    // copies them (inside the kernel on Linux), the digest reading the same
    // range beside it. The length is asked afresh every round and a round
    // that brings nothing ends it, so a source cut short cannot spin it.
    const platform::CopyObserver observe = FeedDigest(digest.get());
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    while ((position = source.Position()) < (length = source.Length())) {
        if (target.CopyFrom(source, length - position, observe) == 0) break;
    }
    if (digest) {
        const std::string text = digest->Text();
        std::memset(record.szReserved, 0, sizeof(record.szReserved));
        std::memcpy(record.szReserved, text.data(), text.size());
    }

    if (writeRecord != 0) target.Write(&record, sizeof(record));
    return true;
}

}  // namespace

bool CPackageFile::PackageFile(ErrorText& errorText, std::string packagePath,
                               std::string stubPath, std::string payloadPath,
                               const PackageOptions& options) {
    if (platform::PathExists(packagePath)) platform::DeleteFilePath(packagePath);
    if (!WriteFileData(errorText, packagePath, stubPath, 0)) return false;

    // The package starts with the stub, so it is as executable as the stub
    // (permission bits; nothing to do on Windows).
    {
        platform::File package;
        if (package.Open(packagePath, platform::File::Mode::WriteKeep)) {
            package.CopyPermissionsFrom(stubPath);
        }
    }
    return WriteFileData(errorText, packagePath, payloadPath, 1, options);
}

bool CPackageFile::WriteFileData(ErrorText& errorText, std::string targetPath,
                                 std::string sourcePath, int writeRecord,
                                 const PackageOptions& options) {
    std::string readPath = sourcePath;
    std::string copyPath;
    const bool copyMade = MakeTemporaryCopy(sourcePath, copyPath);
    if (copyMade) readPath = copyPath;

    bool result = false;
    {
        platform::File target;
        platform::File source;
        try {
            result = AppendSource(errorText, target, source, targetPath, sourcePath, readPath,
                                  writeRecord, options);
        } catch (const platform::FileError& error) {
            // The user knows the source by its own name, not the copy's.
            const std::string& shownPath = error.Path() == readPath ? sourcePath : error.Path();
            platform::FormatFileErrorText(errorText, error, shownPath, "CPackageFile::WriteFileData");
            result = false;
        } catch (const std::bad_alloc&) {
            result = false;
        }
        target.Close();
        source.Close();
    }
    if (copyMade) platform::DeleteFilePath(readPath);
    return result;
}
