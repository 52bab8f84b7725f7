// The name the launcher shows the end user in its window titles.
#pragma once

#include <string>

namespace actions {

// The product's name when the package carries a product identity (given by
// `tarvex pack --product-name`), else `fileName` (the package's file name
// without its extension).
std::string DisplayName(const std::string& fileName);

// The product's name when the package carries a product identity; empty
// otherwise.
std::string OwnProductName();

}  // namespace actions
