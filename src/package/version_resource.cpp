/*
 * Builds the bytes of a VERSIONINFO resource from a ProductIdentity. Every part is a Node: a
 * 6-byte header filled in once the node's size is known, a NUL-ended UTF-16 key, then the value
 * and the children, each starting on a multiple of 4. BuildVersionResource puts the text nodes in
 * a "040904B0" table under StringFileInfo, adds a VarFileInfo node that holds the translation, and
 * nests both under the VS_VERSION_INFO root, whose value is the fixed file info made from the
 * parsed version text.
 */
#include "package/version_resource.h"

#include <map>
#include <utility>
#include <vector>

#include "package/utf16_text.h"

namespace package {

namespace {

void Put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Padding is counted from the node's own start; a node always begins on a multiple of 4 within its
// parent, so this also aligns within the whole record.
void PadToFour(std::string& out) {
    while (out.size() % 4 != 0) out += '\0';
}

// If `utf8` is no valid UTF-8, only the two NUL bytes are returned.
std::string Utf16WithNul(const std::string& utf8) {
    std::string units;
    AppendUtf16(utf8, units);
    units.append(2, '\0');
    return units;
}

// One node of the record: its header (length, value length, type), its key,
// its value and its children, each started on a multiple of 4 bytes.
// `valueLength` counts bytes for binary values and UTF-16 units for texts.
std::string Node(const std::string& key, const std::string& value, std::uint16_t valueLength, bool isText,
                 const std::vector<std::string>& children) {
    // The header is reserved as zeros and filled in below; byte 5 stays zero, so the type is a
    // 16-bit 0 or 1.
    std::string node(6, '\0');
    node += Utf16WithNul(key);
    PadToFour(node);
    node += value;
    for (const std::string& child : children) {
        PadToFour(node);
        node += child;
    }
    // The size counts no padding after the last part; a parent pads before each following child.
    node[0] = static_cast<char>(node.size() & 0xFF);
    node[1] = static_cast<char>(node.size() >> 8);
    node[2] = static_cast<char>(valueLength & 0xFF);
    node[3] = static_cast<char>(valueLength >> 8);
    node[4] = isText ? 1 : 0;
    return node;
}

std::string TextNode(const std::string& key, const std::string& value) {
    const std::string units = Utf16WithNul(value);
    // For a text the value length counts units, the NUL included: "ab" gives 3.
    return Node(key, units, static_cast<std::uint16_t>(units.size() / 2), true, {});
}

// VS_FIXEDFILEINFO: the same numbers for the file and the product.
std::string FixedFileInfo(const std::array<std::uint16_t, 4>& v) {
    std::string info;
    Put32(info, 0xFEEF04BD);  // signature
    Put32(info, 0x00010000);  // structure version
    for (int twice = 0; twice < 2; ++twice) {
        Put32(info, std::uint32_t{v[0]} << 16 | v[1]);
        Put32(info, std::uint32_t{v[2]} << 16 | v[3]);
    }
    Put32(info, 0x3F);     // flags mask
    Put32(info, 0);        // flags
    Put32(info, 0x40004);  // VOS_NT_WINDOWS32
    Put32(info, 1);        // VFT_APP
    Put32(info, 0);        // subtype
    Put32(info, 0);        // date, high
    Put32(info, 0);        // date, low
    return info;
}

}  // namespace

bool ParseVersionNumbers(const std::string& text, std::array<std::uint16_t, 4>& numbers) {
    numbers = {};
    std::size_t at = text.find_first_of("0123456789");
    for (std::size_t part = 0; part < numbers.size() && at < text.size(); ++part) {
        std::uint32_t value = 0;
        std::size_t digits = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
            value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
            if (value > 0xFFFF) return false;
        }
        if (digits == 0) break;
        numbers[part] = static_cast<std::uint16_t>(value);
        if (at >= text.size() || text[at] != '.') break;
        ++at;
    }
    return true;
}

std::string BuildVersionResource(const ProductIdentity& identity) {
    std::array<std::uint16_t, 4> numbers{};
    // The result is not checked: "1.70000" leaves 1.0.0.0.
    ParseVersionNumbers(identity.Text(kVersionField), numbers);
    // Sorted by key, each text once: the same identity gives the same bytes.
    std::map<std::string, const std::string*> texts{{"OriginalFilename", &identity.fileName}};
    for (const IdentityField& field : IdentityFields()) {
        if (field.versionKey == nullptr) continue;
        const std::string* value = &identity.Text(field);
        // An empty field takes the text of its fallback field.
        if (value->empty() && field.fallback != nullptr) value = &identity.Text(field.fallback);
        texts[field.versionKey] = value;
        // The same text also goes in under a second key.
        if (field.alsoKey != nullptr) texts[field.alsoKey] = value;
    }
    std::vector<std::string> strings;
    for (const auto& [key, value] : texts) {
        // Empty texts are left out, so the record holds no key without a value.
        if (!value->empty()) strings.push_back(TextNode(key, *value));
    }
    // The key spells language 0409 and code page 0x04B0 (1200) in hex, the same pair as the
    // translation below.
    const std::string table = Node("040904B0", "", 0, true, strings);
    const std::string stringInfo = Node("StringFileInfo", "", 0, true, {table});
    std::string translation;
    Put16(translation, 0x0409);
    Put16(translation, 1200);
    // Binary value of 4 bytes: the two 16-bit numbers.
    const std::string var = Node("Translation", translation, 4, false, {});
    const std::string varInfo = Node("VarFileInfo", "", 0, true, {var});
    // 52 is the byte length of the fixed file info.
    return Node("VS_VERSION_INFO", FixedFileInfo(numbers), 52, false, {stringInfo, varInfo});
}

}  // namespace package
