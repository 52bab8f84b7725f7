#include "package/copy_and_extract.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "package/payload_digest.h"
#include "package/record_placement.h"

namespace package {
namespace {

Failure PackageFailure(FailureKind kind, const File& package) {
    return Failure{kind, package.Path(), std::nullopt};
}

// Bytes [begin, end) of the package: what the pass reads, or the payload.
struct Span {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// One pass: the copy (while it lasts) gets every block, the output and the
// digest the payload's part of it. Each block is read into one buffer of
// kDigestBlockSize bytes, small enough to stay in the CPU's cache while it
// is hashed and written twice.
class Pass {
public:
    Pass(File& package, File* copy, File& output, PayloadDigest* digest, Span payload)
        : package_(package), copy_(copy), copying_(copy != nullptr), output_(output), digest_(digest),
          payload_(payload) {}

    // False when the package ended before `read.end`.
    bool Run(Span read, std::uint64_t total, const Progress& progress) {
        const std::uint64_t length = std::max<std::uint64_t>(read.end - read.begin, 1);
        std::vector<char> buffer(
            static_cast<std::size_t>(std::min<std::uint64_t>(length, platform::kDigestBlockSize)));
        package_.Seek(read.begin);
        if (progress) progress(0, total);
        std::uint64_t written = 0;
        for (std::uint64_t at = read.begin; at < read.end;) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(read.end - at, buffer.size()));
            const std::size_t got = package_.Read(buffer.data(), want);
            if (got == 0) return false;
            written += WriteBlock(buffer.data(), at, got);
            at += got;
            if (progress) progress(written, total);
        }
        return true;
    }

    bool CopyWhole() const { return copy_ != nullptr; }

private:
    // Writes the block read at `at`; the bytes done for both files (a copy
    // given up counts as done: the progress still ends at its total).
    std::uint64_t WriteBlock(const char* bytes, std::uint64_t at, std::size_t size) {
        std::uint64_t written = copying_ ? size : 0;
        if (copy_ != nullptr) {
            if (!platform::Guard([&] { copy_->Write(bytes, size); })) {
                copy_ = nullptr;  // given up: the installer never depended on it
            }
        }
        const std::uint64_t from = std::max(at, payload_.begin);
        const std::uint64_t to = std::min(at + size, payload_.end);
        if (from < to) {
            const char* part = bytes + (from - at);
            const std::size_t length = static_cast<std::size_t>(to - from);
            if (digest_ != nullptr) digest_->Update(part, length);
            output_.Write(part, length);
            written += length;
        }
        return written;
    }

    File& package_;
    File* copy_;
    const bool copying_;
    File& output_;
    PayloadDigest* digest_;
    const Span payload_;
};

Result<CopiedAndExtracted> Stream(File& package, const FoundRecord& found, File* copy, File& output,
                                  bool keepDigest, const Progress& progress) {
    const PackageFileProperty& record = found.record;
    const std::uint64_t length = package.Length();
    if (!PayloadEndsAtRecord(record, found.position) || found.position > length) {
        return PackageFailure(FailureKind::MisplacedPayload, package);
    }
    const Span payload{record.ullDataOffset, found.position};
    const Span read = copy != nullptr ? Span{0, length} : payload;
    // A record that carries a digest has the payload checked against it in
    // the same pass; any other reserved text is ignored.
    const bool checked = IsDigestText(record.szReserved, sizeof(record.szReserved));
    std::unique_ptr<PayloadDigest> digest;
    if (checked || keepDigest) digest = std::make_unique<PayloadDigest>();
    const std::uint64_t total = (copy != nullptr ? length : 0) + record.ullFileSize;
    Pass pass(package, copy, output, digest.get(), payload);
    // A package that is shorter or longer than at the start is not the
    // package whose record was read.
    if (!pass.Run(read, total, progress) || package.Length() != length) {
        return PackageFailure(FailureKind::ChangedWhileRead, package);
    }
    CopiedAndExtracted done;
    done.copyWhole = pass.CopyWhole();
    done.payload.size = record.ullFileSize;
    if (digest) done.payload.digest = digest->Text();
    if (checked && !SameDigestText(done.payload.digest, record.szReserved)) {
        return PackageFailure(FailureKind::DigestMismatch, package);
    }
    return done;
}

}  // namespace

Result<CopiedAndExtracted> CopyAndExtract(File& package, const FoundRecord& found, File* copy,
                                          File& output, bool keepDigest, const Progress& progress) {
    return platform::Guard([&] { return Stream(package, found, copy, output, keepDigest, progress); });
}

}  // namespace package
