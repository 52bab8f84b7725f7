// CPackageFile's writing side: the launcher's texts around the build road.
#include <cstdint>
#include <optional>

#include "package/package_file.h"
#include "package/package_messages.h"
#include "platform/file_identity.h"
#include "platform/last_error.h"

namespace {

constexpr char kOperation[] = "CPackageFile::WriteFileData";

// Why `path` cannot be an input or the target, when the kind says so.
std::optional<std::uint32_t> RefusalCode(platform::FileKind kind, bool target) {
    // A regular file is never refused. The codes for a missing or unreadable file come from the
    // system's last error, which KindOfFile is expected to have just set.
    switch (kind) {
        case platform::FileKind::Regular: return std::nullopt;
        // A missing target is allowed because the build creates it, while a missing input is
        // refused.
        case platform::FileKind::Missing: return target ? std::nullopt : std::optional(platform::GetLastErrorCode());
        case platform::FileKind::Unreadable: return platform::GetLastErrorCode();
        case platform::FileKind::Folder: return platform::IsFolderErrorCode();
        case platform::FileKind::Special: return platform::NotPlainFileErrorCode();
    }
    // This is reached only for a kind value outside the listed enumerators.
    return platform::NotPlainFileErrorCode();
}

}  // namespace

bool CPackageFile::CheckPackagePaths(ErrorText& errorText, const std::string& packagePath,
                                     const std::string& stubPath, const std::string& payloadPath) {
    // An empty path is refused as not a plain file before KindOfFile is asked about it.
    if (packagePath.empty()) {
        errorText = package::DescribeRefusal(packagePath, kOperation, platform::NotPlainFileErrorCode());
        return false;
    }
    if (const auto code = RefusalCode(platform::KindOfFile(packagePath), true)) {
        errorText = package::DescribeRefusal(packagePath, kOperation, *code);
        return false;
    }
    // The package may take the payload's place (its bytes are held before
    // the package is moved there), never the launcher's.
    if (platform::SameFile(packagePath, stubPath)) {
        // A target that is the launcher itself is reported with the code for an existing file.
        errorText = package::DescribeRefusal(packagePath, kOperation, platform::AlreadyExistsErrorCode());
        return false;
    }
    // The stub is checked before the payload, so only the first faulty input is reported.
    for (const std::string* input : {&stubPath, &payloadPath}) {
        if (const auto code = RefusalCode(platform::KindOfFile(*input), false)) {
            errorText = package::DescribeRefusal(*input, kOperation, *code);
            return false;
        }
    }
    return true;
}

bool CPackageFile::PackageFile(ErrorText& errorText, const std::string& packagePath,
                               const PackageInput& stub, const PackageInput& payload,
                               const PackageOptions& options) {
    package::BuildRequest request{stub, payload, packagePath};
    // This road always asks for working copies. Where none can be made, BuildPackage reads the
    // inputs in place.
    request.workingCopies = true;
    request.storeDigest = options.storeDigest;
    const package::Built built = package::BuildPackage(request);
    if (built.ok()) return true;
    const package::BuildFailure& failure = *built.failure;
    // A write failure carries the path of the file that failed and the name the user knows it by,
    // and DescribeFailure chooses the message. Create and move failures become a refusal naming
    // the target, with the system code, or 0 when there is none.
    if (failure.step == package::BuildStep::Write) {
        errorText = package::DescribeFailure(failure.failure, kOperation, {{failure.failure.path, failure.shownPath}});
    } else {
        errorText = package::DescribeRefusal(failure.shownPath, kOperation, failure.failure.systemCode.value_or(0));
    }
    return false;
}
