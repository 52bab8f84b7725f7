#include "package/product_identity.h"

#include "package/utf16_text.h"

namespace {

// C0 (U+0000-U+001F), DEL and C1 (U+0080-U+009F, CSI and NEL among them):
// every one of them can drive a terminal or break a title's line.
bool HoldsControlCharacter(const std::string& utf16le) {
    for (std::size_t at = 0; at + 1 < utf16le.size(); at += 2) {
        const unsigned unit = static_cast<unsigned char>(utf16le[at]) |
                              static_cast<unsigned>(static_cast<unsigned char>(utf16le[at + 1])) << 8;
        if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) return true;
    }
    return false;
}

}  // namespace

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
            if (!HoldsControlCharacter(units)) continue;
            problem = std::string("the ") + what + " holds a control character";
        }
        return false;
    }
    return true;
}
