#include "package/package_roads.h"

#include <utility>

#include "package/copy_and_extract.h"
#include "package/stub_image.h"
#include "platform/folder_trust.h"
#include "platform/folders.h"
#include "platform/path_rules.h"

namespace package {
namespace {

// The file name (base name and extension) of `path`, as the record keeps it.
std::string RecordNameOf(const std::string& path) {
    const platform::PathParts parts = platform::SplitPath(path, platform::NativeTextRules());
    return parts.baseName + parts.extension;
}

// The folder working copies are made in: the local application-data folder
// when only the user controls it; empty otherwise.
std::string WorkingCopyFolder() {
    std::string folder;
    std::string untrusted;
    if (!platform::GetSpecialFolderPath(platform::SpecialFolder::LocalAppData, folder) ||
        !platform::IsTrustedFolder(folder, untrusted)) {
        return {};
    }
    return folder;
}

// What the build reads of one input: a working copy of it where one was
// made, else the input itself. Either way a file this run holds.
class ReadSide {
public:
    ReadSide(const PackageInput& input, const std::string& folder) : input_(input) {
        if (folder.empty()) return;
        const platform::PathParts parts = platform::SplitPath(input.path, platform::NativeTextRules());
        const std::string stem = folder + platform::PathSeparator() + parts.baseName;
        if (!platform::CopyIntoTemporaryFile(input.file, stem, parts.extension, copy_)) copy_.Discard();
    }

    platform::File& File() { return copy_.IsCreated() ? copy_.Stream() : input_.file; }
    // Closes the input and its copy.
    void Close() {
        copy_.Discard();
        input_.file.Close();
    }
    // The name the user knows `path` by, when it is this input's.
    bool Names(const std::string& path, std::string& shown) const {
        if (path != input_.file.Path() && !(copy_.IsCreated() && path == copy_.Path())) return false;
        shown = input_.path;
        return true;
    }

private:
    const PackageInput& input_;
    platform::TemporaryFile copy_;
};

platform::Status CreateBesideTarget(const std::string& packagePath, platform::TemporaryFile& package) {
    platform::DeleteLeftTemporaryFiles(packagePath, "");  // what a killed pack left beside the target
    return package.Create(packagePath, "");
}

Built Failed(BuildStep step, platform::Failure failure, std::string shownPath) {
    Built built;
    built.failure = BuildFailure{step, std::move(failure), std::move(shownPath)};
    return built;
}

}  // namespace

Built BuildPackage(const BuildRequest& request) {
    std::string folder;
    if (request.workingCopies) {
        folder = WorkingCopyFolder();
        // Copies that killed packs left, of whatever input; those of live
        // packs stay.
        if (!folder.empty()) platform::DeleteLeftTemporaryFilesIn(folder);
    }
    ReadSide stub(request.stub, folder);
    ReadSide payload(request.payload, folder);
    // The package grows under a name of its own beside the target and takes
    // the target's place only once it is whole; a failure leaves the target
    // as it was.
    platform::TemporaryFile package;
    const platform::Status created = request.createPackageFile ? request.createPackageFile(package)
                                                               : CreateBesideTarget(request.packagePath, package);
    if (!created) return Failed(BuildStep::Create, created.failure(), request.packagePath);

    const platform::Result<PackageFileProperty> written = package::WritePackage(
        {stub.File(), payload.File(), RecordNameOf(request.payload.path), request.storeDigest,
         request.stubChange},
        package.Stream(), request.progress);
    if (!written) {
        const platform::Failure& failure = written.failure();
        std::string shown = failure.path == package.Path() ? request.packagePath : failure.path;
        if (!stub.Names(failure.path, shown)) payload.Names(failure.path, shown);
        return Failed(BuildStep::Write, failure, shown);
    }
    // As executable as the launcher, under the umask (POSIX).
    package.Stream().CopyPermissionsFrom(request.stub.file);
    payload.Close();
    if (const platform::Status moved = package.MoveOver(request.packagePath); !moved) {
        return Failed(BuildStep::Move, moved.failure(), request.packagePath);
    }
    Built built;
    built.record = *written;
    return built;
}

platform::Result<WrittenPayload> ExtractPayloadInto(platform::File& package, const OutputMaker& makeOutput,
                                                    const ExtractOptions& options) {
    const platform::Result<package::FoundRecord> found = package::LocateRecord(package);
    if (!found) return found.failure();
    const platform::Result<platform::File*> made = makeOutput();
    if (!made) return made.failure();
    platform::File& output = **made;
    WrittenPayload written;
    if (options.keepWritten) {
        const platform::Result<platform::FileIdentity> identity = output.IdentityOf();
        if (!identity) return identity.failure();
        written.identity = *identity;
    }
    package::Progress report;
    if (options.progress) {
        report = [&](std::uint64_t done, std::uint64_t total) { options.progress(found->record, done, total); };
    }
    // With a copy of the package to make, one pass reads it whole; without,
    // the payload alone is copied (by the system's own copy where it has one).
    package::Extracted extracted;
    if (options.packageCopy != nullptr) {
        const platform::Result<package::CopiedAndExtracted> copied = package::CopyAndExtract(
            package, *found, options.packageCopy, output, options.keepWritten, report);
        if (!copied) return copied.failure();
        extracted = copied->payload;
    } else {
        const platform::Result<package::Extracted> copied =
            package::ExtractPayload(package, *found, output, options.keepWritten, report);
        if (!copied) return copied.failure();
        extracted = *copied;
    }
    written.digest = extracted.digest;
    written.size = extracted.size;
    return written;
}

}  // namespace package
