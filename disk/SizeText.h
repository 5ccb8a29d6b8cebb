#pragma once

#include <QString>

#include <cstdint>

namespace vexlo {

// The two size formatters; every size the program shows comes from one.
// "1024.00MB" for 2097151 sectors, "1.00GB" for 2097152, "1.00TB" for 2^31.
QString SectorsToSizeText(uint64_t sectors);
// "1023B", "1.00KB", "1024.00KB"; the empty text from 2^50 bytes on.
QString BytesToSizeText(uint64_t bytes);

// The largest byte count that has a size text ("1024.00TB").
constexpr uint64_t kLargestSizeWithText = (uint64_t(1) << 50) - 1;
// The text of a total summed from sizes read from a disk: never empty; a
// total past the largest text shows that text.
QString TotalSizeText(uint64_t bytes);
// A running total that stops at the largest int64 instead of wrapping;
// a negative part adds nothing.
int64_t SaturatingTotal(int64_t total, int64_t add);

} // namespace vexlo
