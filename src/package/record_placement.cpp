#include "package/record_placement.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "package/executable_format.h"
#include "package/pe_image.h"
#include "package/record_marker.h"

namespace package {

namespace {

constexpr std::uint64_t kRecordSize = kPackageFilePropertySize;
constexpr std::uint64_t kMarkerOffset = 280;   // of the marker field in a record
constexpr std::size_t kScanBlockSize = 131072;

std::uint32_t Little32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Reads exactly `count` bytes at `offset`; false when the file has fewer.
bool ReadAt(platform::File& file, std::uint64_t offset, void* buffer, std::size_t count) {
    const std::uint64_t length = file.Length();
    if (offset > length || length - offset < count) return false;
    file.Seek(offset);
    return file.Read(buffer, count) == count;
}

// The length of the DER object (a SEQUENCE, as a PKCS#7 signature is) that
// starts at `at`, its header included; 0 when there is none.
std::uint64_t DerSequenceLength(platform::File& file, std::uint64_t at) {
    unsigned char header[6] = {};
    if (!ReadAt(file, at, header, 2) || header[0] != 0x30) return 0;
    if (header[1] < 0x80) return 2 + std::uint64_t{header[1]};
    const std::size_t count = header[1] & 0x7F;
    if (count == 0 || count > 4 || !ReadAt(file, at + 2, header + 2, count)) return 0;
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | header[2 + i];
    return 2 + count + length;
}

std::uint64_t RoundUpToEight(std::uint64_t value) { return (value + 7) & ~std::uint64_t{7}; }

// Whether the table is nothing but its signatures: entries of an 8-byte
// header (length, revision, type) and one DER object each, every entry padded
// only up to the next multiple of 8, the last one ending the table. Bytes a
// signature does not account for (a payload and a record put in by someone
// who grew the length fields) make the table malformed.
bool TableHoldsOnlySignatures(platform::File& file, const CertificateTable& table) {
    constexpr std::uint64_t kEntryHeader = 8;
    std::uint64_t at = table.offset;
    const std::uint64_t end = table.offset + table.size;
    while (at < end) {
        unsigned char header[kEntryHeader];
        if (end - at < kEntryHeader || !ReadAt(file, at, header, sizeof header)) return false;
        const std::uint64_t entryLength = Little32(header);
        const std::uint64_t derLength = DerSequenceLength(file, at + kEntryHeader);
        if (derLength == 0 || entryLength < kEntryHeader + derLength ||
            entryLength > RoundUpToEight(kEntryHeader + derLength) ||
            RoundUpToEight(entryLength) > end - at) {
            return false;
        }
        at += RoundUpToEight(entryLength);
    }
    return at == end;
}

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
    const std::string marker = RecordMarker();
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
            if (HoldsRecordMarker(candidate)) {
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

}  // namespace

bool FindRecordNearEnd(platform::File& package, PackageFileProperty& record,
                       std::uint64_t& position) {
    return ScanBackForRecord(package, package.Length(), record, position);
}

bool FindCertificateTable(platform::File& file, CertificateTable& table) {
    package::executable::PeHeaders pe;
    package::pe::DirectoryFields fields;
    if (!package::executable::ReadPeHeaders(file, 0, file.Length(), pe) || !package::pe::DirectoryFieldsOf(pe.optionalMagic, fields)) {
        return false;
    }
    const std::size_t needed = fields.directoriesAt + (package::pe::kSecurityDirectory + 1) * 8;
    unsigned char optional[112 + 5 * 8];
    if (pe.optionalSize < needed || !ReadAt(file, pe.OptionalHeaderAt(), optional, needed)) return false;
    if (Little32(optional + fields.countAt) <= package::pe::kSecurityDirectory) return false;
    const unsigned char* security = optional + fields.directoriesAt + package::pe::kSecurityDirectory * 8;
    table.offset = Little32(security);
    table.size = Little32(security + 4);
    return table.offset != 0 && table.size != 0;
}

bool FindRecordBeforeTable(platform::File& file, const CertificateTable& table,
                           PackageFileProperty& record, std::uint64_t& position) {
    const std::uint64_t length = file.Length();
    if (table.offset > length || table.size != length - table.offset) return false;
    if (!TableHoldsOnlySignatures(file, table)) return false;
    for (std::uint64_t pad = 0; pad <= kMostCertificatePadding; ++pad) {
        // Position 0 is never a record: a stub comes first.
        if (table.offset < kRecordSize + pad + 1) return false;
        const std::uint64_t candidate = table.offset - pad - kRecordSize;
        // Each longer padding adds the byte just before the shorter one's.
        unsigned char padByte = 0;
        if (pad > 0 && (!ReadAt(file, table.offset - pad, &padByte, 1) || padByte != 0)) {
            return false;
        }
        PackageFileProperty found;
        if (ReadAt(file, candidate, &found, sizeof found) && HoldsRecordMarker(found)) {
            std::memcpy(static_cast<void*>(&record), &found, sizeof found);
            position = candidate;
            return true;
        }
    }
    return false;
}

bool TableBelongsToTheStub(platform::File& file, const CertificateTable& table, std::uint64_t payloadOffset) {
    const std::uint64_t signedEnd = table.offset + table.size;
    if (signedEnd < table.offset || signedEnd > payloadOffset || signedEnd >= file.Length()) return false;
    // A signed package with something appended is not the stub of a new
    // one: bytes after a valid signature stay refused.
    PackageFileProperty inner;
    std::uint64_t innerPosition = 0;
    return !ScanBackForRecord(file, signedEnd, inner, innerPosition);
}

CertificateTail DescribeTail(platform::File& file, std::uint64_t recordPosition,
                            const CertificateTable& table) {
    CertificateTail tail;
    const std::uint64_t trailerEnd = recordPosition + kRecordSize;
    const std::uint64_t length = file.Length();
    if (table.offset < trailerEnd || table.offset - trailerEnd > kMostCertificatePadding ||
        table.offset > length || table.size != length - table.offset) {
        return tail;
    }
    unsigned char padding[kMostCertificatePadding] = {};
    const std::size_t count = static_cast<std::size_t>(table.offset - trailerEnd);
    if (count > 0 && (!ReadAt(file, trailerEnd, padding, count) ||
                      !std::all_of(padding, padding + count, [](unsigned char b) { return b == 0; }))) {
        return tail;
    }
    tail.exact = true;
    tail.padding = count;
    return tail;
}

bool PayloadEndsAtRecord(const PackageFileProperty& record, std::uint64_t recordPosition) {
    return record.ullDataOffset > 0 && record.ullDataOffset <= recordPosition &&
           record.ullFileSize == recordPosition - record.ullDataOffset;
}

}  // namespace package
