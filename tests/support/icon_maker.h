// Icon files for tests, made here so that no picture is shipped: a bitmap
// image (32 bits a pixel, its AND mask) and a PNG image (stored deflate
// blocks, no compression library), and the .ico file of such images laid
// out as icon writers lay it out (directory, then images in order).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvex_icons {

inline void Put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
inline void Put32Big(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// A pixel of a square picture: a ring in `rgb` on a transparent ground.
inline std::uint32_t RingPixel(int x, int y, int size, std::uint32_t rgb) {
    const int dx = 2 * x + 1 - size;
    const int dy = 2 * y + 1 - size;
    const int r2 = dx * dx + dy * dy;
    const bool on = r2 < size * size * 81 / 100 && r2 > size * size * 25 / 100;
    return on ? 0xFF000000u | rgb : 0u;
}

// A device-independent bitmap as an icon holds it: the header with twice
// the height, the pixels bottom-up (BGRA), then the AND mask.
inline std::string BitmapImage(int size, std::uint32_t rgb) {
    std::string image;
    Put32(image, 40);
    Put32(image, static_cast<std::uint32_t>(size));
    Put32(image, static_cast<std::uint32_t>(size * 2));
    Put16(image, 1);
    Put16(image, 32);
    for (int i = 0; i < 6; ++i) Put32(image, 0);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) Put32(image, RingPixel(x, y, size, rgb));
    }
    const int maskRow = (size + 31) / 32 * 4;
    image.append(static_cast<std::size_t>(maskRow * size), '\0');
    return image;
}

inline std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline std::string PngChunk(const std::string& type, const std::string& data) {
    std::string chunk;
    Put32Big(chunk, static_cast<std::uint32_t>(data.size()));
    chunk += type + data;
    Put32Big(chunk, Crc32(type + data));
    return chunk;
}

// A PNG picture, RGBA, its pixels in stored (uncompressed) deflate blocks.
inline std::string PngImage(int size, std::uint32_t rgb) {
    std::string raw;
    for (int y = 0; y < size; ++y) {
        raw += '\0';  // no filter
        for (int x = 0; x < size; ++x) {
            const std::uint32_t p = RingPixel(x, y, size, rgb);
            raw += static_cast<char>((p >> 16) & 0xFF);
            raw += static_cast<char>((p >> 8) & 0xFF);
            raw += static_cast<char>(p & 0xFF);
            raw += static_cast<char>(p >> 24);
        }
    }
    std::string zlib{'\x78', '\x01'};
    for (std::size_t at = 0; at < raw.size(); at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        zlib += static_cast<char>(at + n == raw.size() ? 1 : 0);
        Put16(zlib, static_cast<std::uint32_t>(n));
        Put16(zlib, static_cast<std::uint32_t>(~n & 0xFFFF));
        zlib += raw.substr(at, n);
    }
    std::uint32_t a = 1, b = 0;
    for (const char c : raw) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    Put32Big(zlib, b << 16 | a);
    std::string header;
    Put32Big(header, static_cast<std::uint32_t>(size));
    Put32Big(header, static_cast<std::uint32_t>(size));
    header += std::string{'\x08', '\x06', '\0', '\0', '\0'};
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", zlib) +
           PngChunk("IEND", "");
}

struct Picture {
    int size;         // 1 to 256
    std::string bytes;  // BitmapImage or PngImage
};

inline std::string IconFile(const std::vector<Picture>& pictures) {
    std::string file;
    Put16(file, 0);
    Put16(file, 1);
    Put16(file, static_cast<std::uint32_t>(pictures.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * pictures.size());
    for (const Picture& p : pictures) {
        file += static_cast<char>(p.size >= 256 ? 0 : p.size);
        file += static_cast<char>(p.size >= 256 ? 0 : p.size);
        file += '\0';
        file += '\0';
        Put16(file, 1);
        Put16(file, 32);
        Put32(file, static_cast<std::uint32_t>(p.bytes.size()));
        Put32(file, offset);
        offset += static_cast<std::uint32_t>(p.bytes.size());
    }
    for (const Picture& p : pictures) file += p.bytes;
    return file;
}

// The product icon of the tests: 16 and 32 pixel bitmaps and a 256 pixel PNG.
inline std::string SampleIcon() {
    return IconFile({{16, BitmapImage(16, 0x2060C0)}, {32, BitmapImage(32, 0x2060C0)}, {256, PngImage(256, 0x2060C0)}});
}

}  // namespace tarvex_icons
