// Time sources: pauses, the tick count, the calendar time and local time.
#pragma once

#include <cstdint>

namespace platform {

void SleepMilliseconds(unsigned milliseconds);

// Milliseconds since the system started, wrapping at 2^32 like GetTickCount.
std::uint32_t TickCount();

// Seconds since 1 January 1970, 64 bits.
std::int64_t CalendarTime();

struct LocalTimeFields {
    int year;    // years since 1900
    int month;   // months since January, 0..11
    int day;     // 1..31
    int hour;    // 0..23
    int minute;  // 0..59
    int second;  // 0..60
};

// Converts a calendar time to local time; false when it cannot be converted.
bool ToLocalTime(std::int64_t calendarTime, LocalTimeFields& out);

}  // namespace platform
