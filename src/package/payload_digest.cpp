#include "package/payload_digest.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// The Windows stub is built for size (-Os), where xxHash drops its inlining
// hints and hashes several times slower; the digest runs over every payload
// byte, so it keeps them (3.5 KB of stub).
#define XXH_INLINE_ALL
#define XXH_NO_INLINE_HINTS 0
#include <xxhash.h>

#include "package/xxh3_update_wide.h"

namespace package {

namespace {

using UpdateFunction = void (*)(void* state, const void* data, std::size_t size);

void UpdateBaseline(void* state, const void* data, std::size_t size) {
    XXH3_128bits_update(static_cast<XXH3_state_t*>(state), data, size);
}

// The update built for `vector`, or none where this build has no such code.
UpdateFunction UpdateFor(DigestVector vector) {
    switch (vector) {
        case DigestVector::Baseline:
            return UpdateBaseline;
#if defined(TARVEX_XXH3_WIDE)
        case DigestVector::Avx2:
            return TarvexXxh3UpdateAvx2;
#endif
        default:
            break;
    }
    return nullptr;
}

#if defined(TARVEX_XXH3_WIDE)
// Whether the CPU has the unit and the system saves its registers: CPUID
// for the unit, XGETBV for the register state the system switches. Asked
// directly rather than through the compiler's CPU model, which brings a
// table of every CPU it knows into the stub.
bool CpuRuns(DigestVector vector) {
    if (vector == DigestVector::Baseline) return true;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 7 || !__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    constexpr unsigned kOsSavesState = 1u << 27;  // OSXSAVE
    if ((ecx & kOsSavesState) == 0) return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr unsigned kYmmState = 0x6;  // SSE and AVX registers
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (low & kYmmState) == kYmmState && (ebx & (1u << 5)) != 0;  // AVX2
}
#else
bool CpuRuns(DigestVector vector) { return vector == DigestVector::Baseline; }
#endif

}  // namespace

bool DigestVectorAvailable(DigestVector vector) {
    return UpdateFor(vector) != nullptr && CpuRuns(vector);
}

// AVX2 wherever the CPU has it, never AVX-512, on Intel and AMD alike:
// the payload's hash runs beside a copy of the same bytes, which takes
// several times longer than AVX2's hash, so a wider unit has little to win
// and, measured, more to lose. On an AMD EPYC (Zen 5) XXH3's AVX-512 loop
// hashed data streaming from memory at half AVX2's speed (19 against
// 37 GB/s) and made the digest's copy slower than with AVX2 (1.19 against
// 1.08 times the plain copy); on Intel CPUs AVX-512 code lowers the clock
// of the core on many models, the kernel's copy included. SSE2, the
// baseline, stays for CPUs without AVX2.
// Asked anew each time (two CPUID calls per digest): a guarded static
// would bring the thread library's condition variables into the stub.
DigestVector FastestDigestVector() {
    return DigestVectorAvailable(DigestVector::Avx2) ? DigestVector::Avx2 : DigestVector::Baseline;
}

struct PayloadDigest::State {
    XXH3_state_t hash;
    UpdateFunction update = UpdateBaseline;
};

PayloadDigest::PayloadDigest() : PayloadDigest(FastestDigestVector()) {}

PayloadDigest::PayloadDigest(DigestVector vector) : state_(std::make_unique<State>()) {
    XXH3_128bits_reset(&state_->hash);
    if (DigestVectorAvailable(vector)) state_->update = UpdateFor(vector);
}

PayloadDigest::~PayloadDigest() = default;

void PayloadDigest::Update(const void* data, std::size_t size) {
    state_->update(&state_->hash, data, size);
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

}  // namespace package
