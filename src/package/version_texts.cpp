/*
 * Reads the texts back out of a version record's bytes. ReadNode decodes one node's header, key
 * and value and checks every offset against the end of the enclosing node, so a damaged record
 * ends the walk instead of reading beyond it. VisitVersionTexts goes from the root to its
 * StringFileInfo child, then through the first string table's entries, handing each decoded text
 * to a callback. ReadVersionTexts collects all the texts; ProductNameOf stops at ProductName.
 */
#include "package/version_texts.h"

#include "package/pe_image.h"
#include "package/utf16_text.h"

namespace package {

namespace {

// 13 gives 16; 16 stays 16.
std::size_t AlignFour(std::size_t value) { return (value + 3) & ~std::size_t{3}; }

// One node of a version record: its key, its value and where its children
// lie, within [at, end).
struct Node {
    std::string key;    // UTF-8
    std::string value;  // raw bytes
    std::size_t childrenAt = 0;
    std::size_t end = 0;
};

bool ReadNode(const std::string& record, std::size_t at, std::size_t limit, Node& node) {
    if (at + 6 > limit) return false;
    const std::size_t length = package::pe::Get16(record, at);
    const std::size_t valueLength = package::pe::Get16(record, at + 2);
    const bool text = package::pe::Get16(record, at + 4) == 1;
    // A length under 6 or one running past `limit` is rejected, which keeps every later read
    // inside node.end.
    if (length < 6 || at + length > limit) return false;
    node.end = at + length;
    std::size_t keyEnd = at + 6;
    while (keyEnd + 1 < node.end && package::pe::Get16(record, keyEnd) != 0) keyEnd += 2;
    // A key without a NUL unit before the end is rejected.
    if (keyEnd + 1 >= node.end) return false;
    node.key = Utf8FromUtf16(record.substr(at + 6, keyEnd - at - 6));
    const std::size_t valueAt = AlignFour(keyEnd + 2);
    // A text's length counts units: 3 means 6 bytes.
    const std::size_t valueBytes = text ? valueLength * 2 : valueLength;
    // The subtraction cannot wrap, since valueAt is no more than node.end.
    if (valueAt > node.end || valueBytes > node.end - valueAt) return false;
    node.value = record.substr(valueAt, valueBytes);
    // This may lie past node.end after alignment; the callers' loops then read no child.
    node.childrenAt = AlignFour(valueAt + valueBytes);
    return true;
}

// Calls `take(key, value)` for each text of the record's first string table
// until it returns true.
template <typename Take>
void VisitVersionTexts(const std::string& record, const Take& take) {
    Node root;
    if (!ReadNode(record, 0, record.size(), root)) return;
    for (std::size_t at = root.childrenAt; at < root.end;) {
        Node info;
        if (!ReadNode(record, at, root.end, info)) return;
        if (info.key == "StringFileInfo") {
            Node table;
            // Only the first table is read.
            if (!ReadNode(record, info.childrenAt, info.end, table)) return;
            for (std::size_t s = table.childrenAt; s < table.end;) {
                Node text;
                if (!ReadNode(record, s, table.end, text)) return;
                std::string value = Utf8FromUtf16(text.value);
                while (!value.empty() && value.back() == '\0') value.pop_back();
                if (take(text.key, value)) return;
                s = AlignFour(text.end);
            }
            // Only the first StringFileInfo is visited.
            return;
        }
        at = AlignFour(info.end);
    }
}

}  // namespace

std::map<std::string, std::string> ReadVersionTexts(const std::string& record) {
    std::map<std::string, std::string> texts;
    VisitVersionTexts(record, [&](const std::string& key, const std::string& value) {
        // For a repeated key the later value wins.
        texts[key] = value;
        return false;
    });
    return texts;
}


// The launcher looks for one text only: no map of them all.
std::string ProductNameOf(const std::string& record) {
    std::string name;
    VisitVersionTexts(record, [&](const std::string& key, const std::string& value) {
        if (key != "ProductName") return false;
        name = value;
        return true;
    });
    // A name equal to kLauncherProductName counts as no name at all.
    return name == kLauncherProductName ? std::string() : name;
}

}  // namespace package
