// The package engine: finds a package's record, copies a payload out and
// writes packages, always on files that are already open. It never opens a
// file by name, so a file that was checked is the file that is used, and it
// never formats a message: every step returns its value or the Failure of
// the call that failed, for the caller to report in its own words.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "package/package_file_property.h"
#include "platform/files.h"
#include "platform/result.h"

namespace package {

class StubImageChange;

using platform::Failure;
using platform::FailureKind;
using platform::File;
using platform::Result;

// A package's contents fail with the content kinds of FailureKind
// (TooShort, NoRecord, MisplacedPayload, DigestMismatch, ChangedWhileRead,
// NotALauncher), whose path names the file; no system call failed.

struct FoundRecord {
    PackageFileProperty record;
    std::uint64_t position = 0;  // where the record starts
};

// SignedBytesOnly: the launcher's rule (a signed package's record only right
// before its certificate table). Anywhere: the record nearest the end, for
// describing a file the launcher refuses; never for extracting.
enum class Search { SignedBytesOnly, Anywhere };

Result<FoundRecord> LocateRecord(File& package, Search search = Search::SignedBytesOnly);

// How many leading bytes of the launcher file are its own image: all of
// them, or, when the launcher is itself a package, those before its payload.
Result<std::uint64_t> OwnImageLength(File& launcher);

// Told the bytes done so far (and, for writing, in all).
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct Extracted {
    std::uint64_t size = 0;
    std::string digest;  // "xxh128:..." of the bytes written, when asked for
};

// Copies the payload of `found` from `package` to `output` at its position.
// Only a payload that ends where its record starts is copied, and one whose
// record carries a digest must match it.
Result<Extracted> ExtractPayload(File& package, const FoundRecord& found, File& output,
                                 bool keepDigest = false, const Progress& progress = {});

struct PackageParts {
    File& stub;                // the launcher (its own image is written)
    File& payload;             // the installer, from its start
    std::string payloadName;   // the name the record carries
    bool storeDigest = false;  // the payload's digest into the record
    // A change to the stub's image (the product's name, version and icon
    // in place of the launcher's own); none: the launcher's own image.
    const StubImageChange* stubChange = nullptr;
};

// Appends the stub's image (its own bytes, without a signature, with the
// product identity when one is given), the payload and its record to
// `package`, from its end; the record written. A stub that cannot serve
// fails with FailureKind::NotALauncher, saying why in its detail.
Result<PackageFileProperty> WritePackage(const PackageParts& parts, File& package,
                                         const Progress& progress = {});

// The digest text of `size` bytes of `file` from `offset` ("xxh128:...").
Result<std::string> DigestOfRange(File& file, std::uint64_t offset, std::uint64_t size);

// A record whose name field holds `name` (cut to fit) and the marker.
PackageFileProperty RecordNamed(const std::string& name);

}  // namespace package
