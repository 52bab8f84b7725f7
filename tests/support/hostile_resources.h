// Resource sections made by an attacker, and the smallest PE image that
// carries one, for the tests of the readers that must refuse them.
#pragma once

#include <cstdint>
#include <string>

namespace tarvex_hostile {

inline void Put16(std::string& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

inline void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

inline constexpr std::uint32_t kSectionAddress = 0x1000;

// A resource section whose one version resource has `leaves` languages,
// all pointing at one data entry of `dataSize` bytes: what a sound tree
// holds once, read `leaves` times over.
inline std::string SharedDataSection(std::uint32_t leaves, std::uint32_t dataSize) {
    const std::size_t typeDir = 0;
    const std::size_t nameDir = 16 + 8;
    const std::size_t languageDir = nameDir + 16 + 8;
    const std::size_t dataEntry = languageDir + 16 + std::size_t{leaves} * 8;
    const std::size_t data = dataEntry + 16;
    std::string section(data + dataSize, '\0');
    Put16(section, typeDir + 14, 1);
    Put32(section, typeDir + 16, 16);  // RT_VERSION
    Put32(section, typeDir + 20, 0x80000000u | static_cast<std::uint32_t>(nameDir));
    Put16(section, nameDir + 14, 1);
    Put32(section, nameDir + 16, 1);
    Put32(section, nameDir + 20, 0x80000000u | static_cast<std::uint32_t>(languageDir));
    Put16(section, languageDir + 14, static_cast<std::uint32_t>(leaves));
    for (std::uint32_t i = 0; i < leaves; ++i) {
        Put32(section, languageDir + 16 + i * 8, i);
        Put32(section, languageDir + 20 + i * 8, static_cast<std::uint32_t>(dataEntry));
    }
    Put32(section, dataEntry, kSectionAddress + static_cast<std::uint32_t>(data));
    Put32(section, dataEntry + 4, dataSize);
    return section;
}

// A directory whose entries all lead to one name directory, whose entries
// all lead to one language directory: entries visited grow as a product.
inline std::string SharedDirectorySection(std::uint32_t fanOut) {
    const std::size_t nameDir = 16 + std::size_t{fanOut} * 8;
    const std::size_t languageDir = nameDir + 16 + std::size_t{fanOut} * 8;
    const std::size_t dataEntry = languageDir + 16 + std::size_t{fanOut} * 8;
    std::string section(dataEntry + 16 + 4, '\0');
    const std::size_t dirs[] = {0, nameDir, languageDir};
    const std::size_t next[] = {nameDir | 0x80000000u, languageDir | 0x80000000u, dataEntry};
    for (int level = 0; level < 3; ++level) {
        Put16(section, dirs[level] + 14, fanOut);
        for (std::uint32_t i = 0; i < fanOut; ++i) {
            Put32(section, dirs[level] + 16 + i * 8, i + 1);
            Put32(section, dirs[level] + 20 + i * 8, static_cast<std::uint32_t>(next[level]));
        }
    }
    Put32(section, dataEntry, kSectionAddress + static_cast<std::uint32_t>(dataEntry + 16));
    Put32(section, dataEntry + 4, 4);
    return section;
}

// The smallest PE32+ image with one section, .rsrc, holding `section`.
inline std::string ImageWithResources(const std::string& section) {
    std::string image(0x200, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3C, 0x40);
    image.replace(0x40, 4, std::string("PE\0\0", 4));
    Put16(image, 0x44, 0x8664);  // machine
    Put16(image, 0x46, 1);       // sections
    Put16(image, 0x54, 0xF0);    // optional header size
    Put16(image, 0x56, 0x0022);  // an executable image
    const std::size_t optional = 0x58;
    Put16(image, optional, 0x20B);
    Put32(image, optional + 32, 0x1000);  // section alignment
    Put32(image, optional + 36, 0x200);   // file alignment
    Put32(image, optional + 60, 0x200);   // headers size
    Put32(image, optional + 108, 16);     // data directories
    Put32(image, optional + 112 + 2 * 8, kSectionAddress);
    Put32(image, optional + 112 + 2 * 8 + 4, static_cast<std::uint32_t>(section.size()));
    const std::size_t header = optional + 0xF0;
    image.replace(header, 5, ".rsrc");
    Put32(image, header + 8, static_cast<std::uint32_t>(section.size()));
    Put32(image, header + 12, kSectionAddress);
    Put32(image, header + 16, static_cast<std::uint32_t>(section.size()));
    Put32(image, header + 20, 0x200);
    image += section;
    return image;
}

}  // namespace tarvex_hostile
