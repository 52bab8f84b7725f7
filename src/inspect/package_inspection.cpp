/*
 * Builds a PackageInspection from one open package file. Examine takes the file's length, locates
 * the record the way the launcher does, then runs DescribeRecord, DescribeTail and DescribeDigest
 * in that order, because each later step reads fields the earlier ones set. A later finding never
 * replaces an earlier one: once `problem` is set, further steps only add facts, and a read failure
 * ends the examination early. InspectPackage opens the file itself, while InspectOpenPackage works
 * on the caller's handle and can leave the digest unread.
 */
#include "inspect/package_inspection.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "package/package_engine.h"
#include "package/payload_digest.h"
#include "package/record_placement.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/system_text.h"

namespace inspect {

namespace {

constexpr std::uint64_t kRecordSize = kPackageFilePropertySize;

using package::FoundRecord;
using package::Search;

// ": " and the system's text for `code` without its line break; empty when
// the system has no text for it.
std::string CauseText(std::uint32_t code) {
    std::string cause = platform::SystemErrorText(code);
    // Trailing line breaks and blanks are stripped, so a system text ending in "\r\n" reads ":
    // text" inside a one-line problem.
    while (!cause.empty() && (cause.back() == '\n' || cause.back() == '\r' || cause.back() == ' ')) {
        cause.pop_back();
    }
    return cause.empty() ? std::string() : ": " + cause;
}

// Why the file could not be read, or the problem of the package itself.
std::string ProblemOf(const platform::Failure& failure, std::uint64_t length) {
    // A system error code takes precedence over the failure's kind, so an unreadable file is never
    // reported as short or record-less.
    if (failure.systemCode) return "the file could not be read" + CauseText(*failure.systemCode);
    // A file too short to hold a record is reported as such whatever kind the failure has.
    if (failure.kind == platform::FailureKind::TooShort || length < kRecordSize) {
        return "the file is shorter than a record (608 bytes)";
    }
    if (failure.kind == platform::FailureKind::NoRecord) return "no package record found";
    return platform::FailureWords(failure);
}

void DescribeRecord(PackageInspection& result, const FoundRecord& found) {
    const PackageFileProperty& record = found.record;
    result.recordFound = true;
    result.recordPosition = found.position;
    // The name runs to the first NUL, or fills the whole field when it has none.
    result.payloadName.assign(record.szFileName,
                              std::find(record.szFileName, record.szFileName + sizeof record.szFileName, '\0'));
    result.payloadSize = record.ullFileSize;
    result.payloadOffset = record.ullDataOffset;
    // For example, a record at byte 9000 of a 10000-byte file leaves 1000 minus kRecordSize bytes
    // after the trailer.
    result.trailingBytes = result.packageLength - (found.position + kRecordSize);
    // Reserved text that is not digest-shaped leaves `digestText` empty, and DescribeDigest then
    // skips the payload.
    if (package::IsDigestText(record.szReserved, sizeof record.szReserved)) {
        result.digestText.assign(record.szReserved, package::kDigestTextLength);
    }
    // The payload lies directly before its record, after the stub.
    if (result.payloadOffset == 0) {
        result.problem = "the record's payload starts at byte 0, where the stub belongs";
    } else if (!package::PayloadEndsAtRecord(record, found.position)) {
        result.problem = FormatText(
            "the record's payload (offset %llu, %llu bytes) does not end where the record starts "
            "(byte %llu)",
            static_cast<unsigned long long>(result.payloadOffset),
            static_cast<unsigned long long>(result.payloadSize),
            static_cast<unsigned long long>(found.position));
    }
}

void DescribeTail(PackageInspection& result, platform::File& file) {
    // The payload offset is also the stub's length, so the identity is read only when that length
    // fits inside the file.
    if (result.payloadOffset <= result.packageLength) {
        package::ReadStubIdentity(file, result.payloadOffset, result.identity);
    }
    if (!result.identity.resourceProblem.empty() && result.problem.empty()) {
        result.problem = "the resource section is malformed: " + result.identity.resourceProblem;
    }
    package::CertificateTable table;
    // Any trailing bytes start as Unknown; only a certificate table that exactly matches them
    // below turns this into CertificateTable.
    result.tail = result.trailingBytes == 0 ? PackageInspection::Tail::None : PackageInspection::Tail::Unknown;
    if (!package::FindCertificateTable(file, table)) return;
    result.certificateDeclared = true;
    result.certificateOffset = table.offset;
    result.certificateSize = table.size;
    const package::CertificateTail tail = package::DescribeTail(file, result.recordPosition, table);
    // The launcher reads such a package as unsigned, and so does the inspector.
    if (!tail.exact && package::TableBelongsToTheStub(file, table, result.payloadOffset)) return;
    if (tail.exact) {
        result.tail = PackageInspection::Tail::CertificateTable;
        result.certificatePadding = tail.padding;
    } else if (result.problem.empty()) {
        result.problem = FormatText(
            "the PE header names a certificate table (offset %llu, %llu bytes) that is "
            "not the %llu bytes after the trailer",
            static_cast<unsigned long long>(table.offset), static_cast<unsigned long long>(table.size),
            static_cast<unsigned long long>(result.trailingBytes));
    }
}

void DescribeDigest(PackageInspection& result, platform::File& file) {
    if (result.digestText.empty()) return;
    const platform::Result<std::string> digest =
        package::DigestOfRange(file, result.payloadOffset, result.payloadSize);
    // Only a failure carrying a system code is reported as a read problem; any other failure to
    // hash the range falls through and counts as a mismatch.
    if (!digest && digest.failure().systemCode) {
        if (result.problem.empty()) result.problem = ProblemOf(digest.failure(), result.packageLength);
        return;
    }
    result.digest = digest && package::SameDigestText(*digest, result.digestText.c_str())
                        ? PackageInspection::Digest::Verified
                        : PackageInspection::Digest::Mismatch;
    if (result.digest == PackageInspection::Digest::Mismatch && result.problem.empty()) {
        result.problem = kDigestMismatchProblem;
    }
}

// Everything is read through the one open file.
void Examine(PackageInspection& result, platform::File& file, DigestCheck check) {
    // Guard turns anything thrown while taking the length into a failure, so InspectPackage
    // returns a result instead of throwing.
    const platform::Result<std::uint64_t> length = platform::Guard([&] { return file.Length(); });
    if (!length) {
        result.problem = ProblemOf(length.failure(), 0);
        return;
    }
    result.packageLength = *length;
    // The launcher's own search decides; a record it would not take (one in
    // or after a signed package's certificate table) is still described.
    platform::Result<FoundRecord> found = package::LocateRecord(file, Search::SignedBytesOnly);
    // `usable` records whether the launcher itself would take the record. The second, unrestricted
    // search runs only when the first failed for a reason other than a system error.
    const bool usable = found.ok();
    if (!usable && !found.failure().systemCode) found = package::LocateRecord(file, Search::Anywhere);
    if (!found) {
        result.problem = ProblemOf(found.failure(), result.packageLength);
        return;
    }
    DescribeRecord(result, *found);
    // DescribeTail is wrapped in Guard because it reads the file. Fields it set before a throw
    // stay in the result.
    const platform::Result<bool> tail = platform::Guard([&] {
        DescribeTail(result, file);
        return true;
    });
    if (!tail) {
        if (result.problem.empty()) result.problem = ProblemOf(tail.failure(), result.packageLength);
        return;
    }
    // The record is where a signed package has it, but the table holds more
    // than its signatures.
    if (!usable && result.problem.empty()) {
        result.problem = "the certificate table holds bytes that are not its signatures";
    }
    // With LeftToTheCopy, `digest` stays None even when the record carries a digest text.
    if (check == DigestCheck::ReadPayload) DescribeDigest(result, file);
}

}  // namespace

PackageInspection InspectPackage(const std::string& path) {
    PackageInspection result;
    result.packagePath = path;
    platform::Result<platform::File> file = platform::OpenFile(path, platform::File::Mode::ReadExisting);
    if (!file) {
        result.problem = "cannot open the file" + CauseText(*file.failure().systemCode);
        return result;
    }
    result.opened = true;
    Examine(result, *file, DigestCheck::ReadPayload);
    return result;
}

PackageInspection InspectOpenPackage(platform::File& file, const std::string& shownPath, DigestCheck check) {
    PackageInspection result;
    result.packagePath = shownPath;
    // The handle is taken as already open, so `opened` is set without any check.
    result.opened = true;
    Examine(result, file, check);
    return result;
}

}  // namespace inspect
