// Writes each input as a package file and runs the reader over it. The scan
// must find what a plain byte-by-byte scan from the end finds; an extraction
// that succeeds must hold exactly the bytes the record names, and one that
// fails must say why and leave no payload bytes behind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "package/package_engine.h"
#include "package/package_file.h"

namespace {

constexpr std::size_t kRecordSize = sizeof(PackageFileProperty);

std::string WorkFolder() {
    static const std::string folder = [] {
        std::string pattern = std::string(std::getenv("PWD") ? std::getenv("PWD") : ".") +
                              "/fuzz-package-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return folder;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Candidates start at L - 608, L - 609, ... down to 1; the first whose marker
// field holds the 16 letters and a NUL is the record. -1: none.
long ReferenceScan(const std::uint8_t* data, std::size_t size) {
    static const char kMarker[] = "ABCDEFGHIJKLMNOP";
    if (size <= kRecordSize) return -1;
    for (std::size_t position = size - kRecordSize; position >= 1; --position) {
        if (std::memcmp(data + position + 280, kMarker, sizeof(kMarker)) == 0) {
            return static_cast<long>(position);
        }
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string package = WorkFolder() + "/package.exe";
    const std::string output = WorkFolder() + "/setup.exe";
    {
        std::ofstream out(package, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    // The plain scan finds what the reference finds; the launcher's own
    // search (which for a signed stub looks only before its table) is
    // checked through the extraction below. The package is read through one
    // held handle, as the launcher reads its own file.
    platform::Result<platform::File> held = platform::OpenFile(package, platform::File::Mode::ReadShared);
    if (!held) std::abort();
    const platform::Result<package::FoundRecord> last =
        package::LocateRecord(*held, package::Search::Anywhere);
    const long expected = ReferenceScan(data, size);
    if (last.ok() != (expected >= 0)) std::abort();
    if (last && (last->position != static_cast<std::uint64_t>(expected) ||
                 std::memcmp(&last->record, data + expected, kRecordSize) != 0)) {
        std::abort();
    }
    if (!last && (size < kRecordSize) != (last.failure().kind == platform::FailureKind::TooShort)) std::abort();

    ErrorText errorText;
    platform::File written;
    const auto makeOutput = [&]() -> platform::Result<platform::File*> {
        platform::Result<platform::File> created = platform::OpenFile(output, platform::File::Mode::CreateHeld);
        if (!created) return created.failure();
        written = std::move(*created);
        return &written;
    };
    const bool extracted = CPackageFile::UnPackageFile(errorText, makeOutput, *held, package);
    written.Close();
    if (extracted) {
        if (!last) std::abort();
        const platform::Result<package::FoundRecord> used = package::LocateRecord(*held);
        if (!used) std::abort();
        const PackageFileProperty& record = used->record;
        const std::uint64_t usedPosition = used->position;
        const std::string payload = ReadAll(output);
        // Only a payload after the first byte that ends where its record starts.
        if (record.ullDataOffset == 0 || record.ullDataOffset > usedPosition ||
            record.ullFileSize != usedPosition - record.ullDataOffset) {
            std::abort();
        }
        if (payload.size() != record.ullFileSize) std::abort();
        if (std::memcmp(payload.data(), data + record.ullDataOffset, payload.size()) != 0) std::abort();
    } else {
        // Refused with a report, and nothing of the payload written.
        if (errorText.empty()) std::abort();
        if (Exists(output) && !ReadAll(output).empty()) std::abort();
    }
    std::remove(output.c_str());
    return 0;
}
