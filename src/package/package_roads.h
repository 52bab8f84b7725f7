// The two roads every program takes through the package engine: building a
// package from held inputs, and extracting a payload into a new file. The
// launcher's pack and install roads, tarvex pack and tarvex extract all go
// through these two functions; each caller only names the files and says
// the failure in its own words.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "package/package_engine.h"
#include "package/package_file_property.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/result.h"
#include "platform/temporary_file.h"

namespace package {

class StubImageChange;

// An input of a package, open and held for reading, and the path the user
// named it by: failures name that path, and the payload's record carries
// that path's file name.
struct PackageInput {
    platform::File& file;
    std::string path;
};

struct BuildRequest {
    BuildRequest(PackageInput stubInput, PackageInput payloadInput, std::string package)
        : stub(std::move(stubInput)), payload(std::move(payloadInput)), packagePath(std::move(package)) {}

    PackageInput stub;
    PackageInput payload;
    // The package file to produce.
    std::string packagePath;
    // Read each input through a working copy of it: a new file of this run's
    // own in the local application-data folder, made from the held input and
    // read back through the handle that wrote it, held from creation to
    // deletion. No file that was there before is written or deleted, packs
    // running side by side do not meet, and nobody else can change a copy
    // between its writing and its reading. Where none can be made (no
    // folder, or one someone else could change), the input is read in place.
    bool workingCopies = false;
    // The payload's digest ("xxh128:...") into the record.
    bool storeDigest = false;
    // A change to the stub's image (the product's identity); none: the
    // launcher's own image.
    const StubImageChange* stubChange = nullptr;
    // Makes the new file the package grows in, beside the target. None: a
    // name that starts with the target's own.
    std::function<platform::Status(platform::TemporaryFile&)> createPackageFile;
    package::Progress progress;
};

// The step of a build that failed: making the package's new file, writing
// it, or moving it over the target.
enum class BuildStep { Create, Write, Move };

struct BuildFailure {
    BuildStep step;
    platform::Failure failure;
    // failure.path as the user knows it: the target for the package's new
    // file, the input for its working copy.
    std::string shownPath;
};

struct [[nodiscard]] Built {
    PackageFileProperty record;  // the record written, when built
    std::optional<BuildFailure> failure;
    bool ok() const { return !failure.has_value(); }
};

// Builds a package at `request.packagePath`: the stub's own image (with the
// change, when one is given), the payload and its record, written under a
// new name beside the target and moved over it in one step once whole; the
// package takes the stub's permission bits (POSIX). The payload's files are
// closed before the move, so that the package may take the payload's place
// (Windows replaces no open file). On any failure the new file is removed
// and the target is exactly as it was.
Built BuildPackage(const BuildRequest& request);

// What an extraction wrote, so that the file about to be started can be
// checked to be that one: the identity of the handle that wrote it, the
// digest ("xxh128:...") and the length of the bytes written.
struct WrittenPayload {
    platform::FileIdentity identity;
    std::string digest;
    std::uint64_t size = 0;
};

// Told the package's record and the bytes written so far and in all (the
// payload's, and the package copy's when one is made), once the copy
// starts (with 0) and after every block.
using PayloadProgress =
    std::function<void(const PackageFileProperty& record, std::uint64_t done, std::uint64_t total)>;

// Makes the new file the payload is written to, once the package's record
// has been found: the file, open for writing and kept by the caller, or the
// failure to make it.
using OutputMaker = std::function<platform::Result<platform::File*>()>;

struct ExtractOptions {
    // A new file that gets a copy of the whole package in the same pass (the
    // package is then read once, from its start to its end); the copy is a
    // by-product the output never depends on. None: only the payload is read.
    platform::File* packageCopy = nullptr;
    // Return the output's identity and the digest of the bytes written.
    bool keepWritten = false;
    PayloadProgress progress;
};

// Finds the record of the held `package` (the launcher's rule: a signed
// package's record only right before its certificate table), makes the
// output and copies the payload into it. Only a payload that ends where its
// record starts is copied, and one whose record carries a digest must match
// it (FailureKind::DigestMismatch). The failure names the file it
// concerns as it was opened; what was written is the caller's to remove.
platform::Result<WrittenPayload> ExtractPayloadInto(platform::File& package, const OutputMaker& makeOutput,
                                                    const ExtractOptions& options = {});

}  // namespace package
