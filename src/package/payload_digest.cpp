#include "package/payload_digest.h"

#include <cstring>

// The Windows stub is built for size (-Os), where xxHash drops its inlining
// hints and hashes several times slower; the digest runs over every payload
// byte, so it keeps them (3.5 KB of stub).
#define XXH_INLINE_ALL
#define XXH_NO_INLINE_HINTS 0
#include <xxhash.h>

struct PayloadDigest::State {
    XXH3_state_t hash;
};

PayloadDigest::PayloadDigest() : state_(std::make_unique<State>()) {
    XXH3_128bits_reset(&state_->hash);
}

PayloadDigest::~PayloadDigest() = default;

void PayloadDigest::Update(const void* data, std::size_t size) {
    XXH3_128bits_update(&state_->hash, data, size);
}

std::string PayloadDigest::Text() const {
    const XXH128_hash_t value = XXH3_128bits_digest(&state_->hash);
    // The canonical form: high half first, big-endian.
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, value);
    static const char kHex[] = "0123456789abcdef";
    std::string text = kDigestPrefix;
    for (unsigned char byte : canonical.digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

bool IsDigestText(const char* reserved, std::size_t fieldSize) {
    const std::size_t prefixLength = std::strlen(kDigestPrefix);
    std::size_t length = 0;
    while (length < fieldSize && reserved[length] != '\0') ++length;
    if (length != kDigestTextLength || std::memcmp(reserved, kDigestPrefix, prefixLength) != 0) {
        return false;
    }
    for (std::size_t i = prefixLength; i < length; ++i) {
        const char c = reserved[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

bool SameDigestText(const std::string& computed, const char* stored) {
    if (computed.size() != kDigestTextLength) return false;
    for (std::size_t i = 0; i < computed.size(); ++i) {
        const char c = stored[i];
        const char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != computed[i]) return false;
    }
    return true;
}

platform::CopyObserver FeedDigest(PayloadDigest* digest) {
    if (digest == nullptr) return {};
    return [digest](const void* bytes, std::size_t size) { digest->Update(bytes, size); };
}
