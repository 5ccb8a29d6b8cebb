#pragma once

#include <cstdint>

namespace vexlo {

// The calendar fields of FileTimeToSystemTime's SYSTEMTIME.
struct SystemTime {
    uint16_t year = 0;
    uint16_t month = 0;      // 1..12
    uint16_t dayOfWeek = 0;  // 0 = Sunday
    uint16_t day = 0;        // 1..31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// 100-ns intervals since 1601-01-01 00:00 UTC to the proleptic Gregorian
// calendar, in UTC. Fails (returns false, *out untouched) at 2^63 and above,
// as FileTimeToSystemTime does.
bool FileTimeToSystemTime(uint64_t fileTime, SystemTime* out);

} // namespace vexlo
