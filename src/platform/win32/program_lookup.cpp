#include "platform/program_lookup.h"

#include <windows.h>

#include <vector>

#include "platform/path_rules.h"

namespace platform {
namespace {

constexpr DWORD kLongestVariable = 32767;  // characters, the system's limit

void AddFolder(const char* folder, UINT length, ProgramSearch& search) {
    if (length > 0 && length < MAX_PATH) search.folders.emplace_back(folder, length);
}

// PATH's entries, split at ';'; an entry may be quoted when it holds blanks.
void AddPathFolders(ProgramSearch& search) {
    std::vector<char> value(kLongestVariable + 1);
    const DWORD length = ::GetEnvironmentVariableA("PATH", value.data(), kLongestVariable + 1);
    if (length == 0 || length > kLongestVariable) return;
    std::string entry;
    for (DWORD at = 0; at <= length; ++at) {
        if (at == length || value[at] == ';') {
            search.folders.push_back(entry);
            entry.clear();
        } else if (value[at] != '"') {
            entry.push_back(value[at]);
        }
    }
}

}  // namespace

// CreateProcess's search for a name without a folder, after the current
// folder: the system folder, the Windows folder, then PATH.
ProgramSearch NativeProgramSearch() {
    ProgramSearch search;
    search.rules = NativeTextRules();
    search.defaultExtension = ".exe";
    char folder[MAX_PATH + 1] = {};
    AddFolder(folder, ::GetSystemDirectoryA(folder, MAX_PATH), search);
    AddFolder(folder, ::GetWindowsDirectoryA(folder, MAX_PATH), search);
    AddPathFolders(search);
    return search;
}

}  // namespace platform
