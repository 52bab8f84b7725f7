#include "package/identity_resources.h"

#include <algorithm>
#include <array>

#include "package/icon_file.h"
#include "package/version_resource.h"

namespace {

constexpr std::uint32_t kUsEnglish = 0x0409;
constexpr std::uint16_t kMainIconGroup = 1;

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

}  // namespace

bool ApplyIdentity(const ProductIdentity& identity, std::vector<Resource>& resources, std::string& problem) {
    std::array<std::uint16_t, 4> numbers{};
    if (!ParseVersionNumbers(identity.productVersion, numbers)) {
        problem = "the product version '" + identity.productVersion + "' has a number over 65535";
        return false;
    }
    if (!identity.icon.empty()) {
        std::vector<IconImage> images;
        if (!ReadIconFile(identity.icon, images, problem)) return false;
        RemoveType(resources, resource_type::kIcon);
        RemoveType(resources, resource_type::kIconGroup);
        for (std::size_t i = 0; i < images.size(); ++i) {
            resources.push_back(Make(resource_type::kIcon, static_cast<std::uint32_t>(i + 1), images[i].bytes));
        }
        resources.push_back(Make(resource_type::kIconGroup, kMainIconGroup, IconGroupResource(images, 1)));
    }
    RemoveType(resources, resource_type::kVersion);
    resources.push_back(Make(resource_type::kVersion, 1, BuildVersionResource(identity)));
    return true;
}
