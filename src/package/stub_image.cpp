#include "package/stub_image.h"

#include <algorithm>
#include <vector>

#include "package/input_problem.h"
#include "package/pe_image.h"

namespace package {

namespace {

// A signing tool pads the image with up to 7 zero bytes so that its
// certificate table starts on a multiple of 8.
constexpr std::uint64_t kMostSigningPadding = 7;

bool ReadExactly(platform::File& file, std::uint64_t at, void* buffer, std::size_t count) {
    file.Seek(at);
    return file.Read(buffer, count) == count;
}

// Where the image ends without its signature: at the table, less the zero
// bytes the signer put between the end of the sections and the table.
std::uint64_t UnsignedEnd(platform::File& file, std::uint64_t tableAt, std::uint64_t sectionsEnd) {
    if (tableAt < sectionsEnd || tableAt - sectionsEnd > kMostSigningPadding) return tableAt;
    unsigned char padding[kMostSigningPadding] = {};
    const auto count = static_cast<std::size_t>(tableAt - sectionsEnd);
    if (!ReadExactly(file, sectionsEnd, padding, count)) return tableAt;
    const bool allZero = std::all_of(padding, padding + count, [](unsigned char b) { return b == 0; });
    return allZero ? sectionsEnd : tableAt;
}

// Takes the signature off: clears the security directory and ends the image
// before the certificate table when the table lies in the launcher's own
// bytes. Leaves `image` as it is for an unsigned launcher.
platform::Status Unsign(platform::File& launcher, const package::pe::Layout& layout, std::string& head, StubImage& image) {
    const std::size_t securityAt = layout.DirectoryAt(package::pe::kSecurityDirectory);
    if (securityAt == 0) return platform::Done{};
    const std::uint64_t tableAt = package::pe::Get32(head, securityAt);
    const std::uint64_t tableSize = package::pe::Get32(head, securityAt + 4);
    if (tableAt == 0 && tableSize == 0) return platform::Done{};
    const std::uint64_t sectionsEnd = std::max<std::uint64_t>(layout.SectionDataEnd(), head.size());
    if (tableAt < image.length) {
        // The table is part of the launcher's own bytes: a signed launcher.
        // (A signed package's table lies after its payload, outside them.)
        if (tableAt < sectionsEnd) return InputProblem("its certificate table lies inside its sections");
        image.length = UnsignedEnd(launcher, tableAt, sectionsEnd);
    }
    package::pe::Put32(head, securityAt, 0);
    package::pe::Put32(head, securityAt + 4, 0);
    image.head = head;
    return platform::Done{};
}

}  // namespace

void SetStubImageChecksum(platform::File& file, StubImage& image, std::size_t checksumAt) {
    package::pe::Put32(image.head, checksumAt, 0);
    package::pe::Checksum checksum;
    checksum.Add(image.head.data(), image.head.size());
    std::vector<char> block(std::size_t{1} << 16);
    file.Seek(image.head.size());
    for (std::uint64_t at = image.head.size(); at < image.length;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), image.length - at));
        const std::size_t got = file.Read(block.data(), wanted);
        if (got == 0) break;
        checksum.Add(block.data(), got);
        at += got;
    }
    checksum.Add(image.tail.data(), image.tail.size());
    package::pe::Put32(image.head, checksumAt, checksum.Value());
}

platform::Result<StubImage> ReadStubImage(platform::File& launcher, std::uint64_t ownLength) {
    StubImage image;
    image.length = ownLength;
    package::pe::Layout layout;
    std::string head;
    if (package::pe::ReadLayout(launcher, ownLength, layout)) {
        head.assign(layout.headersSize, '\0');
        if (!ReadExactly(launcher, 0, head.data(), head.size())) head.clear();
    }
    if (head.empty()) return image;  // no PE image: taken as it is
    if (const platform::Status unsigned_ = Unsign(launcher, layout, head, image); !unsigned_) {
        return unsigned_.failure();
    }
    if (image.head.empty()) return image;  // nothing changed: the checksum stays
    SetStubImageChecksum(launcher, image, layout.checksumAt);
    return image;
}

std::uint64_t WriteStubImage(platform::File& target, platform::File& launcher, const StubImage& image,
                             const platform::CopyProgress& progress) {
    target.Write(image.head.data(), image.head.size());
    launcher.Seek(image.head.size());
    const std::uint64_t rest = image.length - image.head.size();
    platform::CopyProgress report;
    if (progress) report = [&](std::uint64_t copied) { progress(image.head.size() + copied); };
    const std::uint64_t copied = target.CopyFrom(launcher, rest, {}, report);
    if (copied != rest) return image.head.size() + copied;
    target.Write(image.tail.data(), image.tail.size());
    if (progress) progress(image.Size());
    return image.Size();
}

}  // namespace package
