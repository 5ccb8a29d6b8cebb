/*
 * Formats sizes by choosing the unit with integer limits first and dividing afterwards, so a value
 * just below a limit keeps the smaller unit even when rounding shows it as 1024.00. For example,
 * 3072 sectors divided by 2048 give "1.50MB".
 */
#include "disk/SizeText.h"

#include <cstdint>

namespace vexlo {

namespace {
QString withUnit(double value, const char* unit)
{
    return QString::number(value, 'f', 2) + QLatin1String(unit);
}
} // namespace

QString SectorsToSizeText(uint64_t sectors)
{
    if (sectors <= 2097151)
        return withUnit(double(sectors) / 2048, "MB");
    if (sectors <= 2147483647)
        return withUnit(double(sectors) / 2097152, "GB");
    return withUnit(double(sectors) / 2147483648.0, "TB");
}

QString BytesToSizeText(uint64_t bytes)
{
    if (bytes <= 1023)
        return QString::number(bytes) + QLatin1Char('B');
    if (bytes <= 1048575)
        return withUnit(double(bytes) / 1024, "KB");
    if (bytes <= 1073741823)
        return withUnit(double(bytes) / 1048576, "MB");
    if (bytes < (uint64_t(1) << 40))
        return withUnit(double(bytes) / 1073741824.0, "GB");
    if (bytes < (uint64_t(1) << 50))
        return withUnit(double(bytes) / 1099511627776.0, "TB");
    return QString();
}

QString TotalSizeText(uint64_t bytes)
{
    return BytesToSizeText(bytes < kLargestSizeWithText ? bytes : kLargestSizeWithText);
}

int64_t SaturatingTotal(int64_t total, int64_t add)
{
    if (add <= 0)
        return total;
    int64_t sum = 0;
    // Since add is positive here, an overflow can only be upward, which makes INT64_MAX the right
    // end to stop at.
    return __builtin_add_overflow(total, add, &sum) ? INT64_MAX : sum;
}

} // namespace vexlo
