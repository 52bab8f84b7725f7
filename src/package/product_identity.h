// A product's identity as a Windows package shows it: the name, version and
// icon that Explorer shows for the file and the launcher's window uses,
// instead of the launcher's own, and the rights the package asks for.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace package {

struct IdentityField;

struct ProductIdentity {
    // The texts by their field's name ("product-name", IdentityFields()),
    // UTF-8; an empty or missing one is left out of the package. The
    // product version's leading numbers also give the numeric version.
    std::map<std::string, std::string, std::less<>> texts;
    // The package's file name (OriginalFilename); set by the writer's caller.
    std::string fileName;
    // The execution level its manifest requests (kElevationLevels); empty:
    // the launcher's own (requireAdministrator).
    std::string elevation;
    // The bytes of an .ico file; empty: no icon.
    std::string icon;

    // The text of the field named `name`; empty when none is given.
    const std::string& Text(std::string_view name) const;
    const std::string& Text(const IdentityField& field) const;

    // True when nothing is asked for: the launcher keeps its own resources.
    bool Empty() const;
    // Whether the version record is the product's: a text or an icon asked
    // for. A package that only changes its elevation keeps the launcher's.
    bool HasVersionRecord() const;
};

// What kind of value an identity field takes.
enum class IdentityValue {
    Text,      // a text checked by CheckIdentityText
    IconFile,  // the path of an .ico file; ProductIdentity::icon holds its bytes
    Level,     // one of kElevationLevels
};

// One field of a product identity. The table of these is the one list of
// the fields: the pack option ("--" + name), the identity file's member,
// the usage text, the text's key in ProductIdentity::texts, its check, the
// version record's texts and tarvex inspect's lines (and JSON keys) are all
// made from it. The man page and the bash completion list the options
// too; a process-level test compares them with the usage.
struct IdentityField {
    const char* name;        // the option without "--", the JSON member and the text's key: "product-name"
    const char* valueName;   // in the usage: "TEXT"
    const char* what;        // in messages: "product name"
    const char* label;       // tarvex inspect's label ("internal name"; JSON: "internal_name"); null: none
    const char* versionKey;  // the version record's text it gives; null: none
    const char* alsoKey;     // a second text with the same value; null: none
    const char* fallback;    // the field whose text is given when this one is empty; null: none
    IdentityValue kind;
    const char* help;  // its lines in the usage, after the option
};

// Every field, in the order the usage lists them.
std::span<const IdentityField> IdentityFields();

// The field named `name`; null when there is none.
const IdentityField* FindIdentityField(std::string_view name);

// The field whose leading numbers give the numeric version.
inline constexpr const char* kVersionField = "product-version";

// The execution levels a package's manifest may request; the first is the
// launcher's own.
inline constexpr const char* kElevationLevels[] = {"requireAdministrator", "highestAvailable", "asInvoker"};

// The level `text` names in any letter case, as the manifest spells it;
// empty when it names none.
std::string ElevationLevel(const std::string& text);

// The longest text a package's identity takes, in UTF-16 units. A longer
// text is refused, not cut.
inline constexpr std::size_t kMostIdentityText = 256;

// Whether `text` can go into a package: valid UTF-8, no control characters
// (platform/control_characters.h), no longer than kMostIdentityText. An
// InputProblem saying what is wrong with it ("is longer than 256
// characters").
platform::Status CheckIdentityText(const std::string& text);

// What is wrong with one value of an identity.
struct IdentityProblem {
    const IdentityField* field = nullptr;  // null: the file name
    std::string why;                       // "holds a control character"
    std::string advice;                    // for a value read from a file: ": save the file as UTF-8"
    // "the product name holds a control character"
    std::string Text() const;
};

// The one check of an identity before it goes into a package: each text by
// CheckIdentityText, in the table's order, then the product version's
// numbers (each at most 65535), then the file name's text. The first
// problem found; none when the identity can go into a package.
std::optional<IdentityProblem> CheckIdentity(const ProductIdentity& identity);

}  // namespace package
