/*
 * Reads a PE resource section's three-level tree of types, names and languages into a flat list of
 * resources, and writes such a list back as a fresh section. ReadResources drives a Reader that
 * recurses from the root directory. It fills a shared path resource with each level's key and
 * copies out the leaves of wanted types, charging entries and bytes against the section's size.
 * WriteResources sorts the list into nested maps ordered by ResourceKey and hands them to a
 * Writer, which sizes every region first and then fills directories, names, data entries and data.
 * Both take the section's virtual address, because data entries hold addresses, not section
 * offsets.
 */
#include "package/resource_section.h"

#include <algorithm>
#include <map>
#include <type_traits>

#include "package/input_problem.h"
#include "package/pe_image.h"

namespace package {

namespace {

// In a name field, a set bit marks a named key whose low bits are an offset; in a target, it marks
// a subdirectory. Cleared, the rest is an id or a data entry's offset.
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;
// The fixed directory header; its last four bytes are the named and numbered entry counts, at
// offsets 12 and 14.
constexpr std::size_t kDirectorySize = 16;
constexpr std::size_t kEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;

// The second test is a subtraction, so `at + count` is never formed and cannot overflow.
bool Fits(const std::string& bytes, std::uint64_t at, std::uint64_t count) {
    return at <= bytes.size() && count <= bytes.size() - at;
}

// Walks the tree within budgets that a sound section never exceeds: every
// entry and every data entry has bytes of its own, so the entries visited
// and the bytes copied (data and names) add up to no more than the
// section's size. A hostile tree (shared or looping directories, many
// leaves pointing at one large datum) is refused before it can make the
// reader allocate more than its input allows.
class Reader {
public:
    // The budgets allow one entry per 8 bytes and one byte per byte of the section: a 4096-byte
    // section allows 512 entries and 4096 bytes.
    Reader(const std::string& section, std::uint32_t address, const std::vector<std::uint32_t>& wantedTypes)
        : section_(section), address_(address), wantedTypes_(wantedTypes),
          entriesLeft_(section.size() / kEntrySize), bytesLeft_(section.size()) {}

    // The reason for the first refusal; it stays empty while nothing has been refused.
    const std::string& Problem() const { return problem_; }

    // Reads the directory at `at` on `level` (0: types, 1: names, 2: languages).
    bool Directory(std::size_t at, int level, Resource& path, std::vector<Resource>& out) {
        // A level above 2 is reached only through a subdirectory bit on a language entry.
        if (level > 2) return Refuse("a directory lies deeper than the three levels of types, names and languages");
        if (!Fits(section_, at, kDirectorySize)) return Refuse("a directory lies outside the section");
        // Named and numbered entries are read as one run; the sum of the two 16-bit counts is at
        // most 131070.
        const std::size_t count = std::size_t{package::pe::Get16(section_, at + 12)} + package::pe::Get16(section_, at + 14);
        if (!Fits(section_, at + kDirectorySize, count * kEntrySize)) {
            return Refuse("a directory's entries run past the end of the section");
        }
        // Each visit charges its entries, so a directory reached twice through shared or looping
        // links is charged twice and soon exhausts the budget.
        if (count > entriesLeft_) {
            return Refuse("its directories lead to more entries than the section holds (shared or looping "
                          "directories)");
        }
        entriesLeft_ -= count;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t entry = at + kDirectorySize + i * kEntrySize;
            const std::uint32_t nameField = package::pe::Get32(section_, entry);
            const std::uint32_t target = package::pe::Get32(section_, entry + 4);
            ResourceKey key;
            if (!Key(nameField, key)) return false;
            // `path` is shared by the whole walk, and each level overwrites its own key before
            // descending, so a leaf sees the keys above it. A named language keeps only its id
            // field, and its text is dropped.
            if (level == 0) path.type = key;
            if (level == 1) path.name = key;
            if (level == 2) path.language = key.id;
            // Subdirectory links are followed from any level, and the recursive call refuses one
            // below the languages; data is accepted only on the language level.
            if ((target & kSubdirectoryBit) != 0) {
                if (!Directory(target & ~kSubdirectoryBit, level + 1, path, out)) return false;
            } else if (level != 2) {
                return Refuse("a resource's data lies where a directory belongs");
            } else if (!Data(target, path, out)) {
                return false;
            }
        }
        return true;
    }

private:
    // The reason is kept and false is returned, so a caller can return this result directly.
    bool Refuse(const char* problem) {
        problem_ = problem;
        return false;
    }

    // Counts `bytes` against what the section can hold.
    bool Spend(std::size_t bytes) {
        if (bytes > bytesLeft_) {
            return Refuse("its resources add up to more bytes than the section holds (entries share their "
                          "data)");
        }
        bytesLeft_ -= bytes;
        return true;
    }

    // An empty list wants every type; otherwise only numbered types can match, so a type with a
    // text name is never wanted.
    bool Wanted(const ResourceKey& type) const {
        if (wantedTypes_.empty()) return true;
        if (!type.text.empty()) return false;
        for (const std::uint32_t wanted : wantedTypes_) {
            if (type.id == wanted) return true;
        }
        return false;
    }

    // A name field without the high bit is the id itself. With it, the low bits point at a 16-bit
    // unit count followed by that many UTF-16 units, which are kept as raw little-endian bytes.
    bool Key(std::uint32_t field, ResourceKey& key) {
        if ((field & kSubdirectoryBit) == 0) {
            key.id = field;
            return true;
        }
        const std::size_t at = field & ~kSubdirectoryBit;
        if (!Fits(section_, at, 2)) return Refuse("a name lies outside the section");
        const std::size_t units = package::pe::Get16(section_, at);
        // A zero-length name is refused, since an empty text marks a numbered key. Name bytes are
        // charged whether or not their leaf is wanted.
        if (units == 0 || !Fits(section_, at + 2, units * 2)) return Refuse("a name lies outside the section");
        if (!Spend(units * 2)) return false;
        key.text = section_.substr(at + 2, units * 2);
        return true;
    }

    // The entry holds an address, a size and a code page. Subtracting the section's address gives
    // the section offset: a section at 0x5000 with data at 0x5120 gives offset 0x120.
    bool Data(std::size_t at, const Resource& path, std::vector<Resource>& out) {
        if (!Fits(section_, at, kDataEntrySize)) return Refuse("a data entry lies outside the section");
        const std::uint32_t address = package::pe::Get32(section_, at);
        const std::uint32_t size = package::pe::Get32(section_, at + 4);
        // The address test comes first, so the subtraction cannot wrap.
        if (address < address_ || !Fits(section_, address - address_, size)) {
            return Refuse("a resource's data lies outside the section");
        }
        // Every leaf costs at least its data entry, copied or not.
        if (!Spend(std::max<std::size_t>(kDataEntrySize, Wanted(path.type) ? size : 0))) return false;
        // A leaf of an unwanted type has been charged, but it is skipped.
        if (!Wanted(path.type)) return true;
        Resource resource = path;
        resource.codePage = package::pe::Get32(section_, at + 8);
        resource.data = section_.substr(address - address_, size);
        out.push_back(std::move(resource));
        return true;
    }

    const std::string& section_;
    std::uint32_t address_;
    const std::vector<std::uint32_t>& wantedTypes_;
    std::size_t entriesLeft_;
    std::size_t bytesLeft_;
    std::string problem_;
};

using Languages = std::map<std::uint32_t, const Resource*>;
using Names = std::map<ResourceKey, Languages>;
using Tree = std::map<ResourceKey, Names>;

// Writes the low 16 bits, little-endian, at a position already inside `out`.
void Put16(std::string& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// AlignUp(13, 8) is 16, and an aligned value stays as it is.
std::size_t AlignUp(std::size_t value, std::size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Lays the section out in the order the resource compilers use: every
// directory (breadth first), the names, the data entries, then the data.
class Writer {
public:
    Writer(const Tree& tree, std::uint32_t address) : tree_(tree), address_(address) {}

    // Sizes the directories, then the names padded to 8, then the data entries; DataEntry appends
    // the data after them. With one type, one name and one language, each directory is 24 bytes
    // (72 in all), there are no names, the one data entry lies at 72, and the data starts at 88.
    std::string Write() {
        std::size_t size = DirectorySize(tree_.size());
        for (const auto& [type, names] : tree_) {
            size += DirectorySize(names.size());
            for (const auto& [name, languages] : names) size += DirectorySize(languages.size());
        }
        namesAt_ = size;
        size = AlignUp(size + NamesSize(), 8);
        dataEntriesAt_ = size;
        for (const auto& [type, names] : tree_) {
            for (const auto& [name, languages] : names) size += languages.size() * kDataEntrySize;
        }
        dataAt_ = size;
        // The header area is zero-filled first, so every header field that is never written (all
        // but the two counts) stays zero.
        out_.assign(dataAt_, '\0');
        WriteDirectories();
        return out_;
    }

private:
    static std::size_t DirectorySize(std::size_t entries) { return kDirectorySize + entries * kEntrySize; }

    // Each named key costs a 2-byte count plus its text bytes. This must match what NameField
    // places, in the same per-type and per-name counting, or names would run into the data
    // entries.
    std::size_t NamesSize() const {
        std::size_t size = 0;
        for (const auto& [type, names] : tree_) {
            if (!type.text.empty()) size += 2 + type.text.size();
            for (const auto& [name, languages] : names) {
                if (!name.text.empty()) size += 2 + name.text.size();
            }
        }
        return size;
    }

    // The entry's name field: its number, or its text placed among the names.
    std::uint32_t NameField(const ResourceKey& key) {
        // A numbered key takes no space. Named keys are placed in call order, and the returned
        // field is the count's offset with the high bit set.
        if (key.text.empty()) return key.id;
        const std::size_t at = namesAt_ + namesUsed_;
        Put16(out_, at, static_cast<std::uint32_t>(key.text.size() / 2));
        out_.replace(at + 2, key.text.size(), key.text);
        namesUsed_ += 2 + key.text.size();
        return kSubdirectoryBit | static_cast<std::uint32_t>(at);
    }

    // Named entries are counted only when the key is a ResourceKey, so language maps count none.
    // ResourceKey sorts named keys before numbered ones, so the named entries come first, as the
    // counts declare.
    template <typename Map>
    void DirectoryHeader(std::size_t at, const Map& entries) {
        std::size_t named = 0;
        for (const auto& entry : entries) {
            if constexpr (std::is_same_v<typename Map::key_type, ResourceKey>) named += entry.first.text.empty() ? 0 : 1;
        }
        Put16(out_, at + 12, static_cast<std::uint32_t>(named));
        Put16(out_, at + 14, static_cast<std::uint32_t>(entries.size() - named));
    }

    void Entry(std::size_t at, std::uint32_t name, std::uint32_t target) {
        package::pe::Put32(out_, at, name);
        package::pe::Put32(out_, at + 4, target);
    }

    // Writes the entry at `entry` (then moved to the next one) that leads to
    // the directory of `children`, placed at `directory` (then moved past
    // it); returns where that directory's first entry lies.
    template <typename Map>
    std::size_t Subdirectory(std::size_t& entry, std::uint32_t name, const Map& children,
                             std::size_t& directory) {
        Entry(entry, name, kSubdirectoryBit | static_cast<std::uint32_t>(directory));
        entry += kEntrySize;
        DirectoryHeader(directory, children);
        const std::size_t firstEntry = directory + kDirectorySize;
        directory += DirectorySize(children.size());
        return firstEntry;
    }

    // Directories are placed breadth first: the root, then every type's name directory, then every
    // language directory. The language directories start at the sum of all name directory sizes,
    // which is computed before the walk. `next` and `nameDirectories` advance through those two
    // regions in map order.
    void WriteDirectories() {
        std::size_t next = DirectorySize(tree_.size());
        DirectoryHeader(0, tree_);
        std::size_t entry = kDirectorySize;
        std::size_t nameDirectories = next;
        for (const auto& [type, names] : tree_) nameDirectories += DirectorySize(names.size());
        std::size_t dataEntry = dataEntriesAt_;
        for (const auto& [type, names] : tree_) {
            std::size_t nameEntry = Subdirectory(entry, NameField(type), names, next);
            for (const auto& [name, languages] : names) {
                std::size_t languageEntry = Subdirectory(nameEntry, NameField(name), languages, nameDirectories);
                for (const auto& [language, resource] : languages) {
                    // A language entry's target is a data entry's offset without the high bit, as
                    // the reader expects on level 2.
                    Entry(languageEntry, language, static_cast<std::uint32_t>(dataEntry));
                    languageEntry += kEntrySize;
                    DataEntry(dataEntry, *resource);
                    dataEntry += kDataEntrySize;
                }
            }
        }
    }

    // Padding the string to 8 before each datum aligns every datum. Its address is the section
    // address plus that offset: 0x3000 and offset 96 give 0x3060.
    void DataEntry(std::size_t at, const Resource& resource) {
        out_.resize(AlignUp(out_.size(), 8), '\0');
        package::pe::Put32(out_, at, address_ + static_cast<std::uint32_t>(out_.size()));
        package::pe::Put32(out_, at + 4, static_cast<std::uint32_t>(resource.data.size()));
        package::pe::Put32(out_, at + 8, resource.codePage);
        out_ += resource.data;
    }

    const Tree& tree_;
    std::uint32_t address_;
    std::string out_;
    std::size_t namesAt_ = 0;
    std::size_t namesUsed_ = 0;
    std::size_t dataEntriesAt_ = 0;
    std::size_t dataAt_ = 0;
};

}  // namespace

// Named keys sort before numbered ones. Names compare by 16-bit unit value, not by byte, so
// little-endian storage does not upset the order, and a name that is a prefix of another sorts
// first.
bool ResourceKey::operator<(const ResourceKey& other) const {
    if (text.empty() != other.text.empty()) return !text.empty();
    if (!text.empty()) {
        // Compared unit by unit, as the loader's search does.
        for (std::size_t i = 0; i + 1 < text.size() && i + 1 < other.text.size(); i += 2) {
            const std::uint16_t a = package::pe::Get16(text, i);
            const std::uint16_t b = package::pe::Get16(other.text, i);
            if (a != b) return a < b;
        }
        return text.size() < other.text.size();
    }
    return id < other.id;
}

// The walk starts at offset 0, the root, with an empty path. A refusal becomes an InputProblem
// with the Reader's reason, and any resources already found are dropped.
platform::Result<std::vector<Resource>> ReadResources(const std::string& section, std::uint32_t sectionAddress,
                                                      const std::vector<std::uint32_t>& wantedTypes) {
    std::vector<Resource> resources;
    Resource path;
    Reader reader(section, sectionAddress, wantedTypes);
    if (reader.Directory(0, 0, path, resources)) return resources;
    return InputProblem(reader.Problem());
}

std::string WriteResources(const std::vector<Resource>& resources, std::uint32_t sectionAddress) {
    Tree tree;
    // The maps hold pointers into `resources`. Of two resources with the same type, name and
    // language, the later one in the list replaces the earlier.
    for (const Resource& resource : resources) tree[resource.type][resource.name][resource.language] = &resource;
    std::string section = Writer(tree, sectionAddress).Write();
    // The finished section is padded with zeros to a multiple of 8.
    section.resize(AlignUp(section.size(), 8), '\0');
    return section;
}

}  // namespace package
