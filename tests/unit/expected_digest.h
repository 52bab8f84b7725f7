// The digest text a package's record carries, made with xxHash's one-shot
// function and its canonical (big-endian) form: independent of the
// product's streaming code, so that the tests hold that code to it.
#pragma once

#include <string>
#include <vector>

#include <xxhash.h>

namespace tarvex_test {

// "xxh128:" and 32 lowercase hex digits.
inline std::string ExpectedDigest(const std::vector<char>& bytes) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes.data(), bytes.size()));
    std::string text = "xxh128:";
    for (unsigned char byte : canonical.digest) {
        static const char kHex[] = "0123456789abcdef";
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

}  // namespace tarvex_test
