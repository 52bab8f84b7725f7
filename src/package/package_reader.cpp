#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "app/error_text.h"
#include "package/package_file.h"
#include "platform/files.h"

namespace {

constexpr std::uint64_t kRecordSize = kPackageFilePropertySize;
constexpr std::uint64_t kMarkerOffset = 280;   // of the marker field in a record
constexpr std::size_t kCopyBlockSize = 1048576;
constexpr std::size_t kScanBlockSize = 1048576;

// The highest position in the first `length` bytes of `block` where the
// marker and its NUL start, or npos.
std::size_t LastMarkerIn(const std::vector<char>& block, std::size_t length,
                         const std::string& markerWithNul) {
    const std::boyer_moore_horspool_searcher searcher(markerWithNul.begin(), markerWithNul.end());
    std::size_t last = std::string::npos;
    auto from = block.begin();
    const auto end = block.begin() + static_cast<std::ptrdiff_t>(length);
    while (true) {
        const auto found = std::search(from, end, searcher);
        if (found == end) break;
        last = static_cast<std::size_t>(found - block.begin());
        from = found + 1;
    }
    return last;
}

}  // namespace

// Finds the record nearest the end of the package. A record may start at any
// position from L - 608 down to 1 (the first byte is never a record start),
// and anything may follow it, such as a code-signing table. Rather than
// reading every candidate, the file is read backwards in large blocks that
// overlap by the marker's length, and each block is searched for the marker
// text; the last hit that lies at a candidate's marker field is the record.
bool CPackageFile::GetFilePro(std::string& errorText, PackageFileProperty& out,
                              std::string packagePath) {
    std::string marker;
    BuildMarker(marker);
    const std::string markerWithNul(marker.c_str(), marker.size() + 1);
    const std::uint64_t markerLength = markerWithNul.size();

    platform::File package;
    if (!package.Open(packagePath, platform::File::Mode::ReadExisting)) {
        FormatErrorText(errorText, "Open file [%s] failt [%s]", packagePath.c_str(),
                        "CPackageFile::GetFilePro");
        return false;
    }
    const std::uint64_t length = package.Length();
    if (length < kRecordSize) {
        FormatErrorText(errorText, "The file[%s] is invalid1 %s", packagePath.c_str(),
                        "CPackageFile::GetFilePro");
        return false;
    }
    if (length == kRecordSize) return false;  // the only candidate would be position 0

    // Marker positions of the candidates 1 .. L - 608.
    const std::uint64_t lowestMarker = 1 + kMarkerOffset;
    std::uint64_t end = length - kRecordSize + kMarkerOffset + markerLength;  // exclusive
    std::vector<char> block(kScanBlockSize);
    while (end - lowestMarker >= markerLength) {
        const std::uint64_t start = std::max(lowestMarker, end - std::min<std::uint64_t>(end, kScanBlockSize));
        const std::size_t wanted = static_cast<std::size_t>(end - start);
        package.Seek(start);
        if (package.Read(block.data(), wanted) < wanted) return false;

        const std::size_t hit = LastMarkerIn(block, wanted, markerWithNul);
        if (hit != std::string::npos) {
            const std::uint64_t position = start + hit - kMarkerOffset;
            PackageFileProperty candidate;
            package.Seek(position);
            if (package.Read(&candidate, sizeof(candidate)) < sizeof(candidate)) return false;
            if (IsRecord(candidate)) {
                std::memcpy(static_cast<void*>(&out), &candidate, sizeof(candidate));
                return true;
            }
            // The file changed under us; look further down.
            end = start + hit + markerLength - 1;
            continue;
        }
        if (start == lowestMarker) break;
        end = start + markerLength - 1;
    }
    return false;
}

namespace {

// Steps 2 to 7 of an extraction; throws what the file facility throws.
bool CopyPayload(std::string& errorText, const PackageFileProperty& record,
                 platform::File& package, platform::File& output,
                 const std::string& outputPath, const std::string& packagePath) {
    static const char kOperation[] = "CPackageFile::UnPackageFile";
    if (!package.Open(packagePath, platform::File::Mode::ReadExisting)) {
        FormatErrorText(errorText, "Open file [%s] failt [%s]", packagePath.c_str(), kOperation);
        return false;
    }
    if (!output.Open(outputPath, platform::File::Mode::WriteTruncate)) {
        FormatErrorText(errorText, "Open file [%s] failt [%s]", outputPath.c_str(), kOperation);
        return false;
    }
    // The payload must lie wholly inside the package: a damaged or cut-short
    // package is refused rather than padded out with zeros.
    const std::uint64_t length = package.Length();
    if (record.ullFileSize > length || record.ullDataOffset > length - record.ullFileSize) {
        FormatErrorText(errorText, "The file is invalid [%s]", kOperation);
        return false;
    }
    package.Seek(record.ullDataOffset);

    std::vector<char> buffer(kCopyBlockSize);
    std::uint64_t remaining = record.ullFileSize;
    while (remaining > 0) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kCopyBlockSize));
        if (package.Read(buffer.data(), count) < count) {
            FormatErrorText(errorText, "The file is invalid [%s]", kOperation);
            return false;
        }
        output.Write(buffer.data(), count);
        remaining -= count;
    }
    return true;
}

}  // namespace

bool CPackageFile::UnPackageFile(std::string& errorText, std::string outputPath,
                                 std::string packagePath) {
    PackageFileProperty record;
    platform::File package;
    platform::File output;
    bool result = false;
    try {
        // A file without a record would otherwise fail with no message at
        // all, and the report would name no cause.
        std::string scanText;
        if (GetFilePro(scanText, record, packagePath)) {
            result = CopyPayload(errorText, record, package, output, outputPath, packagePath);
        } else if (scanText.empty()) {
            FormatErrorText(errorText, "The file is invalid [%s]", "CPackageFile::UnPackageFile");
        } else {
            errorText = scanText;
        }
    } catch (const platform::FileError&) {
        result = false;
    } catch (const std::bad_alloc&) {
        result = false;
    }
    package.Close();
    output.Close();
    return result;
}
