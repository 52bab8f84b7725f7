#include "package/product_identity.h"

#include "package/utf16_text.h"

bool CheckIdentityTexts(const ProductIdentity& identity, std::string& problem) {
    const std::pair<const char*, const std::string*> texts[] = {
        {"product name", &identity.productName}, {"product version", &identity.productVersion},
        {"company", &identity.company},          {"description", &identity.description},
        {"copyright", &identity.copyright},      {"file name", &identity.fileName},
    };
    for (const auto& [what, text] : texts) {
        std::string units;
        if (!AppendUtf16(*text, units)) {
            problem = std::string("the ") + what + " is not valid UTF-8";
        } else if (units.size() / 2 > kMostIdentityText) {
            problem = std::string("the ") + what + " is longer than " + std::to_string(kMostIdentityText) +
                      " characters";
        } else {
            bool control = false;
            for (const char c : *text) control = control || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
            if (!control) continue;
            problem = std::string("the ") + what + " holds a control character";
        }
        return false;
    }
    return true;
}
