// An .ico file read for a package's resources: each of its images becomes
// one icon resource, and its directory the icon group that names them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace package {

struct IconImage {
    std::string entry;  // its 16-byte directory entry less the 4-byte image offset
    std::string bytes;  // the image: a PNG file or a device-independent bitmap
};

// The images of the .ico file `bytes`, in its order; an InputProblem when
// it is no icon file: a wrong header, no images or more than 64, an
// image that lies outside the file, or one that is neither a PNG nor a
// bitmap.
platform::Result<std::vector<IconImage>> ReadIconFile(const std::string& bytes);

// The icon group resource (GRPICONDIR) for `images` stored as icon
// resources `firstId`, `firstId` + 1, ...
std::string IconGroupResource(const std::vector<IconImage>& images, std::uint16_t firstId);

}  // namespace package
