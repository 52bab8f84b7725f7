/*
 * Turns failure kinds into short words for messages and ends the process when a result is read the
 * wrong way.
 */
#include "platform/result.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

const char* KindText(FailureKind kind) {
    switch (kind) {
        case FailureKind::Open: return "open";
        case FailureKind::Read: return "read";
        case FailureKind::Write: return "write";
        case FailureKind::Move: return "move";
        case FailureKind::FindFolder: return "find folder";
        case FailureKind::SetMode: return "set mode";
        case FailureKind::Start: return "start";
        case FailureKind::Changed: return "changed";
        case FailureKind::OutOfMemory: return "out of memory";
        case FailureKind::TooShort: return "shorter than a record";
        case FailureKind::NoRecord: return "no package record";
        case FailureKind::MisplacedPayload: return "payload does not end where its record starts";
        case FailureKind::DigestMismatch: return "payload does not match its digest";
        case FailureKind::ChangedWhileRead: return "changed while it was read";
        case FailureKind::NotALauncher: return "cannot serve as the launcher";
        case FailureKind::BadInput: return "unfit input";
    }
    // Reached only for a value outside the listed enumerators.
    return "failed";
}

std::string FailureWords(const Failure& failure) {
    std::string words = KindText(failure.kind);
    // The detail follows after a colon only when there is some: Read with "end of file" gives
    // "read: end of file".
    if (!failure.detail.empty()) words += ": " + failure.detail;
    return words;
}

// A null failure means the failure of a result holding a value was asked for. Otherwise the value
// of a failed result was asked for, and its kind and path are printed.
void AbortOnWrongResultAccess(const Failure* failure) noexcept {
    if (failure == nullptr) {
        std::fputs("internal error: the failure of a result that holds a value was read\n", stderr);
    } else {
        std::fprintf(stderr, "internal error: the value of a result that holds a failure was read (%s, %s)\n",
                     KindText(failure->kind), failure->path.c_str());
    }
    // Flushed first, since abort need not flush streams.
    std::fflush(stderr);
    std::abort();
}

}  // namespace platform
