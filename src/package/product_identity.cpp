/*
 * Holds the one table of identity fields and the lookups and checks built on it. A field is found
 * by its name, and a text is read from the identity's map by that name. CheckIdentity walks the
 * table: it tests each text field, then the version numbers, then the file name, and stops at the
 * first problem. A problem carries the failing field (null for the file name) and any advice, and
 * IdentityProblem::Text turns it into a sentence.
 */
#include "package/product_identity.h"

#include <array>
#include <cctype>

#include "package/input_problem.h"
#include "package/utf16_text.h"
#include "package/version_resource.h"
#include "platform/control_characters.h"

namespace package {

namespace {

// The row order is the usage's order. Only product-version fills the second key, and description
// and internal-name fall back to product-name.
const IdentityField kFields[] = {
    {"icon", "FILE.ico", "icon", nullptr, nullptr, nullptr, nullptr, IdentityValue::IconFile,
     "the product's icon (an .ico file, PNG images too)"},
    {"product-name", "TEXT", "product name", "product", "ProductName", nullptr, nullptr, IdentityValue::Text,
     "ProductName, and FileDescription and InternalName\nwithout their own options"},
    {"product-version", "TEXT", "product version", "version", "ProductVersion", "FileVersion", nullptr,
     IdentityValue::Text,
     "ProductVersion and FileVersion; its leading numbers\n(up to four, each at most 65535) the numeric version"},
    {"company", "TEXT", "company", "company", "CompanyName", nullptr, nullptr, IdentityValue::Text, "CompanyName"},
    {"description", "TEXT", "description", "description", "FileDescription", nullptr, "product-name",
     IdentityValue::Text, "FileDescription"},
    {"copyright", "TEXT", "copyright", "copyright", "LegalCopyright", nullptr, nullptr, IdentityValue::Text,
     "LegalCopyright"},
    {"trademarks", "TEXT", "trademarks text", "trademarks", "LegalTrademarks", nullptr, nullptr,
     IdentityValue::Text, "LegalTrademarks"},
    {"internal-name", "TEXT", "internal name", "internal name", "InternalName", nullptr, "product-name",
     IdentityValue::Text, "InternalName"},
    {"elevation", "LEVEL", "elevation", nullptr, nullptr, nullptr, nullptr, IdentityValue::Level,
     "the rights the package asks for: requireAdministrator\n(the default), highestAvailable or asInvoker"},
};

// A key present with an empty value counts as absent, matching how empty texts are left out of the
// package.
bool AnyText(const ProductIdentity& identity) {
    for (const auto& [name, text] : identity.texts) {
        if (!text.empty()) return true;
    }
    return false;
}

// A failed status becomes a problem for `field`, whose why is the failure's text. A passing status
// gives no problem, so a caller can return the result directly when it holds one.
std::optional<IdentityProblem> Refused(const IdentityField* field, const platform::Status& checked,
                                       const char* advice = "") {
    if (checked) return std::nullopt;
    return IdentityProblem{field, ProblemText(checked.failure()), advice};
}

}  // namespace

// The file name plays no part: an identity with only a file name is still empty.
bool ProductIdentity::Empty() const { return !HasVersionRecord() && elevation.empty(); }

bool ProductIdentity::HasVersionRecord() const { return !icon.empty() || AnyText(*this); }

// A missing key gives a reference to a static empty string, so the reference stays valid whatever
// the map later holds.
const std::string& ProductIdentity::Text(std::string_view name) const {
    static const std::string kNone;
    const auto found = texts.find(name);
    return found == texts.end() ? kNone : found->second;
}

const std::string& ProductIdentity::Text(const IdentityField& field) const { return Text(field.name); }

std::span<const IdentityField> IdentityFields() { return kFields; }

// Names compare exactly, letter case included.
const IdentityField* FindIdentityField(std::string_view name) {
    for (const IdentityField& field : kFields) {
        if (name == field.name) return &field;
    }
    return nullptr;
}

// A text of another length is skipped at once. Otherwise letters are compared through tolower, so
// "ASINVOKER" gives "asInvoker"; no match gives an empty string.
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
    // The limit counts UTF-16 units, so the text is converted first, and a character outside the
    // Basic Multilingual Plane costs two of the 256.
    if (!AppendUtf16(text, units)) return InputProblem("is not valid UTF-8");
    // `units` holds two bytes per unit, so 514 bytes (257 units) is refused and 512 bytes passes.
    if (units.size() / 2 > kMostIdentityText) {
        return InputProblem("is longer than " + std::to_string(kMostIdentityText) + " characters");
    }
    // The rule every printed text follows: C0, DEL and C1.
    if (!platform::IsPlainText(text)) return InputProblem("holds a control character");
    return platform::Done{};
}

// With a null field the subject is "file name", as in "the file name holds a control character";
// the advice is not part of this text.
std::string IdentityProblem::Text() const {
    return std::string("the ") + (field == nullptr ? "file name" : field->what) + " " + why;
}

std::optional<IdentityProblem> CheckIdentity(const ProductIdentity& identity) {
    for (const IdentityField& field : kFields) {
        // Only text fields are checked here; the icon's bytes and the elevation level are not.
        if (field.kind != IdentityValue::Text) continue;
        const platform::Status checked = CheckIdentityText(identity.Text(field));
        // The UTF-8 failure is recognised by comparing with the exact wording CheckIdentityText
        // uses, so rewording that message drops this advice.
        const bool notUtf8 = !checked && ProblemText(checked.failure()) == "is not valid UTF-8";
        if (auto problem = Refused(&field, checked, notUtf8 ? ": save the file as UTF-8" : "")) return problem;
    }
    std::array<std::uint16_t, 4> numbers{};
    // This runs after the text checks, so a version that is not UTF-8 or is too long is reported
    // as that. Any failed parse is reported as a number over 65535.
    if (!ParseVersionNumbers(identity.Text(kVersionField), numbers)) {
        return IdentityProblem{FindIdentityField(kVersionField), "has a number over 65535",
                               " (each of its leading numbers is at most 65535)"};
    }
    // The file name is checked last, with a null field and no advice.
    return Refused(nullptr, CheckIdentityText(identity.fileName));
}

}  // namespace package
