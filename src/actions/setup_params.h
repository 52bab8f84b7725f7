// The installer's argument line: the launcher's own arguments plus a dated
// /LOG= file under the documents folder.
#pragma once

#include <string>

// Never fails.
std::string BuildSetupParams(std::string launcherPath);
