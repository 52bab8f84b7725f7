/*
 * Parses an .ico file held in memory into its images and builds the icon group resource that names
 * them. ReadIconFile checks the directory header, the image count and each entry's extent, and
 * keeps each entry's first 12 bytes beside the image bytes. IconGroupResource writes those 12
 * bytes back with a 2-byte resource id where the file offset was.
 */
#include "package/icon_file.h"

#include "package/input_problem.h"
#include "package/pe_image.h"

namespace package {

namespace {

constexpr std::size_t kDirectoryHeader = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kMostImages = 64;
constexpr std::size_t kBitmapHeaderSize = 40;  // BITMAPINFOHEADER, the smallest an icon uses

// Compares the first eight bytes with the PNG file signature; an image shorter than that compares
// unequal.
bool IsPng(const std::string& image) { return image.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0; }

// An image counts as a device-independent bitmap when the 32-bit header size at its start is at
// least 40 and no larger than the image itself.
bool IsBitmap(const std::string& image) {
    if (image.size() < kBitmapHeaderSize) return false;
    const std::uint32_t headerSize = package::pe::Get32(image, 0);
    return headerSize >= kBitmapHeaderSize && headerSize <= image.size();
}

}  // namespace

platform::Result<std::vector<IconImage>> ReadIconFile(const std::string& bytes) {
    std::vector<IconImage> images;
    if (bytes.size() < kDirectoryHeader || package::pe::Get16(bytes, 0) != 0 || package::pe::Get16(bytes, 2) != 1) {
        return InputProblem("is not an icon file (.ico): it does not start with an icon directory");
    }
    const std::size_t count = package::pe::Get16(bytes, 4);
    if (count == 0 || count > kMostImages) {
        return InputProblem("is not a usable icon file: it holds " + std::to_string(count) + " images (1 to " +
                            std::to_string(kMostImages) + " are taken)");
    }
    // Each directory entry is 16 bytes after the 6-byte header, so 3 images need at least 54
    // bytes.
    if (bytes.size() < kDirectoryHeader + count * kEntrySize) {
        return InputProblem("is not an icon file (.ico): its directory is cut short");
    }
    // Images of a sound file have bytes of their own: together they fit in
    // the file, so images that share their bytes cannot make the reader
    // copy more than the file holds.
    std::uint64_t bytesLeft = bytes.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kDirectoryHeader + i * kEntrySize;
        const std::uint64_t size = package::pe::Get32(bytes, at + 8);
        const std::uint64_t offset = package::pe::Get32(bytes, at + 12);
        const std::string number = "image " + std::to_string(i + 1);
        // The offset is checked first so that bytes.size() - offset cannot wrap; in a 1000-byte
        // file, an image of 200 bytes at offset 900 fails because 200 > 100.
        if (size == 0 || offset > bytes.size() || size > bytes.size() - offset) {
            return InputProblem("is not an icon file (.ico): its " + number + " lies outside the file");
        }
        if (size > bytesLeft) {
            return InputProblem("is not an icon file (.ico): its images add up to more bytes than the file holds");
        }
        bytesLeft -= size;
        // The entry's first 12 bytes run from width through size; the 4-byte offset is dropped
        // because the group resource puts an id in its place.
        IconImage image{bytes.substr(at, 12), bytes.substr(offset, size)};
        if (!IsPng(image.bytes) && !IsBitmap(image.bytes)) {
            return InputProblem("is not an icon file (.ico): its " + number + " is neither a PNG nor a bitmap");
        }
        images.push_back(std::move(image));
    }
    return images;
}

std::string IconGroupResource(const std::vector<IconImage>& images, std::uint16_t firstId) {
    // A reserved zero word, type 1 and the count, then each 12-byte entry plus a 2-byte id: 3
    // images from id 1 give 6 + 3 × 14 = 48 bytes with ids 1, 2, 3.
    std::string group{'\0', '\0', '\1', '\0'};
    group += static_cast<char>(images.size() & 0xFF);
    group += static_cast<char>(images.size() >> 8);
    std::uint16_t id = firstId;
    for (const IconImage& image : images) {
        group += image.entry;  // width, height, colours, reserved, planes, bits, size
        group += static_cast<char>(id & 0xFF);
        group += static_cast<char>(id >> 8);
        ++id;
    }
    return group;
}

}  // namespace package
