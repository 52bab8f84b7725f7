// A product's identity as a Windows package shows it: the name, version and
// icon that Explorer shows for the file and the launcher's window uses,
// instead of the launcher's own.
#pragma once

#include <cstddef>
#include <string>

struct ProductIdentity {
    // UTF-8 texts; an empty one is left out of the package.
    std::string productName;
    std::string productVersion;  // its leading numbers also give the numeric version
    std::string company;
    std::string description;
    std::string copyright;
    // The package's file name (OriginalFilename); set by the writer's caller.
    std::string fileName;
    // The bytes of an .ico file; empty: no icon.
    std::string icon;

    // True when nothing is asked for: the launcher keeps its own resources.
    bool Empty() const {
        return productName.empty() && productVersion.empty() && company.empty() &&
               description.empty() && copyright.empty() && icon.empty();
    }
};

// The longest text a package's identity takes, in UTF-16 units. A longer
// text is refused, not cut.
inline constexpr std::size_t kMostIdentityText = 256;

// Whether the texts of `identity` can go into a package: valid UTF-8, no
// control characters, none longer than kMostIdentityText. False with
// `problem` naming the first text at fault ("product name ...").
bool CheckIdentityTexts(const ProductIdentity& identity, std::string& problem);
