// Whether the system a package is for can start its payload: the launcher
// starts the payload as a program, so a package whose payload the system
// cannot run is useless, whatever `verify` says of its bytes.
#pragma once

#include <cstdint>
#include <string>

#include "package/executable_format.h"
#include "platform/files.h"

#include "tools/tarvex/launcher_lookup.h"

namespace tarvex {

// How the package's system was chosen, which tells the option that packs a
// program of the other system for that system; None outside a pack.
enum class SystemChoice {
    None,       // no hint (inspect, verify)
    ByDefault,  // this system's: "add --for windows"
    ByFor,      // --for: "use --for windows"
    ByStub,     // --stub's launcher: "name a windows launcher with --stub"
};

// Empty when the launcher identified as `launcher` can start the `size`
// bytes at `offset` in the open `package` (a payload, or a whole file from 0)
// as a program: one its system starts (no library, no script for Windows)
// built for a machine that the launcher's system runs (the table of target
// systems, package/executable_format.h). Else what they are and what the
// system needs, as one sentence without the path; for a program of the other
// system, ending with the option that packs it for that system, told by
// `choice`. `name` (the record's name, or the file's) tells a batch file by
// its extension.
std::string WhyPayloadCannotStart(platform::File& package, std::uint64_t offset, std::uint64_t size,
                                  const std::string& name, const package::executable::Identity& launcher,
                                  SystemChoice choice = SystemChoice::None);

// True for what a system starts as a program: an ELF or PE program (no
// library), or a script that begins with "#!".
bool LooksLikeProgram(const std::string& path);

}  // namespace tarvex
