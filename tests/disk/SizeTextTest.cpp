/*
 * Pins the text of sector counts, byte counts and running totals at the values where the unit
 * changes, and the arithmetic that keeps a total within int64_t.
 */
#include "disk/SizeText.h"

#include <gtest/gtest.h>

using namespace vexlo;

TEST(SizeText, SectorsAndBytes)
{
    // The unit is picked before rounding: 2097151 sectors of 512 bytes are 1023.9995 MB, so they
    // show as 1024.00MB, and only one sector more gives 1.00GB.
    const struct {
        uint64_t sectors;
        const char* text;
    } sectorCases[] = {
        {0, "0.00MB"},
        {16385, "8.00MB"},
        {2097151, "1024.00MB"},  // just below 1 GiB still counts in MB
        {2097152, "1.00GB"},
        {209715200, "100.00GB"},
        {2147483647, "1024.00GB"},
        {2147483648ull, "1.00TB"},
        {~0ull, "8589934592.00TB"},
    };
    for (const auto& c : sectorCases)
        EXPECT_EQ(SectorsToSizeText(c.sectors), QString::fromLatin1(c.text)) << c.sectors;

    const struct {
        uint64_t bytes;
        const char* text;
    } byteCases[] = {
        {0, "0B"},
        {1023, "1023B"},
        {1024, "1.00KB"},
        {1048575, "1024.00KB"},
        {1048576, "1.00MB"},
        {1073741823, "1024.00MB"},
        {1073741824, "1.00GB"},
        {(1ull << 40) - 1, "1024.00GB"},
        {1ull << 40, "1.00TB"},
        {(1ull << 50) - 1, "1024.00TB"},
        {1ull << 50, ""},  // from 2^50 bytes on: the empty text
        {~0ull, ""},
    };
    for (const auto& c : byteCases)
        EXPECT_EQ(BytesToSizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(SizeText, TotalsSaturateAndShowTheLargestText)
{
    // The last row, 2^63 - 1, is where SaturatingTotal clamps, so a clamped total still has a text
    // to show.
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0B"},
        {1ull << 40, "1.00TB"},
        {(1ull << 50) - 1, "1024.00TB"},
        {1ull << 50, "1024.00TB"},  // past the largest text: that text, never an empty one
        {~0ull >> 1, "1024.00TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TotalSizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;

    EXPECT_EQ(SaturatingTotal(5, 7), 12);
    EXPECT_EQ(SaturatingTotal(INT64_MAX - 1, 7), INT64_MAX);
    EXPECT_EQ(SaturatingTotal(INT64_MAX, INT64_MAX), INT64_MAX);
    // A negative addend counts as nothing: 9 and -4 give 9, not 5.
    EXPECT_EQ(SaturatingTotal(9, -4), 9);
}
