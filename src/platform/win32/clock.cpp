/*
 * Windows clock calls: sleeping and the tick count through Win32, calendar time and its local
 * split through the CRT's 64-bit time functions.
 */
#include "platform/clock.h"

#include <windows.h>

#include <ctime>

namespace platform {

void SleepMilliseconds(unsigned milliseconds) { ::Sleep(milliseconds); }

std::uint32_t TickCount() { return ::GetTickCount(); }

std::int64_t CalendarTime() { return static_cast<std::int64_t>(::_time64(nullptr)); }

bool ToLocalTime(std::int64_t calendarTime, LocalTimeFields& out) {
    const __time64_t value = static_cast<__time64_t>(calendarTime);
    tm fields{};
    // When the CRT cannot convert the value, `out` is left untouched.
    if (::_localtime64_s(&fields, &value) != 0) return false;
    out = {fields.tm_year, fields.tm_mon, fields.tm_mday,
           fields.tm_hour, fields.tm_min, fields.tm_sec};
    return true;
}

}  // namespace platform
