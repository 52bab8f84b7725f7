// What a package holds: where its record is, what the record says, what
// follows the trailer and whether the payload matches its digest. The
// launcher's own package engine and placement rules decide.
#pragma once

#include <cstdint>
#include <string>

#include "package/identity_reader.h"
#include "platform/files.h"

namespace inspect {

struct PackageInspection {
    enum class Tail { None, CertificateTable, Unknown };
    enum class Digest { None, Verified, Mismatch };

    std::string packagePath;
    bool opened = false;
    std::uint64_t packageLength = 0;

    bool recordFound = false;
    std::uint64_t recordPosition = 0;
    std::string payloadName;
    std::uint64_t payloadSize = 0;
    std::uint64_t payloadOffset = 0;  // also the stub's length

    // Bytes after the trailer, and what they are.
    std::uint64_t trailingBytes = 0;
    Tail tail = Tail::None;

    // The certificate table the stub's PE header declares (its security data
    // directory); `declared` false when the stub is no PE file or names none.
    bool certificateDeclared = false;
    std::uint64_t certificateOffset = 0;
    std::uint64_t certificateSize = 0;
    std::uint64_t certificatePadding = 0;  // zero bytes between trailer and table

    Digest digest = Digest::None;
    std::string digestText;  // as stored in the record; empty without one

    // What a Windows stub shows of itself: its version record's texts and
    // whether it has an icon (empty for any other stub).
    package::StubIdentity identity;

    // Empty for a sound package, else why it is not one.
    std::string problem;

    bool Sound() const { return problem.empty(); }
};

// Examines the package at `path`, opened once and read through that one
// handle. Never throws.
PackageInspection InspectPackage(const std::string& path);

// The problem of a package whose payload does not match its digest.
inline constexpr char kDigestMismatchProblem[] = "the payload does not match its digest";

// Whether the inspection reads the payload to check it against its digest,
// or leaves the check to a copy of the payload that checks it as it goes
// (extract: the payload is then read once).
enum class DigestCheck { ReadPayload, LeftToTheCopy };

// Examines a package that is already open; `shownPath` names it. With
// LeftToTheCopy the digest is left unread (`digest` stays None).
PackageInspection InspectOpenPackage(platform::File& file, const std::string& shownPath,
                                     DigestCheck check = DigestCheck::ReadPayload);

}  // namespace inspect
