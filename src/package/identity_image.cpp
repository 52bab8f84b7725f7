/*
 * Rewrites a Windows launcher's resource section inside a stub image so that it carries a product
 * identity. GiveStubImageIdentity reads the PE layout and the header bytes, reusing the image's
 * head when it already holds one. GiveIdentity checks that the resource section comes last and
 * rebuilds it through ReadResources, ApplyIdentity and WriteResources. It then patches the header
 * sizes, and the checksum is set afterwards.
 */
#include "package/identity_image.h"

#include <algorithm>
#include <vector>

#include "package/identity_resources.h"
#include "package/input_problem.h"
#include "package/pe_image.h"
#include "package/resource_section.h"

namespace package {

namespace {

// Rounds up to a multiple of the alignment: 0x1234 with 0x200 gives 0x1400. An alignment of zero
// leaves the value unchanged.
std::uint32_t AlignUp(std::uint64_t value, std::uint32_t alignment) {
    if (alignment == 0) return static_cast<std::uint32_t>(value);
    return static_cast<std::uint32_t>((value + alignment - 1) / alignment * alignment);
}

bool ReadExactly(platform::File& file, std::uint64_t at, void* buffer, std::size_t count) {
    file.Seek(at);
    return file.Read(buffer, count) == count;
}

// The last section of the file and of the image, if it is the resource
// section that the resource directory names.
const package::pe::Section* LastResourceSection(const package::pe::Layout& layout, const std::string& head) {
    if (layout.sections.empty()) return nullptr;
    const package::pe::Section& last = layout.sections.back();
    const std::size_t resourcesAt = layout.DirectoryAt(package::pe::kResourceDirectory);
    // The section listed last must also lie last in the file and in memory, so that rewriting it
    // at a new size moves no other section.
    for (const package::pe::Section& section : layout.sections) {
        if (section.rawOffset > last.rawOffset || section.virtualAddress > last.virtualAddress) return nullptr;
    }
    // A zero from DirectoryAt is taken as no resource directory; the directory's address must be
    // exactly this section's start.
    if (last.name != ".rsrc" || resourcesAt == 0 || package::pe::Get32(head, resourcesAt) != last.virtualAddress) {
        return nullptr;
    }
    return &last;
}

// Writes the resource section anew with `identity` as the image's tail and
// sets the header's sizes to match.
platform::Status GiveIdentity(platform::File& launcher, const package::pe::Layout& layout, std::string& head,
                              const ProductIdentity& identity, StubImage& image) {
    const package::pe::Section* rsrc = LastResourceSection(layout, head);
    if (rsrc == nullptr || std::uint64_t{rsrc->rawOffset} + rsrc->rawSize > image.length) {
        return InputProblem("its resources are not its last section, so it cannot be given a product identity");
    }
    // Only min(virtual, raw) bytes are read: raw padding past the virtual size holds no resource
    // data, and a virtual size beyond the raw size has no bytes in the file.
    std::string section(std::min(rsrc->virtualSize, rsrc->rawSize), '\0');
    if (!ReadExactly(launcher, rsrc->rawOffset, section.data(), section.size())) {
        return InputProblem("its resource section is damaged");
    }
    platform::Result<std::vector<Resource>> read = ReadResources(section, rsrc->virtualAddress);
    if (!read) return InputProblem("its resource section is damaged");
    std::vector<Resource>& resources = *read;
    const platform::Status applied = ApplyIdentity(identity, resources);
    if (!applied) return applied;
    const std::string written = WriteResources(resources, rsrc->virtualAddress);
    const std::uint32_t rawSize = AlignUp(written.size(), layout.fileAlignment);
    const auto virtualSize = static_cast<std::uint32_t>(written.size());
    // The initialized-data size changes by the raw size difference, and the image size becomes the
    // section's new end rounded to the section alignment. For example, 0x1234 bytes written at RVA
    // 0x5000 with 0x1000 alignment give 0x7000. The directory size, section virtual size and raw
    // size take the new values.
    const std::size_t optional = layout.optionalHeaderAt;
    package::pe::Put32(head, optional + 8, package::pe::Get32(head, optional + 8) - rsrc->rawSize + rawSize);  // initialized data
    package::pe::Put32(head, optional + 56, AlignUp(std::uint64_t{rsrc->virtualAddress} + virtualSize, layout.sectionAlignment));
    package::pe::Put32(head, layout.DirectoryAt(package::pe::kResourceDirectory) + 4, virtualSize);
    package::pe::Put32(head, rsrc->headerAt + 8, virtualSize);
    package::pe::Put32(head, rsrc->headerAt + 16, rawSize);
    image.head = head;
    // The launcher's bytes now end where the old section began, and the rebuilt section,
    // zero-padded to its raw size, becomes the tail.
    image.length = rsrc->rawOffset;
    image.tail = written;
    image.tail.resize(rawSize, '\0');
    return platform::Done{};
}

}  // namespace

platform::Status GiveStubImageIdentity(platform::File& launcher, StubImage& image, const ProductIdentity& identity) {
    package::pe::Layout layout;
    std::string head = image.head;
    if (!package::pe::ReadLayout(launcher, image.length, layout)) {
        return InputProblem("it is no Windows launcher, so it cannot be given a product identity");
    }
    if (head.empty()) {
        head.assign(layout.headersSize, '\0');
        if (!ReadExactly(launcher, 0, head.data(), head.size())) return InputProblem("its headers are cut short");
    }
    const platform::Status given = GiveIdentity(launcher, layout, head, identity, image);
    if (!given) return given;
    // Runs only once the head, length and tail are final.
    SetStubImageChecksum(launcher, image, layout.checksumAt);
    return platform::Done{};
}

}  // namespace package
