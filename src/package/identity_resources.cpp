/*
 * Changes a launcher's resource list so that it carries a product's identity, and reads a
 * manifest's execution level. ApplyIdentity replaces the icons and icon groups with those of the
 * product's .ico, rewrites the level in the first manifest and replaces the version record. It
 * does each step only when the identity supplies that part. FindLevel locates the level's value
 * for both ManifestLevel and SetManifestLevel.
 */
#include "package/identity_resources.h"

#include <algorithm>

#include "package/icon_file.h"
#include "package/input_problem.h"
#include "package/version_resource.h"

namespace package {

namespace {

constexpr std::uint32_t kUsEnglish = 0x0409;
constexpr std::uint16_t kMainIconGroup = 1;

// Only resources whose type is a number are matched; resources with named types are kept whatever
// their id.
void RemoveType(std::vector<Resource>& resources, std::uint32_t type) {
    std::erase_if(resources, [type](const Resource& r) { return r.type.text.empty() && r.type.id == type; });
}

Resource Make(std::uint32_t type, std::uint32_t id, std::string data) {
    Resource resource;
    resource.type.id = type;
    resource.name.id = id;
    resource.language = kUsEnglish;
    resource.data = std::move(data);
    return resource;
}

// Where the level's value lies in a manifest: inside the quotes of the
// level attribute of its requestedExecutionLevel element.
bool FindLevel(const std::string& manifest, std::size_t& at, std::size_t& length) {
    const std::size_t element = manifest.find("<requestedExecutionLevel");
    if (element == std::string::npos) return false;
    const std::size_t end = manifest.find('>', element);
    // The attribute named level, after any blank: not "xlevel=".
    std::size_t attribute = manifest.find("level=", element);
    // A match must follow a blank, so "xlevel=" is skipped. The character before it always exists,
    // because the search starts at the element's opening bracket.
    while (attribute != std::string::npos && std::string(" \t\r\n").find(manifest[attribute - 1]) == std::string::npos) {
        attribute = manifest.find("level=", attribute + 1);
    }
    if (end == std::string::npos || attribute == std::string::npos || attribute > end) return false;
    const std::size_t open = attribute + 6;
    const char quote = manifest[open];
    if (quote != '"' && quote != '\'') return false;
    const std::size_t close = manifest.find(quote, open + 1);
    if (close == std::string::npos || close > end) return false;
    // For level="asInvoker", at points just past the opening quote and length is 9.
    at = open + 1;
    length = close - at;
    return true;
}

// The launcher's manifest with `level` requested; everything else of it kept.
platform::Status SetManifestLevel(std::vector<Resource>& resources, const std::string& level) {
    for (Resource& resource : resources) {
        if (!resource.type.text.empty() || resource.type.id != package::resource_type::kManifest) continue;
        std::size_t at = 0;
        std::size_t length = 0;
        // Only the first manifest is examined; when it has no level, the loop stops and the
        // problem is returned.
        if (!FindLevel(resource.data, at, length)) break;
        resource.data.replace(at, length, level);
        return platform::Done{};
    }
    return InputProblem("its manifest requests no execution level, so it cannot be given another");
}

}  // namespace

std::string ManifestLevel(const std::string& manifest) {
    std::size_t at = 0;
    std::size_t length = 0;
    return FindLevel(manifest, at, length) ? manifest.substr(at, length) : std::string();
}

platform::Status ApplyIdentity(const ProductIdentity& identity, std::vector<Resource>& resources) {
    if (!identity.icon.empty()) {
        const platform::Result<std::vector<IconImage>> read = ReadIconFile(identity.icon);
        // The .ico is read before anything is removed, so a bad icon file leaves the resources as
        // they were.
        if (!read) return read.failure();
        const std::vector<IconImage>& images = *read;
        RemoveType(resources, package::resource_type::kIcon);
        RemoveType(resources, package::resource_type::kIconGroup);
        // The icons get ids 1 to n, and the group (id 1) names them from 1, matching the ids
        // IconGroupResource writes.
        for (std::size_t i = 0; i < images.size(); ++i) {
            resources.push_back(Make(package::resource_type::kIcon, static_cast<std::uint32_t>(i + 1), images[i].bytes));
        }
        resources.push_back(Make(package::resource_type::kIconGroup, kMainIconGroup, IconGroupResource(images, 1)));
    }
    if (!identity.elevation.empty()) {
        const platform::Status level = SetManifestLevel(resources, identity.elevation);
        if (!level) return level;
    }
    // Without a version record in the identity, the launcher's own version resource is kept.
    if (!identity.HasVersionRecord()) return platform::Done{};
    RemoveType(resources, package::resource_type::kVersion);
    resources.push_back(Make(package::resource_type::kVersion, 1, BuildVersionResource(identity)));
    return platform::Done{};
}

}  // namespace package
