// A PE resource section (.rsrc) as a list of resources: read from a
// launcher's section, changed, and written out whole at the section's
// address. The writing is deterministic: the same resources give the same
// bytes (no time stamps; entries sorted as the loader looks them up).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace package {

// A type or a name: a number, or a text (UTF-16LE units) when `text` is not
// empty.
struct ResourceKey {
    std::uint32_t id = 0;
    std::string text;

    // Named keys first, ordered by their units; then numbers, ascending.
    bool operator<(const ResourceKey& other) const;
    bool operator==(const ResourceKey& other) const = default;
};

struct Resource {
    ResourceKey type;
    ResourceKey name;
    std::uint32_t language = 0;
    std::uint32_t codePage = 0;
    std::string data;
};

namespace resource_type {
inline constexpr std::uint32_t kIcon = 3;
inline constexpr std::uint32_t kIconGroup = 14;
inline constexpr std::uint32_t kVersion = 16;
inline constexpr std::uint32_t kManifest = 24;
}  // namespace resource_type

// The resources of `section`, the bytes of a resource section that is
// loaded at `sectionAddress` (an RVA); when `wantedTypes` is not empty, only
// those of these numbered types (the whole tree is checked all the same).
// An InputProblem saying what is wrong ("a directory lies outside the
// section") when the tree is damaged: an offset outside the section, more
// than three levels, a loop, directories or data shared so that the entries
// or bytes read would add up to more than the section holds (nothing is
// ever read beyond that).
platform::Result<std::vector<Resource>> ReadResources(const std::string& section, std::uint32_t sectionAddress,
                                                      const std::vector<std::uint32_t>& wantedTypes = {});

// The resource section for `resources` loaded at `sectionAddress`. Two
// resources with the same type, name and language: the later one counts.
std::string WriteResources(const std::vector<Resource>& resources, std::uint32_t sectionAddress);

}  // namespace package
