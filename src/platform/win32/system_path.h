// Paths as the wide file calls take them.
#pragma once

#include <string>

namespace platform {

// `path` (8-bit text in the process code page, which the manifest makes
// UTF-8) as UTF-16 for the wide file calls. A path too long for the classic
// limit becomes its full form after "\\?\" (or "\\?\UNC\"), which those
// calls take up to 32,767 characters: the 8-bit calls stop at MAX_PATH, so
// a package 1,023 characters deep could find its own path and then not
// open it.
std::wstring SystemPath(const std::string& path);

}  // namespace platform
