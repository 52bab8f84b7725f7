#include "actions/display_name.h"

#include "package/version_texts.h"
#include "platform/own_resources.h"

std::string DisplayName(const std::string& fileName) {
    std::string record;
    if (!platform::OwnVersionRecord(record)) return fileName;
    const std::string product = ProductNameOf(record);
    return product.empty() ? fileName : product;
}
