// CPackageFile's reading side: the launcher's own texts around the package
// engine, which does the work on the open package.
#include <cstring>
#include <utility>

#include "package/package_engine.h"
#include "package/package_file.h"
#include "package/package_messages.h"
#include "package/record_placement.h"
#include "platform/files.h"

namespace {

constexpr char kGetFilePro[] = "CPackageFile::GetFilePro";
constexpr char kUnPackageFile[] = "CPackageFile::UnPackageFile";

using package_engine::FoundRecord;
using package_engine::Search;

// Opens the package and finds its record. A package that has no record
// leaves the error text as it was: the scan simply found nothing.
platform::Result<FoundRecord> LocateIn(ErrorText& errorText, platform::File& package,
                                       const std::string& packagePath, Search search) {
    platform::Result<platform::File> opened = platform::OpenFile(packagePath, platform::File::Mode::ReadExisting);
    if (!opened) {
        errorText = DescribeFailure(opened.failure(), kGetFilePro);
        return opened.failure();
    }
    package = std::move(*opened);
    platform::Result<FoundRecord> found = package_engine::LocateRecord(package, search);
    if (!found && found.failure().kind != platform::FailureKind::NoRecord) {
        errorText = DescribeFailure(found.failure(), kGetFilePro);
    }
    return found;
}

bool FindIn(ErrorText& errorText, PackageFileProperty& out, const std::string& packagePath,
            std::uint64_t* position, Search search) {
    platform::File package;
    const platform::Result<FoundRecord> found = LocateIn(errorText, package, packagePath, search);
    if (!found) return false;
    std::memcpy(static_cast<void*>(&out), &found->record, sizeof(out));
    if (position != nullptr) *position = found->position;
    return true;
}

}  // namespace

bool CPackageFile::GetFilePro(ErrorText& errorText, PackageFileProperty& out,
                              std::string packagePath) {
    return FindIn(errorText, out, packagePath, nullptr, Search::SignedBytesOnly);
}

bool CPackageFile::FindRecord(ErrorText& errorText, PackageFileProperty& out,
                              std::string packagePath, std::uint64_t* recordPosition) {
    return FindIn(errorText, out, packagePath, recordPosition, Search::SignedBytesOnly);
}

bool CPackageFile::FindLastRecord(ErrorText& errorText, PackageFileProperty& out,
                                  std::string packagePath, std::uint64_t* recordPosition) {
    return FindIn(errorText, out, packagePath, recordPosition, Search::Anywhere);
}

// The package is opened once: the record is found and the payload copied
// through the same handle, so nothing can replace the file in between.
bool CPackageFile::UnPackageFile(ErrorText& errorText, std::string outputPath,
                                 std::string packagePath, const PayloadProgress& progress,
                                 WrittenPayload* written) {
    platform::File package;
    ErrorText scanText;
    platform::Result<FoundRecord> found = LocateIn(scanText, package, packagePath, Search::SignedBytesOnly);
    if (!found) {
        // A file without a record still gets a report that names the cause.
        errorText = scanText.empty() ? DescribeFailure(found.failure(), kUnPackageFile) : scanText;
        return false;
    }
    if (!PayloadEndsAtRecord(found->record, found->position)) {
        errorText = DescribeFailure({platform::FailureKind::MisplacedPayload, packagePath, std::nullopt}, kUnPackageFile);
        return false;
    }
    platform::Result<platform::File> output = platform::OpenFile(outputPath, platform::File::Mode::WriteTruncate);
    if (!output) {
        errorText = DescribeFailure(output.failure(), kUnPackageFile);
        return false;
    }
    if (written != nullptr) {
        const platform::Result<platform::FileIdentity> identity = output->IdentityOf();
        if (!identity) {
            errorText = DescribeFailure(identity.failure(), kUnPackageFile);
            return false;
        }
        written->identity = *identity;
    }
    package_engine::Progress report;
    if (progress) {
        report = [&](std::uint64_t done, std::uint64_t) { progress(found->record, done); };
    }
    const platform::Result<package_engine::Extracted> extracted =
        package_engine::ExtractPayload(package, *found, *output, written != nullptr, report);
    if (!extracted) {
        errorText = DescribeFailure(extracted.failure(), kUnPackageFile);
        // A payload that is not the one packed must not be left to be started.
        if (extracted.failure().kind == platform::FailureKind::DigestMismatch) {
            output->Close();
            platform::DeleteFilePath(outputPath);
        }
        return false;
    }
    if (written != nullptr) {
        written->digest = extracted->digest;
        written->size = extracted->size;
    }
    return true;
}
