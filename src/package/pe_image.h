// The parts of a PE (Windows executable) header that packing reads and
// rewrites: where the checksum, the data directories and the section table
// lie, and the sections themselves. Offsets are file offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace package::pe {

inline constexpr std::size_t kSecurityDirectory = 4;  // the certificate table
inline constexpr std::size_t kResourceDirectory = 2;
inline constexpr std::size_t kSectionHeaderSize = 40;

struct Section {
    std::string name;  // up to 8 characters
    std::uint32_t virtualSize = 0;
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
    std::size_t headerAt = 0;  // where its 40-byte header starts
};

struct Layout {
    std::size_t optionalHeaderAt = 0;
    std::size_t checksumAt = 0;
    std::size_t directoriesAt = 0;  // the first data directory
    std::uint32_t directoryCount = 0;
    std::size_t sectionTableAt = 0;
    std::uint32_t headersSize = 0;  // SizeOfHeaders: every field above lies in it
    std::uint32_t fileAlignment = 0;
    std::uint32_t sectionAlignment = 0;
    std::vector<Section> sections;

    // Where directory `index` (its address, then its size) lies; 0 when the
    // header has no such directory.
    std::size_t DirectoryAt(std::size_t index) const;
    // The end of the last section's bytes in the file.
    std::uint64_t SectionDataEnd() const;
};

// Where the optional header keeps its data directories and their count
// (NumberOfRvaAndSizes), counted from its start: the two fields whose place
// differs between PE32 and PE32+.
struct DirectoryFields {
    std::size_t directoriesAt = 0;
    std::size_t countAt = 0;
};

// The fields of an optional header that starts with `magic`; false when the
// magic is neither PE32's (0x10b) nor PE32+'s (0x20b).
bool DirectoryFieldsOf(std::uint16_t magic, DirectoryFields& fields);

// Reads the headers of `file` into `layout`. False when the file is no PE
// image whose headers and section table lie whole in its first `length`
// bytes (an ELF launcher, a text file, a damaged header).
// Throws as the file facility does (run it under platform::Guard).
bool ReadLayout(platform::File& file, std::uint64_t length, Layout& layout);

inline std::uint16_t Get16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

inline std::uint32_t Get32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

inline void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The PE image checksum, summed piece by piece over the image in order: its
// 16-bit little-endian words added with the carry folded back in, then the
// image's length added. The checksum field must be zero in the bytes fed.
class Checksum {
public:
    void Add(const void* bytes, std::size_t size);
    std::uint32_t Value() const;

private:
    std::uint64_t sum_ = 0;
    std::uint64_t length_ = 0;
    int pending_ = -1;  // a byte left over from an odd-sized piece
};

}  // namespace package::pe
