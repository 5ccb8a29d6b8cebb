#include "ntfs/ByteView.h"

#include <gtest/gtest.h>

using namespace vexlo;

TEST(ByteView, FieldsOutsideTheBufferReadAsNothing)
{
    const uint8_t b[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    const ByteView v(b, sizeof b);
    EXPECT_EQ(v.u32(4), 0x88070605u);
    EXPECT_EQ(v.u64(0), 0x8807060504030201ull);
    EXPECT_EQ(v.u48(2), 0x880706050403ull);
    EXPECT_EQ(v.i32(4), int32_t(0x88070605));
    // One byte too far, a negative offset, a huge offset: 0 and no read.
    EXPECT_EQ(v.u32(5), 0u);
    EXPECT_EQ(v.u16(-1), 0u);
    EXPECT_EQ(v.u64(1), 0u);
    EXPECT_EQ(v.u8(INT64_MAX), 0u);
    EXPECT_FALSE(v.fits(INT64_MAX, 2));
    EXPECT_FALSE(v.fits(4, INT64_MAX));
    EXPECT_TRUE(v.fits(8, 0));
    // Signed values of any width.
    EXPECT_EQ(v.signedAt(7, 1), -120);
    EXPECT_EQ(v.signedAt(0, 1), 1);
    EXPECT_EQ(v.signedAt(4, 4), int32_t(0x88070605));
}

TEST(ByteView, NameRules)
{
    // "ab\0cd" followed by one odd byte.
    const uint8_t b[11] = {'a', 0, 'b', 0, 0, 0, 'c', 0, 'd', 0, 'e'};
    const ByteView v(b, sizeof b);
    struct Case { int64_t offset, count; QString name; };
    const Case cases[] = {
        {0, 5, QStringLiteral("ab")},    // ends at the first 0 from index 1
        {0, 0, QStringLiteral("a")},     // length 0 still gives one character
        {0, 1, QStringLiteral("a")},
        {4, 3, QString(QChar(0)) + QStringLiteral("cd")},  // the first character is always kept
        {6, 200, QStringLiteral("cd")},  // cut to the characters wholly inside
        {10, 1, QString()},              // not even one character inside
    };
    for (const Case& c : cases)
        EXPECT_EQ(v.name(c.offset, c.count), c.name) << c.offset << " " << c.count;
    EXPECT_EQ(v.utf16(4, 3), QString());
    EXPECT_EQ(v.utf16(6, 200), QStringLiteral("cd"));
}
