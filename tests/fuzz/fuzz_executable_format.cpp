// Writes each input as a file and reads what it is: whole, and as a payload
// that starts at a third of it and ends before its last bytes, as tarvex
// reads a package's payload. The reading must stay within the bytes it is
// given (a cut copy reads the same), and what it tells must hang together.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "package/executable_format.h"

namespace {

std::string WorkFolder() {
    static const std::string folder = [] {
        std::string pattern = std::string(std::getenv("PWD") ? std::getenv("PWD") : ".") +
                              "/fuzz-executable-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return folder;
}

void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

package::executable::Identity IdentifyFile(const std::string& path, std::uint64_t offset, std::uint64_t length) {
    platform::File file;
    if (!file.Open(path, platform::File::Mode::ReadExisting)) std::abort();
    return package::executable::Identify(file, offset, length);
}

void CheckConsistent(const package::executable::Identity& identity) {
    using package::executable::Format;
    using package::executable::Role;
    switch (identity.format) {
        case Format::None:
            if (identity.role != Role::NotExecutable) std::abort();
            break;
        case Format::Pe:
        case Format::DosProgram:
            if (identity.role != Role::Program && identity.role != Role::Library) std::abort();
            break;
        case Format::Elf:
            if (identity.role == Role::NotExecutable) std::abort();
            if (identity.role == Role::Library && (identity.hasInterpreter || identity.pieFlag)) std::abort();
            break;
    }
    if (!identity.interpreter.empty() && !identity.hasInterpreter) std::abort();
    (void)package::executable::MachineName(identity.format, identity.machine, true);
}

bool Same(const package::executable::Identity& a, const package::executable::Identity& b) {
    return a.format == b.format && a.role == b.role && a.machine == b.machine &&
           a.peCharacteristics == b.peCharacteristics && a.elfType == b.elfType &&
           a.hasInterpreter == b.hasInterpreter && a.interpreter == b.interpreter && a.pieFlag == b.pieFlag;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string whole = WorkFolder() + "/whole";
    const std::string payload = WorkFolder() + "/payload";
    Write(whole, data, size);
    const package::executable::Identity identity = IdentifyFile(whole, 0, size);
    CheckConsistent(identity);

    // The bytes from a third of the input up to its last 16, inside the
    // whole file, read as what a copy of just those bytes is.
    const std::size_t offset = size / 3;
    const std::size_t length = size - offset > 16 ? size - offset - 16 : 0;
    Write(payload, data + offset, length);
    const package::executable::Identity inside = IdentifyFile(whole, offset, length);
    CheckConsistent(inside);
    if (!Same(inside, IdentifyFile(payload, 0, length))) std::abort();
    return 0;
}
