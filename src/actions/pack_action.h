// The pack action: a payload file becomes a self-extracting package.
#pragma once

#include <string>

bool PackPayload(std::string& errorText, std::string sourcePath,
                 std::string targetPath, std::string launcherPath);
