/*
 * Turns a PackageInspection into the inspection report, either as aligned text lines or as one
 * JSON object. Both formats share the enum names, the identity field table and two escapers:
 * DisplayText makes any bytes readable on a terminal, and JsonString makes them a valid JSON
 * string. Facts that exist only once the record is found are left out of the text and written as
 * null in the JSON, so every JSON report carries the same keys.
 */
#include "tools/tarvex/inspection_output.h"

#include <cstddef>
#include <string>
#include <utility>

#include "package/product_identity.h"
#include "platform/control_characters.h"
#include "platform/error_text.h"

namespace tarvex {
namespace {

// The name of `value` in `names` (listed in the enumeration's order);
// `fallback` for a value outside the list.
template <typename Enum, std::size_t Count>
const char* NameOf(Enum value, const char* const (&names)[Count], const char* fallback) {
    // Relies on the enumerators being numbered 0, 1, 2 in the order of the names; a value cast
    // beyond the list, such as 3 with three names, gives `fallback`.
    const auto index = static_cast<std::size_t>(value);
    return index < Count ? names[index] : fallback;
}

const char* TailName(inspect::PackageInspection::Tail tail) {
    static constexpr const char* kNames[] = {"none", "certificate_table", "unknown"};
    return NameOf(tail, kNames, "unknown");
}

const char* DigestName(inspect::PackageInspection::Digest digest) {
    static constexpr const char* kNames[] = {"none", "verified", "mismatch"};
    return NameOf(digest, kNames, "none");
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

// The label's JSON key: "internal name" gives "internal_name".
std::string JsonKey(const char* label) {
    std::string key = label;
    for (char& c : key) c = c == ' ' ? '_' : c;
    return key;
}

// Shows only fields that have a label, and only when the stub carries a text for them; the icon
// line is always written. `line` is the caller's formatter, so these lines line up with the rest
// of the report.
template <typename Line>
void AddIdentityLines(const package::StubIdentity& identity, const Line& line) {
    for (const package::IdentityField& field : package::IdentityFields()) {
        if (field.label == nullptr) continue;
        const std::string text = identity.Text(field.versionKey);
        if (text.empty()) continue;
        std::string quoted(1, '"');
        quoted += DisplayText(text, true);
        quoted += '"';
        line(field.label, quoted);
    }
    line("icon", identity.hasIcon ? "yes" : "none");
}

// Every labelled field gets a key, null when its text is empty. Each entry ends with a comma,
// which is valid because the icon member always follows.
std::string IdentityJson(const package::StubIdentity& identity) {
    std::string json(1, '{');
    for (const package::IdentityField& field : package::IdentityFields()) {
        if (field.label == nullptr) continue;
        const std::string text = identity.Text(field.versionKey);
        json += '"';
        json += JsonKey(field.label);
        json += "\":";
        json += text.empty() ? std::string("null") : JsonString(text);
        json += ',';
    }
    json += "\"icon\":";
    json += identity.hasIcon ? "true}" : "false}";
    return json;
}

}  // namespace

// Walks whole UTF-8 characters as given by CharacterAt. With `quoted`, '\\' and '"' get a
// backslash in front; plain characters are copied; any other character is written byte by byte as
// \xHH, so a non-plain one-byte character 0x1B comes out as \x1B.
std::string DisplayText(const std::string& text, bool quoted) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const platform::Utf8Character character = platform::CharacterAt(text, i);
        const char c = text[i];
        if (quoted && (c == '\\' || c == '"')) {
            out += '\\';
            out += c;
        } else if (platform::IsPlain(character)) {
            out.append(text, i, character.length);
        } else {
            for (std::size_t k = 0; k < character.length; ++k) {
                out += FormatText("\\x%02X", static_cast<unsigned char>(text[i + k]));
            }
        }
        i += character.length;
    }
    return out;
}

std::string FormatInspectionText(const inspect::PackageInspection& r) {
    std::string text;
    // %-15s pads each label to 15 columns so all values start in one column; "after trailer" (13
    // characters) gets two spaces.
    const auto line = [&text](const char* label, const std::string& value) {
        text += FormatText("%-15s%s\n", label, value.c_str());
    };
    line("package", DisplayText(r.packagePath, false) + (r.opened ? " (" + Number(r.packageLength) + " bytes)" : ""));
    // Every line except the package line and the result needs the record, so without a record the
    // report is two lines long.
    if (r.recordFound) {
        line("record", "at byte " + Number(r.recordPosition) + " (608 bytes)");
        std::string payload = "\"";
        payload += DisplayText(r.payloadName, true);
        payload += "\", " + Number(r.payloadSize) + " bytes at byte " + Number(r.payloadOffset);
        line("payload", payload);
        line("stub", Number(r.payloadOffset) + " bytes");
        if (r.identity.IsProducts()) AddIdentityLines(r.identity, line);
        if (!r.identity.elevation.empty()) line("elevation", DisplayText(r.identity.elevation, false));
        std::string after = Number(r.trailingBytes) + " bytes";
        // The bytes after the trailer are either none, exactly a certificate table, or
        // unrecognised; only the exact case gives the table's offset, size and padding.
        switch (r.tail) {
            case inspect::PackageInspection::Tail::None: break;
            case inspect::PackageInspection::Tail::CertificateTable:
                after += ": exactly a PE certificate table (at byte " + Number(r.certificateOffset) +
                         ", " + Number(r.certificateSize) + " bytes, after " +
                         Number(r.certificatePadding) + " zero padding bytes)";
                break;
            case inspect::PackageInspection::Tail::Unknown:
                after += ": not a PE certificate table";
                break;
        }
        line("after trailer", after);
        switch (r.digest) {
            case inspect::PackageInspection::Digest::None: line("digest", "none"); break;
            case inspect::PackageInspection::Digest::Verified: line("digest", "verified (" + r.digestText + ")"); break;
            case inspect::PackageInspection::Digest::Mismatch: line("digest", "mismatch (" + r.digestText + ")"); break;
        }
    }
    line("result", r.Sound() ? "sound" : "damaged: " + r.problem);
    return text;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const platform::Utf8Character character = platform::CharacterAt(text, i);
        const char c = text[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (platform::IsPlain(character) || (character.wellFormed && character.length > 1)) {
            // A C1 character stays as it is: a JSON reader gets the same
            // text from it as from its escape.
            out.append(text, i, character.length);
        } else {
            // C0 and DEL, and each byte that is not UTF-8 (read as Latin-1).
            out += FormatText("\\u%04x", static_cast<unsigned char>(c));
        }
        i += character.length;
    }
    return out + "\"";
}

std::string FormatInspectionJson(const inspect::PackageInspection& r) {
    // orNull writes JSON null for facts the inspection could not establish: the size needs the
    // file to have been opened, and most other keys need the record to have been found.
    const auto orNull = [](bool known, const std::string& value) { return known ? value : std::string("null"); };
    std::string json = "{";
    json += "\"package\":" + JsonString(r.packagePath);
    json += ",\"size\":" + orNull(r.opened, Number(r.packageLength));
    json += ",\"sound\":" + std::string(r.Sound() ? "true" : "false");
    json += ",\"problem\":" + orNull(!r.Sound(), JsonString(r.problem));
    json += ",\"record_offset\":" + orNull(r.recordFound, Number(r.recordPosition));
    json += ",\"payload\":" +
            orNull(r.recordFound, "{\"name\":" + JsonString(r.payloadName) +
                                      ",\"size\":" + Number(r.payloadSize) +
                                      ",\"offset\":" + Number(r.payloadOffset) + "}");
    json += ",\"stub_length\":" + orNull(r.recordFound, Number(r.payloadOffset));
    json += ",\"trailing_bytes\":" + orNull(r.recordFound, Number(r.trailingBytes));
    json += ",\"trailing\":" + orNull(r.recordFound, JsonString(TailName(r.tail)));
    // The table is written whenever one is declared, even when the tail is not exactly that table;
    // "exact" tells which case holds.
    json += ",\"certificate_table\":" +
            orNull(r.recordFound && r.certificateDeclared,
                   "{\"offset\":" + Number(r.certificateOffset) + ",\"size\":" +
                       Number(r.certificateSize) + ",\"exact\":" +
                       (r.tail == inspect::PackageInspection::Tail::CertificateTable ? "true" : "false") +
                       ",\"padding\":" + Number(r.certificatePadding) + "}");
    json += ",\"digest\":" + orNull(r.recordFound, JsonString(DigestName(r.digest)));
    // Depends only on digestText, not on recordFound.
    json += ",\"digest_value\":" + orNull(!r.digestText.empty(), JsonString(r.digestText));
    json += ",\"identity\":" + orNull(r.recordFound && r.identity.IsProducts(), IdentityJson(r.identity));
    json += ",\"elevation\":" + orNull(r.recordFound && !r.identity.elevation.empty(), JsonString(r.identity.elevation));
    // Ends with a newline, so the output is a single JSON line.
    json += "}\n";
    return json;
}

}  // namespace tarvex
