/*
 * Builds the program search list from PATH: each colon-separated entry becomes a folder, an empty
 * one becomes ".", and an unset PATH gives no folders.
 */
#include "platform/program_lookup.h"

#include <cstdlib>

#include "platform/path_rules.h"

namespace platform {

// execvp's search: the PATH folders, an empty entry meaning the current one.
ProgramSearch NativeProgramSearch() {
    ProgramSearch search{NativeTextRules(), std::string(), {}};
    const char* path = std::getenv("PATH");
    if (path == nullptr) return search;
    const std::string list = path;
    for (std::size_t begin = 0;;) {
        const std::size_t colon = list.find(':', begin);
        // On the last entry colon is npos and substr takes the rest: "a::b" gives a, ., b.
        const std::string folder = list.substr(begin, colon == std::string::npos ? colon : colon - begin);
        search.folders.push_back(folder.empty() ? std::string(".") : folder);
        if (colon == std::string::npos) break;
        begin = colon + 1;
    }
    return search;
}

}  // namespace platform
