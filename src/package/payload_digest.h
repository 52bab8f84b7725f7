// The optional payload digest kept in a record's reserved field:
// "xxh128:" and the payload's XXH3-128 as 32 lower-case hex digits.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/files.h"

namespace package {

// The vector unit the hash runs on. Baseline is what every CPU the
// programs are built for has (SSE2 on x86-64); AVX2 is chosen at run time
// where the CPU and the system have it. Every unit gives the same digest.
enum class DigestVector { Baseline, Avx2 };

// Whether this process can hash with `vector`.
bool DigestVectorAvailable(DigestVector vector);

// What a PayloadDigest uses by default: AVX2 where available, else the
// baseline. Chosen by measured speed, not by width: AVX-512 is never used
// (see payload_digest.cpp).
DigestVector FastestDigestVector();

// Hashes the payload as it streams through a copy loop.
class PayloadDigest {
public:
    PayloadDigest();
    // With a chosen unit; one that is not available falls back to Baseline.
    explicit PayloadDigest(DigestVector vector);
    ~PayloadDigest();
    PayloadDigest(const PayloadDigest&) = delete;
    PayloadDigest& operator=(const PayloadDigest&) = delete;

    void Update(const void* data, std::size_t size);
    // "xxh128:" and the 32 hex digits of everything passed to Update.
    std::string Text() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

inline constexpr const char* kDigestPrefix = "xxh128:";
inline constexpr std::size_t kDigestTextLength = 7 + 32;

// True when a reserved field (64 bytes, read up to its NUL) holds a digest
// text: the prefix followed by exactly 32 hex digits. Anything else in the
// field is not a digest and is ignored.
bool IsDigestText(const char* reserved, std::size_t fieldSize);

// Whether `computed` (a Text()) equals the digest text stored in a record,
// its hex digits in either letter case. `stored` holds at least
// kDigestTextLength characters.
bool SameDigestText(const std::string& computed, const char* stored);

// The copy observer that feeds `digest`; none when there is no digest.
platform::CopyObserver FeedDigest(PayloadDigest* digest);

}  // namespace package
