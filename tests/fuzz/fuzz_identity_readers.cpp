// The readers of a product identity's inputs and of a stub's resources: an
// .ico file, a resource section, a version record, a manifest and an
// identity file's JSON, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "package/icon_file.h"
#include "package/identity_resources.h"
#include "package/resource_section.h"
#include "package/version_texts.h"
#include "tools/tarvex/identity_file.h"

using package::IconGroupResource;
using package::ManifestLevel;
using package::ReadIconFile;
using package::ReadResources;
using package::ReadVersionTexts;
using package::WriteResources;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (const auto images = ReadIconFile(bytes)) IconGroupResource(*images, 1);
    if (const auto resources = ReadResources(bytes, 0x1000)) WriteResources(*resources, 0x1000);
    // As inspect reads a stub: the version record and the icon group only.
    (void)ReadResources(bytes, 0x1000, {package::resource_type::kVersion, package::resource_type::kIconGroup});
    ReadVersionTexts(bytes);
    ManifestLevel(bytes);
    std::map<std::string, tarvex::JsonMember> members;
    tarvex::JsonProblem jsonProblem;
    tarvex::ReadIdentityJson(bytes, members, jsonProblem);
    return 0;
}
