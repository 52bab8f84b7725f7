// Writes each input as a package file and runs the reader over it. An
// extraction that succeeds must hold exactly the bytes the record names.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "package/package_file.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string package = WorkFolder() + "/package.exe";
    const std::string output = WorkFolder() + "/setup.exe";
    {
        std::ofstream out(package, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string errorText;
    PackageFileProperty record;
    const bool found = CPackageFile::GetFilePro(errorText, record, package);
    const bool extracted = CPackageFile::UnPackageFile(errorText, output, package);
    if (extracted) {
        if (!found) std::abort();
        const std::string payload = ReadAll(output);
        if (record.ullDataOffset > size || record.ullFileSize > size - record.ullDataOffset) std::abort();
        if (payload.size() != record.ullFileSize) std::abort();
        if (std::memcmp(payload.data(), data + record.ullDataOffset, payload.size()) != 0) std::abort();
    }
    std::remove(output.c_str());
    return 0;
}
