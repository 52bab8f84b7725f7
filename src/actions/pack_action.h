// The pack action: a payload file becomes a self-extracting package.
#pragma once

#include <string>

#include "package/package_file.h"
#include "platform/error_text.h"
#include "platform/text_rules.h"

// `options` go to the package writer unchanged.
bool PackPayload(ErrorText& errorText, std::string sourcePath,
                 std::string targetPath, std::string launcherPath,
                 const PackageOptions& options = {});

// The text after the last path separator of `path`; the whole path when it
// has none.
std::string FileNameOf(const std::string& path, const platform::TextRules& rules);

// Whether two paths name the same file as text: letter case aside where the
// paths follow the Windows style, byte for byte otherwise.
bool SamePathText(const std::string& a, const std::string& b, const platform::TextRules& rules);

// `name` with a number put before its extension ("setup.exe" -> "setup1.exe").
std::string NumberedFileName(const std::string& name, int number,
                             const platform::TextRules& rules);

struct WorkingCopyNames {
    std::string launcherCopy;
    std::string payloadCopy;
};

// The working copies' names: `folder`, the separator, and each input's file
// name. When the two file names are the same, the launcher's copy takes a
// number so that the two copies stay apart (the payload keeps its name, the
// one its record carries).
WorkingCopyNames NameWorkingCopies(const std::string& folder, const char* separator,
                                   const std::string& launcherPath,
                                   const std::string& sourcePath,
                                   const platform::TextRules& rules);
