// Where a package's record and payload may lie. Every reader decides with
// these functions alone, so that the inspector calls sound exactly the
// packages the launcher installs. A failed read throws, as the file facility does.
#pragma once

#include <cstdint>

#include "package/package_file_property.h"
#include "platform/files.h"

namespace package {

// The certificate table a PE stub names in its security data directory.
struct CertificateTable {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// A signing tool pads the file to a multiple of 8 bytes before its table.
inline constexpr std::uint64_t kMostCertificatePadding = 7;

// True and the table when the file starts with a PE header whose security
// data directory names a table (nonzero offset and size); false for any
// other file: an ELF launcher, an unsigned Windows one.
// Throws as the file facility does (run it under platform::Guard).
bool FindCertificateTable(platform::File& file, CertificateTable& table);

// The record of a signed package, which lies only in the signed bytes: the
// table must end exactly at the end of the file and hold nothing but its
// signatures (each entry one DER object, padded to 8 bytes), and the record
// ends right before it, after 0 to 7 zero padding bytes. True, the record and
// its position when there is one there; no record is looked for inside or
// after the table. Throws as the file facility does (run it under platform::Guard).
bool FindRecordBeforeTable(platform::File& file, const CertificateTable& table,
                           PackageFileProperty& record, std::uint64_t& position);

// The record nearest the end of the file, scanning back from its length
// minus 608 down to position 1 (a record never starts at the first byte).
// True, the record and its position, when there is one.
bool FindRecordNearEnd(platform::File& package, PackageFileProperty& record,
                       std::uint64_t& position);

// Whether a table that does not end the file belongs to the stub of an
// unsigned package: a launcher signed before it was packed whole, as older
// packers did. The table must lie wholly before the payload (which starts at
// `payloadOffset`), and the signed image it ends must be no package itself
// (hold no record). Such a signature covers none of the payload, so the
// system shows no publisher, exactly as for an unsigned package: the record
// is the one found from the end. Throws as the file facility does (run it under platform::Guard).
bool TableBelongsToTheStub(platform::File& file, const CertificateTable& table, std::uint64_t payloadOffset);

// Whether the bytes after the trailer at `recordPosition` are exactly the
// certificate table, after 0 to 7 zero padding bytes, ending the file.
struct CertificateTail {
    bool exact = false;
    std::uint64_t padding = 0;
};
CertificateTail DescribeTail(platform::File& file, std::uint64_t recordPosition,
                             const CertificateTable& table);

// Whether the record at `recordPosition` describes a sound payload: one that
// starts after byte 0 (a stub comes first) and ends exactly where the record
// starts.
bool PayloadEndsAtRecord(const PackageFileProperty& record, std::uint64_t recordPosition);

}  // namespace package
