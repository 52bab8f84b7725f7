// The PE header walk, apart from the rest of the module: the launcher reads
// a signed package's certificate table through it and links nothing else of
// the module.
#include <cstring>

#include "package/executable_format.h"

namespace package::executable {
namespace {

constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kPeOffsetField = 0x3C;
constexpr std::size_t kPeHeaderSize = 24;  // "PE\0\0" and the COFF file header

std::uint16_t Little16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t Little32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

bool ReadWithin(platform::File& file, std::uint64_t offset, std::uint64_t length, std::uint64_t at,
                void* buffer, std::size_t count) {
    if (at > length || length - at < count) return false;
    file.Seek(offset + at);
    return file.Read(buffer, count) == count;
}

bool ReadPeHeaders(platform::File& file, std::uint64_t offset, std::uint64_t length, PeHeaders& headers) {
    unsigned char dos[kDosHeaderSize];
    if (!ReadWithin(file, offset, length, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    const std::uint32_t peAt = Little32(dos + kPeOffsetField);
    unsigned char pe[kPeHeaderSize + 2] = {};
    if (!ReadWithin(file, offset, length, peAt, pe, kPeHeaderSize) || std::memcmp(pe, "PE\0\0", 4) != 0) {
        return false;
    }
    headers = PeHeaders{};
    headers.peAt = peAt;
    headers.machine = Little16(pe + 4);
    headers.sectionCount = Little16(pe + 6);
    headers.optionalSize = Little16(pe + 20);
    headers.characteristics = Little16(pe + 22);
    if (headers.optionalSize >= 2 &&
        ReadWithin(file, offset, length, std::uint64_t{peAt} + kPeHeaderSize, pe + kPeHeaderSize, 2)) {
        headers.optionalMagic = Little16(pe + kPeHeaderSize);
    }
    return true;
}

}  // namespace package::executable
