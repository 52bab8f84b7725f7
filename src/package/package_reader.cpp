// CPackageFile's reading side: the launcher's texts around the extraction
// road.
#include "package/package_file.h"
#include "package/package_messages.h"

namespace {

// These are the step names that reports carry for each failure.
constexpr char kGetFilePro[] = "CPackageFile::GetFilePro";
constexpr char kUnPackageFile[] = "CPackageFile::UnPackageFile";

// The step a failure of the package is reported in: one too short, or
// unreadable, is the scan's failure; anything else the extraction's.
const char* ReportingStep(const platform::Failure& failure) {
    // A package that is too short, or one whose read failed with a system code, is reported as a
    // failure of the scan.
    const bool scan = failure.kind == platform::FailureKind::TooShort || failure.systemCode.has_value();
    return scan ? kGetFilePro : kUnPackageFile;
}

}  // namespace

bool CPackageFile::UnPackageFile(ErrorText& errorText, const package::OutputMaker& makeOutput,
                                 platform::File& package, const std::string& packageName,
                                 platform::File* packageCopy, const PayloadProgress& progress,
                                 WrittenPayload* written) {
    const platform::File* output = nullptr;
    bool outputFailed = false;
    // The wrapper remembers whether making the output failed and which file it made, so that a
    // failure can be traced to the output rather than the package.
    const auto make = [&]() -> platform::Result<platform::File*> {
        platform::Result<platform::File*> made = makeOutput();
        outputFailed = !made;
        if (made) output = *made;
        return made;
    };
    package::ExtractOptions options;
    options.packageCopy = packageCopy;
    options.keepWritten = written != nullptr;
    options.progress = progress;
    const platform::Result<WrittenPayload> extracted = package::ExtractPayloadInto(package, make, options);
    if (!extracted) {
        const platform::Failure& failure = extracted.failure();
        // Failures of the output are reported under UnPackageFile with the output's own path.
        // Every other failure (package or package copy) goes through ReportingStep, with the
        // package's opened path shown as `packageName`.
        if (outputFailed || (output != nullptr && failure.path == output->Path())) {
            errorText = package::DescribeFailure(failure, kUnPackageFile);
        } else {
            errorText = package::DescribeFailure(failure, ReportingStep(failure), {{package.Path(), packageName}});
        }
        return false;
    }
    // `written` is filled only when the caller asked for it, matching `keepWritten` above.
    if (written != nullptr) *written = *extracted;
    return true;
}
