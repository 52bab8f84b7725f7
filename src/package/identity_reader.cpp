/*
 * Finds the section that holds a PE image's resource directory and reads from it only the version
 * record, the icon group and the manifest, to fill a StubIdentity.
 */
#include "package/identity_reader.h"

#include <vector>

#include "package/identity_resources.h"
#include "package/input_problem.h"
#include "package/pe_image.h"
#include "package/resource_section.h"
#include "package/version_texts.h"

namespace package {

bool ReadStubIdentity(platform::File& file, std::uint64_t stubLength, StubIdentity& identity) {
    identity = StubIdentity{};
    package::pe::Layout layout;
    if (!package::pe::ReadLayout(file, stubLength, layout)) return false;
    const std::size_t directoryAt = layout.DirectoryAt(package::pe::kResourceDirectory);
    if (directoryAt == 0) return false;
    // Header bytes are read from the file's start through the directory's 8-byte entry, whose
    // first 4 bytes give the directory's address.
    std::string header(directoryAt + 8, '\0');
    file.Seek(0);
    if (file.Read(header.data(), header.size()) != header.size()) return false;
    const std::uint32_t address = package::pe::Get32(header, directoryAt);
    for (const package::pe::Section& section : layout.sections) {
        // Only a section that starts exactly at that address and lies wholly within the stub is
        // used; when there is none, the result is false.
        if (section.virtualAddress != address || std::uint64_t{section.rawOffset} + section.rawSize > stubLength) continue;
        std::string bytes(std::min(section.virtualSize, section.rawSize), '\0');
        file.Seek(section.rawOffset);
        if (file.Read(bytes.data(), bytes.size()) != bytes.size()) return false;
        // Only what the report shows is read: the version record, whether
        // an icon group is there, and the manifest's execution level.
        const platform::Result<std::vector<Resource>> resources =
            ReadResources(bytes, address, {package::resource_type::kVersion, package::resource_type::kIconGroup, package::resource_type::kManifest});
        if (!resources) {
            identity.resourceProblem = ProblemText(resources.failure());
            return false;
        }
        for (const Resource& resource : *resources) {
            // Resources whose type is a name rather than a number are passed over.
            if (!resource.type.text.empty()) continue;
            if (resource.type.id == package::resource_type::kIconGroup) identity.hasIcon = true;
            // The first version record and the first manifest found are kept; later ones do not
            // replace them.
            if (resource.type.id == package::resource_type::kVersion && !identity.hasVersion) {
                identity.hasVersion = true;
                identity.texts = ReadVersionTexts(resource.data);
            }
            if (resource.type.id == package::resource_type::kManifest && identity.elevation.empty()) {
                identity.elevation = ManifestLevel(resource.data);
            }
        }
        return true;
    }
    return false;
}

}  // namespace package
