/*
 * Reads the launcher's own version record and takes the product name from it, falling back to the
 * given file name when the record or its product name is missing.
 */
#include "actions/display_name.h"

#include "package/version_texts.h"
#include "platform/own_resources.h"

namespace actions {

std::string OwnProductName() {
    std::string record;
    return platform::OwnVersionRecord(record) ? package::ProductNameOf(record) : std::string();
}

std::string DisplayName(const std::string& fileName) {
    const std::string product = OwnProductName();
    return product.empty() ? fileName : product;
}

}  // namespace actions
