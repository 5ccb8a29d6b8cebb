// The sweep's per-record table holds what was stored, never a claimed count.
#include "tree/RecordTable.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(PerRecordTable, EntriesNeverStoredReadAsTheInitialValues)
{
    PerRecordTable table;
    EXPECT_TRUE(table.isEmpty());
    EXPECT_EQ(table.size(), 0);
    EXPECT_EQ(table.at(0).flags, -1);
    // Reading far past the end of an empty table is allowed and gives the same initial values.
    EXPECT_EQ(table.at(4000000000u).flags, -1);
    EXPECT_TRUE(table.at(7).name.isEmpty());
    EXPECT_EQ(table.entriesHeld(), 0);  // reading makes nothing
}

TEST(PerRecordTable, ARecordNumberFarBeyondTheOthersDoesNotGrowTheTableToIt)
{
    PerRecordTable table;
    for (uint32_t n = 0; n < 1000; ++n)
        table[n].flags = 1;
    table[4000000000u].name = QStringLiteral("far");
    table[2000000000u].name = QStringLiteral("middle");
    EXPECT_EQ(table.at(4000000000u).name, "far");
    EXPECT_EQ(table.at(2000000000u).name, "middle");
    EXPECT_EQ(table.at(999).flags, 1);
    // The size is the highest stored number plus one, not the count of entries, and it no longer
    // fits a signed 32-bit integer.
    EXPECT_EQ(table.size(), int64_t(4000000000u) + 1);
    // Leaves slack for the 1002 stored entries but fails if the table ever allocates up to the far
    // numbers.
    EXPECT_LT(table.entriesHeld(), 200000);

    const std::vector<uint32_t> numbers = table.numbers();
    ASSERT_EQ(numbers.size(), 1002u);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_EQ(numbers.back(), 4000000000u);
}

TEST(PerRecordTable, NumbersStoredOutOfOrderAreKeptWhenTheVectorReachesThem)
{
    PerRecordTable table;
    table[100000].name = QStringLiteral("early far");   // beyond the vector: in the hash
    for (uint32_t n = 0; n < 70000; ++n)
        table[n].parent = n;                             // the vector grows past 100000
    // The early entry must keep its name however the growing table now holds it.
    EXPECT_EQ(table.at(100000).name, "early far");
    table[100000].flags = 3;
    EXPECT_EQ(table.at(100000).name, "early far");
    EXPECT_EQ(table.at(100000).flags, 3);
    // 70000 from the loop plus the early one, which must be counted once; places between them that
    // were never stored do not count.
    EXPECT_EQ(table.numbers().size(), 70001u);

    table.clear();
    EXPECT_TRUE(table.isEmpty());
    EXPECT_TRUE(table.at(100000).name.isEmpty());
    // Clearing must drop the far entry along with the dense ones.
    EXPECT_EQ(table.entriesHeld(), 0);
}

} // namespace
} // namespace vexlo
