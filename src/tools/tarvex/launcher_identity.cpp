#include "tools/tarvex/launcher_identity.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"

namespace tarvex {
namespace {

// No launcher is this large; a bigger file is searched no further.
constexpr std::uint64_t kMostLauncherBytes = 16ull << 20;

// The mark's fixed part, put together at run time from its letters in
// reverse, so that tarvex's own file never holds it and cannot pass for a
// launcher.
std::string MarkPrefix() {
    static volatile const char reversed[] = " kram rehcnual puteSxevraT";
    std::string prefix;
    for (std::size_t i = sizeof reversed - 1; i > 0; --i) prefix += reversed[i - 1];
    return prefix;
}

bool IsVersionCharacter(char c) { return (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

const char* SystemOfImage(const package::executable::Identity& image) {
    const package::executable::TargetSystemRule* rule = package::executable::RuleOfFormat(image.format);
    return rule != nullptr ? rule->name : "unknown";
}

LauncherIdentity IdentifyLauncher(platform::File& file, std::uint64_t imageLength) {
    LauncherIdentity identity;
    identity.image = package::executable::Identify(file, 0, std::min(imageLength, file.Length()));
    if (package::executable::RuleOfFormat(identity.image.format) == nullptr) return identity;
    file.Seek(0);
    const std::uint64_t length = std::min({imageLength, file.Length(), kMostLauncherBytes});
    std::vector<char> image(static_cast<std::size_t>(length));
    if (file.Read(image.data(), image.size()) != image.size()) return identity;
    const std::string prefix = MarkPrefix();
    const auto at = std::search(image.begin(), image.end(), prefix.begin(), prefix.end());
    if (at == image.end()) return identity;
    identity.marked = true;
    auto end = at + static_cast<std::ptrdiff_t>(prefix.size());
    while (end != image.end() && IsVersionCharacter(*end)) ++end;
    identity.version.assign(at + static_cast<std::ptrdiff_t>(prefix.size()), end);
    return identity;
}

}  // namespace tarvex
