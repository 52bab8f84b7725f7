/*
 * Linux timing: sleeps that survive signals, a monotonic millisecond tick, and calendar time split
 * into local fields.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>

namespace platform {

void SleepMilliseconds(unsigned milliseconds) {
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep leaves the unslept time in remaining, so after a signal (EINTR) the loop sleeps
    // only the rest; e.g. 1500 ms starts as 1 s plus 500000000 ns.
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

std::uint32_t TickCount() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    // Kept to 32 bits, the tick wraps about every 49.7 days.
    return static_cast<std::uint32_t>(ms);
}

std::int64_t CalendarTime() { return static_cast<std::int64_t>(::time(nullptr)); }

bool ToLocalTime(std::int64_t calendarTime, LocalTimeFields& out) {
    const time_t value = static_cast<time_t>(calendarTime);
    tm fields{};
    if (::localtime_r(&value, &fields) == nullptr) return false;
    out = {fields.tm_year, fields.tm_mon, fields.tm_mday,
           fields.tm_hour, fields.tm_min, fields.tm_sec};
    return true;
}

}  // namespace platform
