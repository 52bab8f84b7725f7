#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/error_text.h"
#include "package/package_file.h"
#include "package/payload_digest.h"
#include "package/record_placement.h"
#include "platform/files.h"

namespace {

constexpr std::uint64_t kRecordSize = kPackageFilePropertySize;
constexpr std::uint64_t kMarkerOffset = 280;   // of the marker field in a record
constexpr std::size_t kScanBlockSize = 131072;

// The highest position in the first `length` bytes of `block` where the
// marker and its NUL start, or npos. Positions are sifted 64 at a time by
// their first and last byte, sixteen to a vector (in random bytes one
// position in 65,536 passes), and only a group with a position that passes
// is compared in full.
std::size_t LastMarkerIn(const std::vector<char>& block, std::size_t length,
                         const std::string& markerWithNul) {
    const std::size_t n = markerWithNul.size();
    if (n == 0 || length < n) return std::string::npos;
    const char* const data = block.data();
    const char* const needle = markerWithNul.data();
    const auto matchesAt = [&](std::size_t position) {
        return data[position] == needle[0] && std::memcmp(data + position, needle, n) == 0;
    };

    typedef char Lanes __attribute__((vector_size(16)));
    constexpr std::size_t kLanes = sizeof(Lanes);
    constexpr std::size_t kGroup = 4 * kLanes;
    Lanes firsts;
    Lanes lasts;
    for (std::size_t i = 0; i < kLanes; ++i) {
        firsts[i] = needle[0];
        lasts[i] = needle[n - 1];
    }
    // The lanes of positions base .. base + 15 whose first and last bytes
    // fit; reads up to base + n - 1 + 16 bytes.
    const auto sift = [&](std::size_t base) {
        Lanes heads;
        Lanes tails;
        std::memcpy(&heads, data + base, kLanes);
        std::memcpy(&tails, data + base + n - 1, kLanes);
        return (heads == firsts) & (tails == lasts);
    };

    // Candidates are 0 .. end - 1.
    std::size_t end = length - n + 1;
    while (end >= kGroup) {
        const std::size_t base = end - kGroup;
        const auto hits = sift(base) | sift(base + kLanes) | sift(base + 2 * kLanes) |
                          sift(base + 3 * kLanes);
        std::uint64_t halves[2];
        std::memcpy(halves, &hits, sizeof(halves));
        if ((halves[0] | halves[1]) != 0) {
            for (std::size_t i = kGroup; i-- > 0;) {
                if (matchesAt(base + i)) return base + i;
            }
        }
        end = base;
    }
    while (end-- > 0) {
        if (matchesAt(end)) return end;
    }
    return std::string::npos;
}

// The record nearest the end of the package, scanning back from L - 608 down
// to position 1 (the first byte is never a record start). Rather than reading
// every candidate, the file is read backwards in large blocks that overlap by
// the marker's length, and each block is searched for the marker text; the
// last hit that lies at a candidate's marker field is the record.
bool ScanBackForRecord(platform::File& package, std::uint64_t length, PackageFileProperty& out,
                       std::uint64_t& recordPosition) {
    std::string marker;
    CPackageFile::BuildMarker(marker);
    const std::string markerWithNul(marker.c_str(), marker.size() + 1);
    const std::uint64_t markerLength = markerWithNul.size();
    if (length <= kRecordSize) return false;  // the only candidate would be position 0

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
            if (CPackageFile::IsRecord(candidate)) {
                std::memcpy(static_cast<void*>(&out), &candidate, sizeof(candidate));
                recordPosition = position;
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

enum class Search { SignedBytesOnly, Anywhere };

// Opens the package and finds its record. A package whose stub names a
// certificate table is signed: with SignedBytesOnly its record is taken only
// from right before that table, so that nothing the signature does not cover
// (the table itself, bytes after it) can supply a record. Any other package
// is scanned back from its end.
bool LocateRecord(ErrorText& errorText, PackageFileProperty& out, const std::string& packagePath,
                  std::uint64_t* recordPosition, Search search) {
    platform::File package;
    if (!package.Open(packagePath, platform::File::Mode::ReadExisting)) {
        FormatErrorText(errorText, "Open file [%s] failt [%s]", packagePath.c_str(),
                        "CPackageFile::GetFilePro");
        return false;
    }
    const std::uint64_t length = package.Length();
    if (length < kRecordSize) {
        FormatErrorTextWithoutCause(errorText, "The file[%s] is invalid1 %s",
                                    packagePath.c_str(), "CPackageFile::GetFilePro");
        return false;
    }
    std::uint64_t position = 0;
    CertificateTable table;
    const bool found = search == Search::SignedBytesOnly && FindCertificateTable(package, table)
                           ? FindRecordBeforeTable(package, table, out, position)
                           : ScanBackForRecord(package, length, out, position);
    if (found && recordPosition != nullptr) *recordPosition = position;
    return found;
}

bool LocateRecordReportingReadErrors(ErrorText& errorText, PackageFileProperty& out,
                                     const std::string& packagePath,
                                     std::uint64_t* recordPosition, Search search) {
    try {
        return LocateRecord(errorText, out, packagePath, recordPosition, search);
    } catch (const platform::FileError& error) {
        platform::FormatFileErrorText(errorText, error, error.Path(), "CPackageFile::GetFilePro");
        return false;
    }
}

// Steps 2 to 7 of an extraction; throws what the file facility throws.
bool CopyPayload(ErrorText& errorText, const PackageFileProperty& record,
                 platform::File& package, platform::File& output,
                 const std::string& outputPath, const std::string& packagePath,
                 const CPackageFile::PayloadProgress& progress, bool& digestMismatch,
                 WrittenPayload* written) {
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
        FormatErrorTextWithoutCause(errorText, "The file is invalid [%s]", kOperation);
        return false;
    }
    package.Seek(record.ullDataOffset);
    if (written != nullptr && !output.Identity(written->identity)) return false;

    // A record that carries a digest has the copy checked against it, in
    // the same pass; any other reserved text is ignored. The same digest
    // tells what was written.
    const bool checkRecord = IsDigestText(record.szReserved, sizeof(record.szReserved));
    std::unique_ptr<PayloadDigest> digest;
    if (checkRecord || written != nullptr) digest = std::make_unique<PayloadDigest>();

    // The bytes need not pass through this process: the file facility
    // copies them (inside the kernel on Linux) and the digest, when there is
    // one, reads the same range beside the copy.
    platform::CopyProgress report;
    if (progress) {
        progress(record, 0);
        report = [&](std::uint64_t copied) { progress(record, copied); };
    }
    if (output.CopyFrom(package, record.ullFileSize, FeedDigest(digest.get()), report) <
        record.ullFileSize) {
        FormatErrorTextWithoutCause(errorText, "The file is invalid [%s]", kOperation);
        return false;
    }
    if (written != nullptr) {
        written->digest = digest->Text();
        written->size = record.ullFileSize;
    }
    if (checkRecord && !SameDigestText(digest->Text(), record.szReserved)) {
        digestMismatch = true;
        FormatErrorTextWithoutCause(errorText, "The file is invalid [%s]", kOperation);
        return false;
    }
    return true;
}

}  // namespace

bool CPackageFile::GetFilePro(ErrorText& errorText, PackageFileProperty& out,
                              std::string packagePath) {
    return FindRecord(errorText, out, std::move(packagePath), nullptr);
}

bool CPackageFile::FindRecord(ErrorText& errorText, PackageFileProperty& out,
                              std::string packagePath, std::uint64_t* recordPosition) {
    return LocateRecordReportingReadErrors(errorText, out, packagePath, recordPosition,
                                           Search::SignedBytesOnly);
}

bool CPackageFile::FindLastRecord(ErrorText& errorText, PackageFileProperty& out,
                                  std::string packagePath, std::uint64_t* recordPosition) {
    return LocateRecordReportingReadErrors(errorText, out, packagePath, recordPosition,
                                           Search::Anywhere);
}

bool CPackageFile::UnPackageFile(ErrorText& errorText, std::string outputPath,
                                 std::string packagePath, const PayloadProgress& progress,
                                 WrittenPayload* written) {
    PackageFileProperty record;
    platform::File package;
    platform::File output;
    bool result = false;
    bool digestMismatch = false;
    try {
        // A file without a record would otherwise fail with no message at
        // all, and the report would name no cause.
        ErrorText scanText;
        std::uint64_t recordPosition = 0;
        if (!FindRecord(scanText, record, packagePath, &recordPosition)) {
            if (scanText.empty()) {
                FormatErrorTextWithoutCause(errorText, "The file is invalid [%s]",
                                            "CPackageFile::UnPackageFile");
            } else {
                errorText = scanText;
            }
        } else if (!PayloadEndsAtRecord(record, recordPosition)) {
            // Only what the inspector calls sound is extracted.
            FormatErrorTextWithoutCause(errorText, "The file is invalid [%s]",
                                        "CPackageFile::UnPackageFile");
        } else {
            result = CopyPayload(errorText, record, package, output, outputPath, packagePath,
                                 progress, digestMismatch, written);
        }
    } catch (const platform::FileError& error) {
        platform::FormatFileErrorText(errorText, error, error.Path(), "CPackageFile::UnPackageFile");
        result = false;
    } catch (const std::bad_alloc&) {
        result = false;
    }
    package.Close();
    output.Close();
    // A payload that is not the one packed must not be left to be started.
    if (digestMismatch) platform::DeleteFilePath(outputPath);
    return result;
}
