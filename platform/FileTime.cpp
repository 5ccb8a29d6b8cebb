/*
 * Converts a tick count to calendar fields. The count is cut to whole milliseconds and split into
 * days and the time of day; civilFromDays turns the days into a date, and repeated division breaks
 * up the rest. The fields are gathered in a local and copied out only at the end.
 */
#include "platform/FileTime.h"

namespace vexlo {

namespace {
constexpr uint64_t kTicksPerMillisecond = 10000;
constexpr uint64_t kMillisecondsPerDay = 86400000;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDaysFrom1601To1970 = 134774;

// Proleptic Gregorian date of a day count from 1970-01-01 (H. Hinnant's
// civil_from_days).
void civilFromDays(int64_t z, int64_t* year, unsigned* month, unsigned* day)
{
    // Traced for z = 0: the sum is 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which
    // gives day 1, month 1 and year 369 + 1600 + 1 = 1970.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2 ? 1 : 0);
}
} // namespace

bool FileTimeToSystemTime(uint64_t fileTime, SystemTime* out)
{
    // The limit also keeps the year, at most 30828, within its 16-bit field.
    if (fileTime >= (uint64_t(1) << 63))
        return false;
    const uint64_t totalMs = fileTime / kTicksPerMillisecond;
    const uint64_t days = totalMs / kMillisecondsPerDay;
    uint64_t ms = totalMs % kMillisecondsPerDay;

    int64_t year;
    unsigned month, day;
    civilFromDays(static_cast<int64_t>(days) - kDaysFrom1601To1970, &year, &month, &day);

    SystemTime t;
    t.year = static_cast<uint16_t>(year);
    t.month = static_cast<uint16_t>(month);
    t.day = static_cast<uint16_t>(day);
    t.dayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
    t.hour = static_cast<uint16_t>(ms / 3600000);
    ms %= 3600000;
    t.minute = static_cast<uint16_t>(ms / 60000);
    ms %= 60000;
    t.second = static_cast<uint16_t>(ms / 1000);
    t.milliseconds = static_cast<uint16_t>(ms % 1000);
    *out = t;
    return true;
}

} // namespace vexlo
