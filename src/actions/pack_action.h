// The pack action: a payload file becomes a self-extracting package.
#pragma once

#include <string>

#include "package/package_file.h"
#include "platform/error_text.h"
#include "platform/text_rules.h"

namespace actions {

// `options` go to the package writer; the action adds the record's name and
// the package's permission bits (both from the inputs themselves).
bool PackPayload(ErrorText& errorText, std::string sourcePath,
                 std::string targetPath, std::string launcherPath,
                 PackageOptions options = {});

// The text after the last path separator of `path`; the whole path when it
// has none.
std::string FileNameOf(const std::string& path, const platform::TextRules& rules);

}  // namespace actions
