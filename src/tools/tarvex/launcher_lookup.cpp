#include "tools/tarvex/launcher_lookup.h"

#include <cstring>

#include "platform/files.h"
#include "platform/path_rules.h"

namespace tarvex {

bool ReadTargetSystem(const std::string& text, TargetSystem& system) {
    std::string lower = text;
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == "windows") {
        system = TargetSystem::Windows;
    } else if (lower == "linux") {
        system = TargetSystem::Linux;
    } else {
        return false;
    }
    return true;
}

const char* TargetSystemName(TargetSystem system) {
    return system == TargetSystem::Windows ? "windows" : "linux";
}

TargetSystem ThisSystem() {
    return platform::NativeTextRules().pathStyle == platform::PathStyle::Windows ? TargetSystem::Windows
                                                                                 : TargetSystem::Linux;
}

std::vector<std::string> LauncherCandidates(const std::string& ownPath, TargetSystem system) {
    const std::string separator = platform::PathSeparator();
    const std::size_t last = platform::FindLastSeparator(ownPath, platform::NativeTextRules());
    const std::string folder = last == std::string::npos ? "." : ownPath.substr(0, last);
    const std::string name = system == TargetSystem::Windows ? "TarvexSetup.exe" : "TarvexSetup";
    const std::string preset = system == TargetSystem::Windows ? "windows" : "native";
    const std::string up = folder + separator + "..";
    return {folder + separator + name,
            up + separator + "lib" + separator + "tarvexsetup" + separator + name,
            up + separator + preset + separator + name};
}

ExecutableKind KindOfExecutable(platform::File& file) {
    file.Seek(0);
    unsigned char head[64] = {};
    const std::size_t got = file.Read(head, sizeof head);
    if (got >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return ExecutableKind::Elf;
    if (got < sizeof head || head[0] != 'M' || head[1] != 'Z') return ExecutableKind::Neither;
    const std::uint64_t peAt = static_cast<std::uint64_t>(head[0x3C]) | head[0x3D] << 8 |
                               head[0x3E] << 16 | static_cast<std::uint64_t>(head[0x3F]) << 24;
    if (peAt + 4 > file.Length()) return ExecutableKind::Neither;
    file.Seek(peAt);
    char signature[4] = {};
    if (file.Read(signature, 4) != 4 || std::memcmp(signature, "PE\0\0", 4) != 0) {
        return ExecutableKind::Neither;
    }
    return ExecutableKind::Pe;
}

}  // namespace tarvex
