#include "package/record_marker.h"

#include <cstring>

namespace package {

// One letter at a time from a volatile base, so that no optimiser can fold
// the marker into a constant in the launcher's image.
std::string RecordMarker() {
    static volatile char firstLetter = 'A';
    std::string marker;
    for (int i = 0; i < 16; ++i) {
        const char base = firstLetter;
        marker += static_cast<char>(base + i);
    }
    return marker;
}

// Only the marker field counts: its 16 letters and the NUL after them.
bool HoldsRecordMarker(const PackageFileProperty& candidate) {
    const std::string marker = RecordMarker();
    return std::memcmp(candidate.szMarker, marker.c_str(), marker.size() + 1) == 0;
}

}  // namespace package
