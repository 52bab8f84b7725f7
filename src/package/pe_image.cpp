/*
 * Reads the headers of a PE image into a Layout and computes the image checksum. ReadLayout first
 * has ReadPeHeaders check the headers, caps the section count, and reads every byte from offset 0
 * to the end of the section table in one read. It then takes the fields of the PE32 or PE32+
 * optional header and each section header from that buffer. Layout::DirectoryAt and SectionDataEnd
 * answer later questions from what was read. Checksum sums little-endian 16-bit words across Add
 * calls of any size, carrying an odd byte from one call to the next.
 */
#include "package/pe_image.h"

#include <algorithm>

#include "package/executable_format.h"

namespace package::pe {
namespace {

constexpr std::uint32_t kMostSections = 96;  // the loader's own limit

bool ReadBytes(platform::File& file, std::uint64_t length, std::uint64_t at, std::size_t count,
               std::string& bytes) {
    // Written as `length - at < count` so that `at + count` cannot wrap. For example, `at` 0,
    // `length` 100 and `count` 200 fail here before any seek.
    if (at > length || length - at < count) return false;
    bytes.assign(count, '\0');
    file.Seek(at);
    return file.Read(bytes.data(), count) == count;
}

// The offsets of the PE32 or PE32+ optional header's fields that differ.
bool ReadOptionalHeader(const std::string& headers, std::size_t at, std::uint16_t optionalSize,
                        Layout& layout) {
    DirectoryFields fields;
    // The optional header begins with its magic, 0x10b for PE32 or 0x20b for PE32+; any other
    // value rejects the image.
    if (!DirectoryFieldsOf(Get16(headers, at), fields)) return false;
    const std::size_t directories = fields.directoriesAt;
    // The optional header must be long enough to reach the start of the data directories.
    if (optionalSize < directories) return false;
    layout.optionalHeaderAt = at;
    // The checksum field sits at offset 64 in both forms, so only the directory fields differ.
    layout.checksumAt = at + 64;
    layout.sectionAlignment = Get32(headers, at + 32);
    layout.fileAlignment = Get32(headers, at + 36);
    layout.headersSize = Get32(headers, at + 60);
    layout.directoriesAt = at + directories;
    // The count is limited by what fits in the optional header at 8 bytes per directory. For PE32,
    // a 224-byte header gives (224 - 96) / 8 = 16, even if the stored count is larger.
    layout.directoryCount =
        std::min<std::uint32_t>(Get32(headers, at + fields.countAt), (optionalSize - directories) / 8);
    return true;
}

}  // namespace

bool DirectoryFieldsOf(std::uint16_t magic, DirectoryFields& fields) {
    if (magic == 0x10b) {
        // In the PE format, the directory count field lies four bytes before the directories: 92
        // and 96 for PE32, 108 and 112 for PE32+.
        fields = {96, 92};
    } else if (magic == 0x20b) {
        fields = {112, 108};
    } else {
        return false;
    }
    return true;
}

std::size_t Layout::DirectoryAt(std::size_t index) const {
    // An index past the count gives 0, which callers must read as "no such directory".
    return index < directoryCount ? directoriesAt + index * 8 : 0;
}

std::uint64_t Layout::SectionDataEnd() const {
    std::uint64_t end = 0;
    for (const Section& section : sections) {
        // Sections with no raw data are skipped. The offset and size are added in 64 bits so that
        // their sum cannot wrap.
        if (section.rawSize != 0) end = std::max<std::uint64_t>(end, std::uint64_t{section.rawOffset} + section.rawSize);
    }
    return end;
}

bool ReadLayout(platform::File& file, std::uint64_t length, Layout& layout) {
    package::executable::PeHeaders pe;
    if (!package::executable::ReadPeHeaders(file, 0, length, pe)) return false;
    const std::uint64_t tableAt = pe.SectionTableAt();
    std::string headers;
    // The 96-section cap keeps the size of the single header read bounded.
    if (pe.sectionCount > kMostSections ||
        !ReadBytes(file, length, 0, static_cast<std::size_t>(tableAt + pe.sectionCount * kSectionHeaderSize), headers) ||
        !ReadOptionalHeader(headers, static_cast<std::size_t>(pe.OptionalHeaderAt()), pe.optionalSize, layout)) {
        return false;
    }
    // The declared header size must cover every byte just read and must fit within the file.
    if (layout.headersSize < headers.size() || layout.headersSize > length) return false;
    layout.sectionTableAt = static_cast<std::size_t>(tableAt);
    layout.sections.clear();
    for (std::size_t i = 0; i < pe.sectionCount; ++i) {
        const std::size_t at = static_cast<std::size_t>(tableAt + i * kSectionHeaderSize);
        Section section;
        // c_str() cuts the 8-byte field at its first NUL. A name that fills all 8 bytes has no NUL
        // and keeps all eight characters.
        section.name = headers.substr(at, 8).c_str();
        section.virtualSize = Get32(headers, at + 8);
        section.virtualAddress = Get32(headers, at + 12);
        section.rawSize = Get32(headers, at + 16);
        section.rawOffset = Get32(headers, at + 20);
        section.headerAt = at;
        layout.sections.push_back(section);
    }
    return true;
}

void Checksum::Add(const void* bytes, std::size_t size) {
    const auto* data = static_cast<const unsigned char*>(bytes);
    length_ += size;
    std::size_t i = 0;
    // A byte left over from the previous Add is the low half of a word, and this call's first byte
    // completes it as the high half.
    if (pending_ >= 0 && size > 0) {
        sum_ += static_cast<std::uint32_t>(pending_) | std::uint32_t{data[0]} << 8;
        pending_ = -1;
        i = 1;
    }
    for (; i + 1 < size; i += 2) {
        // Within one call, the sum is folded at i = 0 or 1 and then every 65536 bytes.
        sum_ += std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8;
        // Folding now and then keeps the sum far from overflowing.
        if ((i & 0xFFFE) == 0) sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
    }
    // An odd final byte waits here for the next Add or for Value.
    if (i < size) pending_ = data[i];
}

std::uint32_t Checksum::Value() const {
    // A trailing odd byte counts as a word whose high byte is zero.
    std::uint64_t sum = sum_ + (pending_ >= 0 ? static_cast<std::uint64_t>(pending_) : 0);
    while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    // The PE checksum is the folded 16-bit sum plus the file's length in bytes.
    return static_cast<std::uint32_t>(sum + length_);
}

}  // namespace package::pe
