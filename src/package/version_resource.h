// The version record (VERSIONINFO) of a package with a product identity: the
// numeric file and product version, and the texts Explorer shows in the
// file's properties, in US English (0x0409) and UTF-16 (code page 1200).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "package/product_identity.h"

namespace package {

// The numeric version of a version text: up to four numbers separated by
// dots, starting at its first digit ("v2.5.1-beta" gives 2.5.1.0; a text
// without digits gives 0.0.0.0). False when a number is over 65535.
bool ParseVersionNumbers(const std::string& text, std::array<std::uint16_t, 4>& numbers);

// The resource's bytes, for an identity that has passed CheckIdentity.
std::string BuildVersionResource(const ProductIdentity& identity);

}  // namespace package
