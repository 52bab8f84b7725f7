// The readers of a product identity's inputs and of a stub's resources: an
// .ico file, a resource section and a version record, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "package/icon_file.h"
#include "package/resource_section.h"
#include "package/version_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<IconImage> images;
    std::string problem;
    if (ReadIconFile(bytes, images, problem)) IconGroupResource(images, 1);
    std::vector<Resource> resources;
    if (ReadResources(bytes, 0x1000, resources)) WriteResources(resources, 0x1000);
    // As inspect reads a stub: the version record and the icon group only.
    ReadResources(bytes, 0x1000, resources, problem, {resource_type::kVersion, resource_type::kIconGroup});
    ReadVersionTexts(bytes);
    return 0;
}
