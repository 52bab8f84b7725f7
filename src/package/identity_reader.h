// Reads the identity a Windows stub shows: the texts of its version record,
// whether it has an icon and the execution level its manifest requests,
// for `tarvex inspect`.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "package/version_texts.h"
#include "platform/files.h"

namespace package {

struct StubIdentity {
    bool hasVersion = false;
    // The version record's texts by name ("ProductName", ...), UTF-8.
    std::map<std::string, std::string> texts;
    bool hasIcon = false;
    // The execution level its manifest requests; empty without one.
    std::string elevation;
    // Why the resource section cannot be read, when it is malformed (a
    // phrase); empty otherwise.
    std::string resourceProblem;

    std::string Text(const std::string& name) const {
        const auto found = texts.find(name);
        return found == texts.end() ? std::string() : found->second;
    }
    // Whether the stub carries a product's identity rather than the
    // launcher's own: an icon, or a product name other than "TarvexSetup".
    bool IsProducts() const { return hasIcon || (hasVersion && Text("ProductName") != kLauncherProductName); }
};

// The identity of the PE image in the first `stubLength` bytes of `file`.
// False for a file that is no PE image or whose resources cannot be read;
// for a malformed resource section with its `resourceProblem` set.
// Throws as the file facility does (run it under platform::Guard).
bool ReadStubIdentity(platform::File& file, std::uint64_t stubLength, StubIdentity& identity);

}  // namespace package
