#include "package/product_identity.h"

#include <cctype>

#include "package/input_problem.h"
#include "package/utf16_text.h"
#include "platform/control_characters.h"

namespace {

using PI = ProductIdentity;

const IdentityField kFields[] = {
    {"icon", "FILE.ico", "icon", nullptr, nullptr, nullptr, nullptr, nullptr, IdentityValue::IconFile,
     "the product's icon (an .ico file, PNG images too)"},
    {"product-name", "TEXT", "product name", "product", "ProductName", nullptr, &PI::productName, nullptr,
     IdentityValue::Text, "ProductName, and FileDescription and InternalName\nwithout their own options"},
    {"product-version", "TEXT", "product version", "version", "ProductVersion", "FileVersion",
     &PI::productVersion, nullptr, IdentityValue::Text,
     "ProductVersion and FileVersion; its leading numbers\n(up to four, each at most 65535) the numeric version"},
    {"company", "TEXT", "company", "company", "CompanyName", nullptr, &PI::company, nullptr, IdentityValue::Text,
     "CompanyName"},
    {"description", "TEXT", "description", "description", "FileDescription", nullptr, &PI::description,
     &PI::productName, IdentityValue::Text, "FileDescription"},
    {"copyright", "TEXT", "copyright", "copyright", "LegalCopyright", nullptr, &PI::copyright, nullptr,
     IdentityValue::Text, "LegalCopyright"},
    {"trademarks", "TEXT", "trademarks text", "trademarks", "LegalTrademarks", nullptr, &PI::trademarks, nullptr,
     IdentityValue::Text, "LegalTrademarks"},
    {"internal-name", "TEXT", "internal name", "internal name", "InternalName", nullptr, &PI::internalName,
     &PI::productName, IdentityValue::Text, "InternalName"},
    {"elevation", "LEVEL", "elevation", nullptr, nullptr, nullptr, &PI::elevation, nullptr, IdentityValue::Level,
     "the rights the package asks for: requireAdministrator\n(the default), highestAvailable or asInvoker"},
};

bool AnyText(const ProductIdentity& identity) {
    for (const IdentityField& field : kFields) {
        if (field.kind == IdentityValue::Text && !(identity.*field.value).empty()) return true;
    }
    return false;
}

}  // namespace

bool ProductIdentity::Empty() const { return !HasVersionRecord() && elevation.empty(); }

bool ProductIdentity::HasVersionRecord() const { return !icon.empty() || AnyText(*this); }

std::span<const IdentityField> IdentityFields() { return kFields; }

std::string ElevationLevel(const std::string& text) {
    for (const char* level : kElevationLevels) {
        const std::string name = level;
        bool same = name.size() == text.size();
        for (std::size_t i = 0; same && i < name.size(); ++i) {
            same = std::tolower(static_cast<unsigned char>(name[i])) ==
                   std::tolower(static_cast<unsigned char>(text[i]));
        }
        if (same) return name;
    }
    return {};
}

platform::Status CheckIdentityText(const std::string& text) {
    std::string units;
    if (!AppendUtf16(text, units)) return InputProblem("is not valid UTF-8");
    if (units.size() / 2 > kMostIdentityText) {
        return InputProblem("is longer than " + std::to_string(kMostIdentityText) + " characters");
    }
    // The rule every printed text follows: C0, DEL and C1.
    if (!platform::IsPlainText(text)) return InputProblem("holds a control character");
    return platform::Done{};
}

platform::Status CheckIdentityTexts(const ProductIdentity& identity) {
    const auto named = [](const std::string& what, const platform::Status& checked) -> platform::Status {
        if (checked) return checked;
        return InputProblem("the " + what + " " + ProblemText(checked.failure()));
    };
    for (const IdentityField& field : kFields) {
        if (field.kind != IdentityValue::Text) continue;
        const platform::Status checked = named(field.what, CheckIdentityText(identity.*field.value));
        if (!checked) return checked;
    }
    return named("file name", CheckIdentityText(identity.fileName));
}
