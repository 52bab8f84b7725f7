#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "platform/error_text.h"
#include "package/package_file.h"
#include "package/payload_digest.h"
#include "package/stub_image.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/folder_trust.h"
#include "platform/folders.h"
#include "platform/path_rules.h"
#include "platform/temporary_file.h"

namespace {

constexpr std::uint64_t kWholeFile = std::numeric_limits<std::uint64_t>::max();
constexpr const char kOperation[] = "CPackageFile::WriteFileData";

bool ReportOpenFailure(ErrorText& errorText, const std::string& path) {
    FormatErrorText(errorText, "Open file [%s] failt [%s]", path.c_str(), kOperation);
    return false;
}

// Copies the source to a new file of its own in the local application-data
// folder so that the append reads a private copy. False when no folder or no
// copy could be had, or when the folder is one that someone else could
// change: the source is then read in place.
bool MakeTemporaryCopy(const std::string& sourcePath, platform::TemporaryFile& copy) {
    std::string folder;
    std::string untrusted;
    if (!platform::GetSpecialFolderPath(platform::SpecialFolder::LocalAppData, folder) ||
        !platform::IsTrustedFolder(folder, untrusted)) {
        return false;
    }
    const platform::PathParts parts = platform::SplitPath(sourcePath, platform::NativeTextRules());
    return platform::CopyToTemporaryFile(sourcePath, folder + platform::PathSeparator() + parts.baseName,
                                         parts.extension, copy);
}

// The record carries the file name of `path` (its base name and extension).
void NameRecordAfter(PackageFileProperty& record, const std::string& path) {
    const platform::PathParts parts = platform::SplitPath(path, platform::NativeTextRules());
    const std::string name = parts.baseName + parts.extension;
    const std::size_t length = std::min(name.size(), sizeof(record.szFileName) - 1);
    std::memset(record.szFileName, 0, sizeof(record.szFileName));
    std::memcpy(record.szFileName, name.data(), length);
}

// Copies the source's bytes from its position up to `limit` (or its end)
// to the target. The bytes need not pass through this process: the file
// facility copies them (inside the kernel on Linux), the digest reading the
// same range beside it. The length is asked afresh every round and a round
// that brings nothing ends it, so a source cut short cannot spin it.
void CopyBytes(platform::File& target, platform::File& source, std::uint64_t limit,
               PayloadDigest* digest) {
    const platform::CopyObserver observe = FeedDigest(digest);
    std::uint64_t position = 0;
    std::uint64_t end = 0;
    while ((position = source.Position()) < (end = std::min(source.Length(), limit))) {
        if (target.CopyFrom(source, end - position, observe) == 0) break;
    }
}

// Appends the stub image (see stub_image.h) of the open launcher whose own
// bytes are its first `ownLength` to the open target.
bool AppendStubImage(ErrorText& errorText, platform::File& target, const std::string& stubPath,
                     std::uint64_t ownLength, platform::File& source) {
    StubImage image;
    std::string problem;
    if (!ReadStubImage(source, ownLength, image, problem)) {
        FormatErrorTextWithoutCause(errorText, "Open file [%s] failt [%s]", stubPath.c_str(), kOperation);
        return false;
    }
    WriteStubImage(target, source, image);
    return true;
}

// Appends the bytes of `readPath` (the source or its copy) to the open
// target: the stub image for the stub, else the whole file, then the record
// when asked; false with a message, or false without one when a file
// operation throws (the caller catches).
bool AppendSource(ErrorText& errorText, platform::File& target, const std::string& sourcePath,
                  const std::string& readPath, bool isStub, int writeRecord,
                  const PackageOptions& options) {
    // Found before the file is opened here: an open file admits no second
    // reader on Windows.
    const std::uint64_t ownLength = isStub ? CPackageFile::StubImageLength(readPath) : kWholeFile;
    platform::File source;
    if (!source.Open(readPath, platform::File::Mode::ReadExisting)) {
        return ReportOpenFailure(errorText, sourcePath);
    }
    target.SeekToEnd();
    if (isStub) return AppendStubImage(errorText, target, sourcePath, std::min(source.Length(), ownLength), source);

    PackageFileProperty record;
    if (!CPackageFile::CreateFileProperty(sourcePath, record)) {
        FormatErrorText(errorText, "Create property failt [%s]", kOperation);
        return false;
    }
    if (!options.payloadNameFrom.empty()) NameRecordAfter(record, options.payloadNameFrom);
    record.ullDataOffset = target.Length();

    std::unique_ptr<PayloadDigest> digest;
    if (writeRecord != 0 && options.storeDigest) digest = std::make_unique<PayloadDigest>();
    CopyBytes(target, source, kWholeFile, digest.get());
    if (digest) {
        const std::string text = digest->Text();
        std::memset(record.szReserved, 0, sizeof(record.szReserved));
        std::memcpy(record.szReserved, text.data(), text.size());
    }
    if (writeRecord != 0) target.Write(&record, sizeof(record));
    return true;
}

// Where the bytes go: the open file, the path it was opened with, and the
// path the user knows it by (the target, also while the package grows
// under a temporary name).
struct AppendTarget {
    platform::File& file;
    const std::string& openedPath;
    const std::string& shownPath;
};

// AppendSource through a private copy of the source where one can be made;
// the copy is gone when this returns. No file error leaves it: a failing
// read or write is reported under the name the user knows the file by.
bool AppendThroughCopy(ErrorText& errorText, const AppendTarget& target, const std::string& sourcePath,
                       bool isStub, int writeRecord, const PackageOptions& options) {
    platform::TemporaryFile copy;
    const std::string readPath = MakeTemporaryCopy(sourcePath, copy) ? copy.Path() : sourcePath;
    try {
        return AppendSource(errorText, target.file, sourcePath, readPath, isStub, writeRecord, options);
    } catch (const platform::FileError& error) {
        const std::string& shownPath = error.Path() == readPath             ? sourcePath
                                       : error.Path() == target.openedPath ? target.shownPath
                                                                            : error.Path();
        platform::FormatFileErrorText(errorText, error, shownPath, kOperation);
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A path that is missing or unreadable carries the system's cause (left by
// KindOfFile); a folder, a special file or an input named as the target is
// refused by this program's own rule, with no system cause.
bool RefuseFile(ErrorText& errorText, const std::string& path, platform::FileKind kind) {
    if (kind == platform::FileKind::Missing || kind == platform::FileKind::Unreadable) {
        return ReportOpenFailure(errorText, path);
    }
    FormatErrorTextWithoutCause(errorText, "Open file [%s] failt [%s]", path.c_str(), kOperation);
    return false;
}

bool IsRefusedTarget(platform::FileKind kind) {
    return kind != platform::FileKind::Missing && kind != platform::FileKind::Regular;
}

}  // namespace

bool CPackageFile::CheckPackagePaths(ErrorText& errorText, const std::string& packagePath,
                                     const std::string& stubPath, const std::string& payloadPath) {
    const platform::FileKind targetKind = platform::KindOfFile(packagePath);
    if (packagePath.empty() || IsRefusedTarget(targetKind)) {
        return RefuseFile(errorText, packagePath, targetKind);
    }
    if (platform::SameFile(packagePath, stubPath) || platform::SameFile(packagePath, payloadPath)) {
        return RefuseFile(errorText, packagePath, platform::FileKind::Regular);
    }
    for (const std::string* input : {&stubPath, &payloadPath}) {
        const platform::FileKind kind = platform::KindOfFile(*input);
        if (kind != platform::FileKind::Regular) return RefuseFile(errorText, *input, kind);
    }
    return true;
}

std::uint64_t CPackageFile::StubImageLength(const std::string& stubPath) {
    ErrorText unused;
    PackageFileProperty record;
    std::uint64_t position = 0;
    try {
        if (FindRecord(unused, record, stubPath, &position) && record.ullDataOffset > 0 &&
            record.ullDataOffset <= position && position - record.ullDataOffset == record.ullFileSize) {
            return record.ullDataOffset;
        }
    } catch (const platform::FileError&) {
    } catch (const std::bad_alloc&) {
    }
    return kWholeFile;
}

bool CPackageFile::PackageFile(ErrorText& errorText, std::string packagePath,
                               std::string stubPath, std::string payloadPath,
                               const PackageOptions& options) {
    if (!CheckPackagePaths(errorText, packagePath, stubPath, payloadPath)) return false;

    // The package grows under a name of its own beside the target and takes
    // the target's place only once it is whole; a failure leaves the target
    // as it was.
    platform::TemporaryFile package;
    if (!package.Create(packagePath, "")) return ReportOpenFailure(errorText, packagePath);
    const AppendTarget target{package.Stream(), package.Path(), packagePath};
    if (!AppendThroughCopy(errorText, target, stubPath, true, 0, {}) ||
        !AppendThroughCopy(errorText, target, payloadPath, false, 1, options)) {
        return false;
    }
    package.Stream().CopyPermissionsFrom(options.permissionsFrom.empty() ? stubPath
                                                                          : options.permissionsFrom);
    if (!package.MoveOver(packagePath)) return ReportOpenFailure(errorText, packagePath);
    return true;
}

bool CPackageFile::WriteFileData(ErrorText& errorText, std::string targetPath,
                                 std::string sourcePath, int writeRecord,
                                 const PackageOptions& options) {
    platform::File target;
    if (!target.Open(targetPath, platform::File::Mode::WriteKeep)) {
        return ReportOpenFailure(errorText, targetPath);
    }
    return AppendThroughCopy(errorText, AppendTarget{target, targetPath, targetPath}, sourcePath,
                             false, writeRecord, options);
}
