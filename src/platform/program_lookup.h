// Which file the program name at the front of a command line stands for,
// found as the system finds the program it starts.
#pragma once

#include <string>
#include <vector>

#include "platform/text_rules.h"

namespace platform {

// How this system looks a program name up.
struct ProgramSearch {
    TextRules rules;
    std::string defaultExtension;      // added to a name that lacks it (".exe"), or empty
    std::vector<std::string> folders;  // searched for a bare name, after the current folder
};

// The paths `programName` may stand for, in the order tried: the name as it
// stands (a relative name is relative to the current folder), then with the
// default extension unless it ends in it already (letter case aside); for a
// bare name (no folder part) the same in each search folder.
std::vector<std::string> ProgramCandidates(const std::string& programName, const ProgramSearch& search);

// Windows: ".exe", and the system folder, the Windows folder and the PATH
// folders. POSIX: no extension, the PATH folders.
ProgramSearch NativeProgramSearch();

// Whether `programName` (a command line's first token, its quotes removed)
// names the file at `filePath`: the first of its candidates that is a file
// (the one the system starts for it) is that very file, by identity (so
// another letter case, a relative path or an 8.3 name counts).
bool ProgramNameIsFile(const std::string& programName, const std::string& filePath);

}  // namespace platform
