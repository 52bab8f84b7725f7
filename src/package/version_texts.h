// The texts of a version record (VERSIONINFO): what a Windows file shows
// in its properties, and what the launcher takes its product name from.
#pragma once

#include <map>
#include <string>

namespace package {

// The launcher's own product name; a package whose version record names
// another carries a product's identity.
inline constexpr char kLauncherProductName[] = "TarvexSetup";

// The texts of the first string table of the version record `record`, by
// name ("ProductName", ...), in UTF-8. A damaged record gives the texts
// read before the damage.
std::map<std::string, std::string> ReadVersionTexts(const std::string& record);

// The product name of a package's version record when it names a product
// other than the launcher itself; empty otherwise.
std::string ProductNameOf(const std::string& record);

}  // namespace package
