// CPackageFile's writing side: the launcher's own texts and private copies
// around the package engine, which writes the package from open files.
#include <cstdint>
#include <optional>
#include <utility>

#include "package/package_engine.h"
#include "package/package_file.h"
#include "package/package_messages.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/folder_trust.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "platform/path_rules.h"
#include "platform/temporary_file.h"

namespace {

constexpr char kOperation[] = "CPackageFile::WriteFileData";

// The file name (base name and extension) of `path`, as the record keeps it.
std::string RecordNameOf(const std::string& path) {
    const platform::PathParts parts = platform::SplitPath(path, platform::NativeTextRules());
    return parts.baseName + parts.extension;
}

// What an append reads: a private copy of the input in the local
// application-data folder where one can be made, else the input itself.
// Either way the file read is one this run holds; a folder someone else
// could change gets no copy.
class ReadSide {
public:
    explicit ReadSide(const PackageInput& input) : input_(input) {
        std::string folder;
        std::string untrusted;
        if (!platform::GetSpecialFolderPath(platform::SpecialFolder::LocalAppData, folder) ||
            !platform::IsTrustedFolder(folder, untrusted)) {
            return;
        }
        const platform::PathParts parts = platform::SplitPath(input.path, platform::NativeTextRules());
        const std::string stem = folder + platform::PathSeparator() + parts.baseName;
        platform::DeleteLeftTemporaryFilesIn(folder);  // what killed runs left, of any input
        if (!platform::CopyIntoTemporaryFile(input.file, stem, parts.extension, copy_)) copy_.Discard();
    }

    platform::File& File() { return copy_.IsCreated() ? copy_.Stream() : input_.file; }
    // Closes every file of the input: its copy, the file handed in and the
    // original behind it.
    void Close() {
        copy_.Discard();
        input_.file.Close();
        if (input_.original != nullptr) input_.original->Close();
    }
    // The copy is reported under the input's name.
    ShownName Shown() const {
        return {copy_.IsCreated() ? copy_.Path() : input_.file.Path(), input_.path};
    }

private:
    const PackageInput& input_;
    platform::TemporaryFile copy_;
};

// Why `path` cannot be an input or the target, when the kind says so.
std::optional<std::uint32_t> RefusalCode(platform::FileKind kind, bool target) {
    switch (kind) {
        case platform::FileKind::Regular: return std::nullopt;
        case platform::FileKind::Missing: return target ? std::nullopt : std::optional(platform::GetLastErrorCode());
        case platform::FileKind::Unreadable: return platform::GetLastErrorCode();
        case platform::FileKind::Folder: return platform::IsFolderErrorCode();
        case platform::FileKind::Special: return platform::NotPlainFileErrorCode();
    }
    return platform::NotPlainFileErrorCode();
}

}  // namespace

bool CPackageFile::CheckPackagePaths(ErrorText& errorText, const std::string& packagePath,
                                     const std::string& stubPath, const std::string& payloadPath) {
    if (packagePath.empty()) {
        errorText = DescribeRefusal(packagePath, kOperation, platform::NotPlainFileErrorCode());
        return false;
    }
    if (const auto code = RefusalCode(platform::KindOfFile(packagePath), true)) {
        errorText = DescribeRefusal(packagePath, kOperation, *code);
        return false;
    }
    // The package may take the payload's place (its bytes are held before
    // the package is moved there), never the launcher's.
    if (platform::SameFile(packagePath, stubPath)) {
        errorText = DescribeRefusal(packagePath, kOperation, platform::AlreadyExistsErrorCode());
        return false;
    }
    for (const std::string* input : {&stubPath, &payloadPath}) {
        if (const auto code = RefusalCode(platform::KindOfFile(*input), false)) {
            errorText = DescribeRefusal(*input, kOperation, *code);
            return false;
        }
    }
    return true;
}

bool CPackageFile::PackageFile(ErrorText& errorText, std::string packagePath,
                               std::string stubPath, std::string payloadPath,
                               const PackageOptions& options) {
    if (!CheckPackagePaths(errorText, packagePath, stubPath, payloadPath)) return false;
    platform::File stub;
    platform::File payload;
    if (!OpenOrDescribe(stub, stubPath, platform::File::Mode::ReadShared, kOperation, errorText) ||
        !OpenOrDescribe(payload, payloadPath, platform::File::Mode::ReadShared, kOperation, errorText)) {
        return false;
    }
    return PackageOpenFiles(errorText, packagePath, {stub, stubPath}, {payload, payloadPath}, options);
}

bool CPackageFile::PackageOpenFiles(ErrorText& errorText, const std::string& packagePath,
                                    const PackageInput& stub, const PackageInput& payload,
                                    const PackageOptions& options) {
    // The package grows under a name of its own beside the target and takes
    // the target's place only once it is whole; a failure leaves the target
    // as it was.
    platform::DeleteLeftTemporaryFiles(packagePath, "");  // what a killed pack left beside the target
    platform::TemporaryFile package;
    if (const platform::Status created = package.Create(packagePath, ""); !created) {
        errorText = DescribeRefusal(packagePath, kOperation, created.failure().systemCode.value_or(0));
        return false;
    }
    ReadSide stubSide(stub);
    ReadSide payloadSide(payload);
    const platform::Result<PackageFileProperty> written = package_engine::WritePackage(
        {stubSide.File(), payloadSide.File(), RecordNameOf(payload.path), options.storeDigest},
        package.Stream());
    if (!written) {
        errorText = DescribeFailure(written.failure(), kOperation,
                                    {{package.Path(), packagePath}, stubSide.Shown(), payloadSide.Shown()});
        return false;
    }
    package.Stream().CopyPermissionsFrom(stub.original != nullptr ? *stub.original : stub.file);
    payloadSide.Close();
    if (const platform::Status moved = package.MoveOver(packagePath); !moved) {
        errorText = DescribeRefusal(packagePath, kOperation, moved.failure().systemCode.value_or(0));
        return false;
    }
    return true;
}

bool CPackageFile::WriteFileData(ErrorText& errorText, std::string targetPath,
                                 std::string sourcePath, int writeRecord,
                                 const PackageOptions& options) {
    platform::File target;
    platform::File source;
    if (!OpenOrDescribe(target, targetPath, platform::File::Mode::WriteKeep, kOperation, errorText) ||
        !OpenOrDescribe(source, sourcePath, platform::File::Mode::ReadShared, kOperation, errorText)) {
        return false;
    }
    const PackageInput input{source, sourcePath};
    ReadSide side(input);
    PackageFileProperty record;
    if (!CreateFileProperty(sourcePath, record)) {
        FormatErrorTextWithCode(errorText, platform::GetLastErrorCode(), messages::kCreatePropertyFailed, kOperation);
        return false;
    }
    const platform::Result<std::uint64_t> appended = package_engine::AppendFile(
        side.File(), UINT64_MAX, target, writeRecord != 0 ? &record : nullptr, options.storeDigest);
    if (!appended) {
        errorText = DescribeFailure(appended.failure(), kOperation, {side.Shown()});
        return false;
    }
    return true;
}
