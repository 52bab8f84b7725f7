// A product's identity as a Windows package shows it: the name, version and
// icon that Explorer shows for the file and the launcher's window uses,
// instead of the launcher's own, and the rights the package asks for.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "platform/result.h"

struct ProductIdentity {
    // UTF-8 texts; an empty one is left out of the package.
    std::string productName;
    std::string productVersion;  // its leading numbers also give the numeric version
    std::string company;
    std::string description;
    std::string copyright;
    std::string trademarks;
    std::string internalName;
    // The package's file name (OriginalFilename); set by the writer's caller.
    std::string fileName;
    // The execution level its manifest requests (kElevationLevels); empty:
    // the launcher's own (requireAdministrator).
    std::string elevation;
    // The bytes of an .ico file; empty: no icon.
    std::string icon;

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

// One field of a product identity. The pack option ("--" + name), the
// identity file's member, the usage text, the version record's texts and
// tarvex inspect's lines are all made from the table of these.
struct IdentityField {
    const char* name;        // the option without "--", and the JSON member: "product-name"
    const char* valueName;   // in the usage: "TEXT"
    const char* what;        // in messages: "product name"
    const char* label;       // tarvex inspect's label ("internal name"; JSON: "internal_name"); null: none
    const char* versionKey;  // the version record's text it gives; null: none
    const char* alsoKey;     // a second text with the same value; null: none
    std::string ProductIdentity::*value;
    std::string ProductIdentity::*fallback;  // given instead when the field is empty; null: none
    IdentityValue kind;
    const char* help;  // its lines in the usage, after the option
};

// Every field, in the order the usage lists them.
std::span<const IdentityField> IdentityFields();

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

// Whether the texts of `identity` can go into a package (CheckIdentityText).
// An InputProblem naming the first text at fault ("the product name ...").
platform::Status CheckIdentityTexts(const ProductIdentity& identity);
