/*
 * Lists the paths a program name may stand for and checks whether the first regular file among
 * them is a given file. Candidates come from the name itself and, for a bare name, from each
 * search folder, each tried with and without the default extension. ProgramNameIsFile compares
 * file identities, not spellings.
 */
#include "platform/program_lookup.h"

#include <utility>

#include "platform/file_identity.h"

namespace platform {
namespace {

bool IsSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::Windows && c == '\\'); }

bool HasFolderPart(const std::string& name, const TextRules& rules) {
    // A Windows drive prefix such as "C:prog" counts as a folder part even with no separator, so
    // no search folders are tried.
    if (rules.pathStyle == PathStyle::Windows && name.size() >= 2 && name[1] == ':') return true;
    return FindLastSeparator(name, rules) != std::string::npos;
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& end, const TextRules& rules) {
    return text.size() >= end.size() &&
           UpperCase(text.substr(text.size() - end.size()), rules) == UpperCase(end, rules);
}

void AddWithAndWithoutExtension(const std::string& path, const ProgramSearch& search,
                                std::vector<std::string>& candidates) {
    candidates.push_back(path);
    // With ".exe", "setup" gives "setup" then "setup.exe", while "SETUP.EXE" stays alone.
    if (!search.defaultExtension.empty() &&
        !EndsWithIgnoringCase(path, search.defaultExtension, search.rules)) {
        std::string withExtension = path;
        withExtension.append(search.defaultExtension);
        candidates.push_back(std::move(withExtension));
    }
}

}  // namespace

std::vector<std::string> ProgramCandidates(const std::string& programName, const ProgramSearch& search) {
    std::vector<std::string> candidates;
    if (programName.empty()) return candidates;
    AddWithAndWithoutExtension(programName, search, candidates);
    if (HasFolderPart(programName, search.rules)) return candidates;
    const char separator = search.rules.pathStyle == PathStyle::Windows ? '\\' : '/';
    for (const std::string& folder : search.folders) {
        if (folder.empty()) continue;
        std::string path = folder;
        // A folder that already ends in a separator gets none added, so "C:\bin\" and "C:\bin"
        // both lead to "C:\bin\setup".
        if (!IsSeparator(folder.back(), search.rules.pathStyle)) path.push_back(separator);
        path.append(programName);
        AddWithAndWithoutExtension(path, search, candidates);
    }
    return candidates;
}

// Only the first file the search finds counts: it is the one the system
// would start for that name, whatever other file of the name lies further on.
bool ProgramNameIsFile(const std::string& programName, const std::string& filePath) {
    FileIdentity target;
    if (!GetFileIdentity(filePath, target)) return false;
    for (const std::string& candidate : ProgramCandidates(programName, NativeProgramSearch())) {
        if (KindOfFile(candidate) != FileKind::Regular) continue;
        FileIdentity found;
        // The first regular file decides either way; a later match is never reached.
        return GetFileIdentity(candidate, found) && found == target;
    }
    return false;
}

}  // namespace platform
