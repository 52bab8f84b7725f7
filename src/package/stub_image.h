// The stub image: the launcher bytes a package starts with, as a package
// writer takes them from the launcher file it is given. A launcher that is
// itself a package gives only the bytes before its payload; a signed
// launcher gives its image without the signature: the certificate table cut
// off, the security directory cleared and the PE checksum recomputed, which
// is the checksum the launcher had before it was signed. So a package made
// from a signed launcher or a signed package is byte for byte the package
// the plain launcher makes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/result.h"

namespace package {

struct StubImage {
    // The image's first bytes as the package carries them (the PE headers,
    // changed where needed); empty when nothing is changed.
    std::string head;
    // How many bytes of the launcher file the image covers, `head` included:
    // a writer writes `head`, then the file's bytes from head.size() up to
    // `length`, then `tail`.
    std::uint64_t length = 0;
    // Bytes after those: a resource section written anew (identity_image.h).
    std::string tail;

    std::uint64_t Size() const { return length + tail.size(); }
};

// The stub image of the open launcher file whose own bytes (those before a
// payload of its own) are its first `ownLength`. An InputProblem when the
// file names a certificate table inside its sections, which no signing tool
// writes. Throws as the file facility does (run it under platform::Guard).
platform::Result<StubImage> ReadStubImage(platform::File& launcher, std::uint64_t ownLength);

// Sets the PE checksum field at `checksumAt` in `image.head` to the
// checksum of the whole image (head, the launcher's bytes, tail).
void SetStubImageChecksum(platform::File& launcher, StubImage& image, std::size_t checksumAt);

// Writes `image` of the open `launcher` to `target` at its position: the
// head, the launcher's bytes after it, the tail. Returns the bytes written
// (fewer than image.Size() when the launcher was cut short meanwhile).
// Throws as the file facility does (run it under platform::Guard).
std::uint64_t WriteStubImage(platform::File& target, platform::File& launcher, const StubImage& image,
                             const platform::CopyProgress& progress = {});

// A change a packing tool makes to a stub image before it is written (a
// product identity): kept apart so that the launcher links none of it.
class StubImageChange {
public:
    virtual ~StubImageChange() = default;
    // An InputProblem when the launcher cannot take the change.
    // Throws as the file facility does (run it under platform::Guard).
    virtual platform::Status Apply(platform::File& launcher, StubImage& image) const = 0;
};

}  // namespace package
