// Packages built byte by byte for the tests: records as the writer lays them
// out, and files joined from parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "package/package_file_property.h"

namespace tarvex_test {

// A record's size in a package: the trailer every reader looks for.
inline constexpr std::size_t kRecord = 608;

// The 608-byte record of a payload of `size` bytes at `offset`.
inline std::vector<char> RecordBytes(const char* name, std::uint64_t size, std::uint64_t offset) {
    PackageFileProperty record(name, size, "ABCDEFGHIJKLMNOP");
    record.ullDataOffset = offset;
    std::vector<char> bytes(sizeof(record));
    std::memcpy(bytes.data(), static_cast<const void*>(&record), sizeof(record));
    return bytes;
}

// The parts one after the other.
inline std::vector<char> Concat(const std::vector<std::vector<char>>& parts) {
    std::vector<char> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The package of `stub` and `payload`: stub, payload, record.
inline std::vector<char> PackageBytes(const std::vector<char>& stub, const std::vector<char>& payload,
                                      const char* payloadName) {
    return Concat({stub, payload, RecordBytes(payloadName, payload.size(), stub.size())});
}

}  // namespace tarvex_test
