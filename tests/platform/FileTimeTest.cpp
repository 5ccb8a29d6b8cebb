/*
 * Checks the conversion of a 64-bit count of 100 ns ticks since 1601 into calendar fields, first
 * on chosen dates, then at the upper limit, then on 2000 random values compared with QDateTime.
 */
#include "platform/FileTime.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <random>

using namespace vexlo;

namespace {
const uint64_t kUnixEpoch = 116444736000000000ULL;  // 1970-01-01 in FILETIME

struct Expected {
    uint64_t fileTime;
    SystemTime time;
};
} // namespace

TEST(FileTime, KnownDates)
{
    // Fields run year, month, day of week with Sunday as 0, then day. In the third row 12345678
    // ticks are 1.2345678 seconds, so 1 second and 234 milliseconds: the rest is cut, not rounded.
    const Expected cases[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},                                  // a Monday
        {kUnixEpoch, {1970, 1, 4, 1, 0, 0, 0, 0}},                         // a Thursday
        {kUnixEpoch + 951782400ULL * 10000000 + 12345678, {2000, 2, 2, 29, 0, 0, 1, 234}},  // leap day
        {(uint64_t(1) << 63) - 1, {30828, 9, 4, 14, 2, 48, 5, 477}},       // the last valid value
    };
    for (const Expected& c : cases) {
        SystemTime t;
        ASSERT_TRUE(FileTimeToSystemTime(c.fileTime, &t)) << c.fileTime;
        EXPECT_EQ(t.year, c.time.year) << c.fileTime;
        EXPECT_EQ(t.month, c.time.month) << c.fileTime;
        EXPECT_EQ(t.dayOfWeek, c.time.dayOfWeek) << c.fileTime;
        EXPECT_EQ(t.day, c.time.day) << c.fileTime;
        EXPECT_EQ(t.hour, c.time.hour) << c.fileTime;
        EXPECT_EQ(t.minute, c.time.minute) << c.fileTime;
        EXPECT_EQ(t.second, c.time.second) << c.fileTime;
        EXPECT_EQ(t.milliseconds, c.time.milliseconds) << c.fileTime;
    }
}

TEST(FileTime, FailsFromTwoToTheSixtyThird)
{
    SystemTime t;
    // A marker value: a failed conversion must leave the caller's struct untouched.
    t.year = 7;
    EXPECT_FALSE(FileTimeToSystemTime(uint64_t(1) << 63, &t));
    EXPECT_FALSE(FileTimeToSystemTime(~uint64_t(0), &t));
    EXPECT_EQ(t.year, 7);
}

TEST(FileTime, AgreesWithQtProlepticCalendar)
{
    std::mt19937_64 random(42);
    std::uniform_int_distribution<uint64_t> any(0, (uint64_t(1) << 63) - 1);
    // Half the values fall between about 1874 and 2096, as draws over the whole range land almost
    // always thousands of years ahead.
    std::uniform_int_distribution<uint64_t> modern(kUnixEpoch - 3000000000000000000ULL / 100, kUnixEpoch + 40000000000000000ULL);
    for (int i = 0; i < 2000; ++i) {
        const uint64_t ft = i % 2 ? any(random) : modern(random);
        SystemTime t;
        ASSERT_TRUE(FileTimeToSystemTime(ft, &t));
        // Both sides are cut to milliseconds before the subtraction, because dividing a negative
        // difference would round dates before 1970 towards zero, up to one millisecond too late.
        const qint64 msSinceUnix = qint64(ft / 10000) - qint64(kUnixEpoch / 10000);
        const QDateTime q = QDateTime::fromMSecsSinceEpoch(msSinceUnix, Qt::UTC);
        ASSERT_EQ(t.year, q.date().year()) << ft;
        ASSERT_EQ(t.month, q.date().month()) << ft;
        ASSERT_EQ(t.day, q.date().day()) << ft;
        // Qt numbers Monday 1 to Sunday 7; the remainder turns Sunday into 0.
        ASSERT_EQ(t.dayOfWeek, q.date().dayOfWeek() % 7) << ft;
        ASSERT_EQ(t.hour, q.time().hour()) << ft;
        ASSERT_EQ(t.minute, q.time().minute()) << ft;
        ASSERT_EQ(t.second, q.time().second()) << ft;
        ASSERT_EQ(t.milliseconds, q.time().msec()) << ft;
    }
}
