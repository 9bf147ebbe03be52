// File times, local file times, system times and the engine's date double.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "kelvo/platform/FileTime.h"

namespace {

using namespace kelvo::platform;

// Checks the conversions between Unix time, file times counted in 100-nanosecond ticks from 1601,
// broken-down system times and a date double whose day 0 is 1899-12-30. The FileTime tests work on
// integers and compare exact ticks, while the Date tests build doubles from parts, split them
// again, and format and parse them. One Date test runs the whole chain from file time to text.
// Tests that depend on the local zone hold a TimeZone object, because TZ is state of the whole
// process.
constexpr int64_t kTicks = 10'000'000;
// 1970-01-01 as a file time.
constexpr int64_t kUnixEpoch = 116'444'736'000'000'000;

// Sets TZ for one test and puts the old value back.
class TimeZone {
  public:
    // The old value is copied into a string before setenv, since the pointer from getenv may no
    // longer be valid afterwards. tzset makes the C library take up the new zone; localtime_r
    // alone need not reread TZ.
    explicit TimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    // Empty means TZ was not set at all, which differs from set to an empty string; the destructor
    // then removes the variable.
    std::optional<std::string> old_;
};

TEST(FileTime, UnixConversions) {
    EXPECT_EQ(UnixToFileTime(0, 0), kUnixEpoch);
    // 999,999,999 ns are 9,999,999 whole ticks; the remaining 99 ns are dropped, not rounded up to
    // the next second.
    EXPECT_EQ(UnixToFileTime(1, 999'999'999), kUnixEpoch + kTicks + 9'999'999);
    EXPECT_EQ(UnixToFileTime(-1, 0), kUnixEpoch - kTicks);
    int64_t s = 0, ns = 0;
    FileTimeToUnix(kUnixEpoch + 15 * kTicks + 1234567, s, ns);
    EXPECT_EQ(s, 15);
    EXPECT_EQ(ns, 123456700);
    FileTimeToUnix(kUnixEpoch - 1, s, ns);  // just before 1970: floor, not toward zero
    // One tick before the epoch is -100 ns, split as -1 s plus 999,999,900 ns, so the nanoseconds
    // stay non-negative.
    EXPECT_EQ(s, -1);
    EXPECT_EQ(ns, 999'999'900);
    int64_t now = NowFileTime();
    EXPECT_GT(now, UnixToFileTime(1'700'000'000, 0));
}

TEST(FileTime, SystemTimeKeepsMilliseconds) {
    SystemTime st;
    // 2024-02-29 13:05:07.999 UTC, a Thursday.
    int64_t ft = UnixToFileTime(1709211907, 999'999'999);
    ASSERT_TRUE(FileTimeToSystemTime(ft, st));
    EXPECT_EQ(st.year, 2024);
    EXPECT_EQ(st.month, 2);
    EXPECT_EQ(st.day, 29);
    EXPECT_EQ(st.dayOfWeek, 4);
    EXPECT_EQ(st.hour, 13);
    EXPECT_EQ(st.minute, 5);
    EXPECT_EQ(st.second, 7);
    // The fraction is cut, not rounded: 999.999999 ms rounded up would carry into second 8.
    EXPECT_EQ(st.milliseconds, 999);

    int64_t back = 0;
    ASSERT_TRUE(SystemTimeToFileTime(st, back));
    // The way back loses what the system time could not hold, here 9,999 ticks.
    EXPECT_EQ(back, UnixToFileTime(1709211907, 999'000'000));

    // Tick 0 is the first moment of 1601 and the lowest file time accepted; -1 below is refused.
    ASSERT_TRUE(FileTimeToSystemTime(0, st));
    EXPECT_EQ(st.year, 1601);
    EXPECT_EQ(st.month, 1);
    EXPECT_EQ(st.day, 1);
    EXPECT_EQ(st.dayOfWeek, 1);  // a Monday
    EXPECT_FALSE(FileTimeToSystemTime(-1, st));
}

TEST(FileTime, SystemTimeToFileTimeRefusesInvalidParts) {
    struct Row {
        int year, month, day, hour, minute, second, ms;
        bool valid;
    };
    // 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2000 has one. The
    // row for 1600 is one millisecond before tick 0. Nothing carries over here, unlike in
    // MakeDate: hour 24 and second 60 are refused.
    const Row rows[] = {
        {2024, 2, 29, 0, 0, 0, 0, true},        {2023, 2, 29, 0, 0, 0, 0, false},
        {1900, 2, 29, 0, 0, 0, 0, false},       {2000, 2, 29, 0, 0, 0, 0, true},
        {1601, 1, 1, 0, 0, 0, 0, true},         {1600, 12, 31, 23, 59, 59, 999, false},
        {2024, 13, 1, 0, 0, 0, 0, false},       {2024, 0, 1, 0, 0, 0, 0, false},
        {2024, 4, 31, 0, 0, 0, 0, false},       {2024, 1, 1, 24, 0, 0, 0, false},
        {2024, 1, 1, 0, 60, 0, 0, false},       {2024, 1, 1, 0, 0, 60, 0, false},
        {2024, 1, 1, 0, 0, 0, 1000, false},     {2024, 1, 1, 0, 0, 0, -1, false},
        {30827, 12, 31, 23, 59, 59, 999, true},
    };
    for (const Row& r : rows) {
        SystemTime st;
        st.year = r.year;
        st.month = r.month;
        st.day = r.day;
        st.hour = r.hour;
        st.minute = r.minute;
        st.second = r.second;
        st.milliseconds = r.ms;
        int64_t ft = 0;
        EXPECT_EQ(SystemTimeToFileTime(st, ft), r.valid)
            << r.year << "-" << r.month << "-" << r.day << " " << r.hour << ":" << r.minute << ":"
            << r.second << "." << r.ms;
    }
}

TEST(FileTime, LocalOffsetIsTheOneInForceNow) {
    // A zone with daylight saving time: a January and a July time both get
    // the offset of the present moment, not their own.
    TimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    const int64_t offset = local.tm_gmtoff * kTicks;
    // The rule string gives one hour in winter and two in summer, so either is right depending on
    // the day the test runs.
    ASSERT_TRUE(offset == 3600 * kTicks || offset == 7200 * kTicks);

    const int64_t january = UnixToFileTime(1704110400, 0);  // 2024-01-01 12:00 UTC
    const int64_t july = UnixToFileTime(1719835200, 0);     // 2024-07-01 12:00 UTC
    // Whatever the season of the run, one of the two times gets an offset that is not its own. In
    // summer, January noon UTC becomes 14:00 instead of 13:00.
    for (int64_t ft : {january, july}) {
        int64_t localTime = 0, back = 0;
        ASSERT_TRUE(FileTimeToLocalFileTime(ft, localTime));
        EXPECT_EQ(localTime - ft, offset);
        ASSERT_TRUE(LocalFileTimeToFileTime(localTime, back));
        EXPECT_EQ(back, ft);
    }
}

TEST(FileTime, LocalOffsetFollowsTheZone) {
    TimeZone tz("XYZ+5");  // five hours west of UTC, no daylight saving
    int64_t localTime = 0;
    ASSERT_TRUE(FileTimeToLocalFileTime(kUnixEpoch, localTime));
    // A POSIX zone string counts hours west as positive, so +5 is subtracted: the epoch reads
    // 1969-12-31 19:00 locally.
    EXPECT_EQ(localTime, kUnixEpoch - 5 * 3600 * kTicks);
}

TEST(Date, BaseAndParts) {
    EXPECT_DOUBLE_EQ(MakeDate(1899, 12, 30, 0, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(MakeDate(1899, 12, 31, 0, 0, 0), 1.0);
    EXPECT_DOUBLE_EQ(MakeDate(1900, 1, 1, 12, 0, 0), 2.5);
    EXPECT_DOUBLE_EQ(MakeDate(2000, 1, 1, 0, 0, 0), 36526.0);
    EXPECT_DOUBLE_EQ(MakeDate(1899, 12, 30, 6, 0, 0), 0.25);
    // Before the base the day counts down while the time still counts up.
    EXPECT_DOUBLE_EQ(MakeDate(1899, 12, 29, 6, 0, 0), -1.25);
    EXPECT_DOUBLE_EQ(MakeDate(1899, 12, 29, 0, 0, 0), -1.0);
    // Parts out of range carry over.
    EXPECT_DOUBLE_EQ(MakeDate(2023, 13, 1, 0, 0, 0), MakeDate(2024, 1, 1, 0, 0, 0));
    // Day 0 of March is the day before 1 March, which is the 29th in a leap year.
    EXPECT_DOUBLE_EQ(MakeDate(2024, 3, 0, 0, 0, 0), MakeDate(2024, 2, 29, 0, 0, 0));
    EXPECT_DOUBLE_EQ(MakeDate(2024, 1, 1, 24, 0, 0), MakeDate(2024, 1, 2, 0, 0, 0));

    struct Row {
        int y, mo, d, h, mi, s;
    };
    // The rows of 1899-12-29 and 1753 give negative dates with a time of day. Splitting -1.25 must
    // yield day -1 and 06:00, so the fraction counts by its size, without its sign.
    const Row rows[] = {{1899, 12, 30, 0, 0, 0},    {2024, 2, 29, 23, 59, 59},
                        {1899, 12, 29, 6, 0, 0},    {1753, 1, 1, 0, 0, 1},
                        {9999, 12, 31, 23, 59, 59}, {2000, 1, 1, 12, 30, 0}};
    for (const Row& r : rows) {
        int y, mo, d, h, mi, s;
        SplitDate(MakeDate(r.y, r.mo, r.d, r.h, r.mi, r.s), y, mo, d, h, mi, s);
        EXPECT_EQ(y, r.y);
        EXPECT_EQ(mo, r.mo);
        EXPECT_EQ(d, r.d);
        EXPECT_EQ(h, r.h);
        EXPECT_EQ(mi, r.mi);
        EXPECT_EQ(s, r.s);
    }
}

TEST(Date, SplitRoundsToTheNearestSecond) {
    int y, mo, d, h, mi, s;
    // 59.6 seconds round to 60, and the carry must run through minute, hour, day and month: 29
    // February becomes 1 March, 00:00:00.
    double almostMidnight = MakeDate(2024, 2, 29, 23, 59, 59) + 0.6 / 86400.0;
    SplitDate(almostMidnight, y, mo, d, h, mi, s);
    EXPECT_EQ(mo, 3);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    SplitDate(MakeDate(2024, 1, 1, 10, 15, 30) + 0.4 / 86400.0, y, mo, d, h, mi, s);
    EXPECT_EQ(s, 30);
}

TEST(Date, DayOfWeek) {
    EXPECT_EQ(DayOfWeek(0.0), 6);                               // 1899-12-30, a Saturday
    EXPECT_EQ(DayOfWeek(MakeDate(2024, 2, 29, 13, 0, 0)), 4);   // Thursday
    EXPECT_EQ(DayOfWeek(MakeDate(2023, 12, 31, 23, 0, 0)), 0);  // Sunday
    // The day part of -1.25 is -1, one day before Saturday. Rounding down to -2 would give
    // Thursday, 4.
    EXPECT_EQ(DayOfWeek(-1.25), 5);                             // 1899-12-29, a Friday
}

TEST(Date, FileTimeWith999MillisecondsKeepsItsSecond) {
    // What the scanner does: local file time, system time, whole seconds.
    TimeZone tz("UTC0");
    int64_t localTime = 0;
    SystemTime st;
    ASSERT_TRUE(FileTimeToLocalFileTime(UnixToFileTime(1709211907, 999'999'999), localTime));
    ASSERT_TRUE(FileTimeToSystemTime(localTime, st));
    // The milliseconds are left out on purpose of the test: adding .999 to the date would let
    // rounding to the nearest second turn 13:05:07 into 13:05:08.
    double date = MakeDate(st.year, st.month, st.day, st.hour, st.minute, st.second);
    EXPECT_EQ(FormatDateTime(date), "2024-02-29 13:05:07");
}

TEST(Date, FormatAndParse) {
    struct Row {
        double date;
        const char* text;
    };
    const Row rows[] = {
        {MakeDate(2024, 2, 29, 13, 5, 7), "2024-02-29 13:05:07"},
        {MakeDate(2024, 2, 29, 0, 0, 0), "2024-02-29"},  // midnight: the date alone
        {MakeDate(1899, 12, 30, 13, 5, 7), "13:05:07"},  // the base day: the time alone
        {0.0, "00:00:00"},
        {MakeDate(1999, 12, 31, 23, 59, 59), "1999-12-31 23:59:59"},
        {MakeDate(1899, 12, 29, 6, 0, 0), "1899-12-29 06:00:00"},
        {MakeDate(100, 1, 1, 0, 0, 0), "0100-01-01"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(FormatDateTime(r.date), r.text);
        // Parsing must undo formatting for each of the three forms: date and time, date alone,
        // time alone.
        std::optional<double> parsed = ParseDateTime(r.text);
        ASSERT_TRUE(parsed.has_value()) << r.text;
        EXPECT_DOUBLE_EQ(*parsed, r.date) << r.text;
    }
    // Formatting never gives this text, since 0.0 becomes "00:00:00", but parsing accepts it.
    EXPECT_DOUBLE_EQ(*ParseDateTime("1899-12-30"), 0.0);
}

TEST(Date, ParseRefusesOtherForms) {
    // The whole text must match, with fixed digit counts and no spaces around it. Hour 24 is
    // refused although MakeDate would carry it over, and so is year 99, while year 100 parses in
    // the test above.
    for (const char* text :
         {"", "2024-2-29", "2024-02-30", "2023-02-29", "2024-13-01", "2024-02-29 24:00:00",
          "2024-02-29 12:60:00", "2024-02-29T13:05:07", "2024-02-29 13:05", "13:05", " 2024-02-29",
          "2024-02-29 ", "12:00:00 AM", "abcd-ef-gh", "2024/02/29", "0099-12-31"}) {
        EXPECT_FALSE(ParseDateTime(text).has_value()) << '"' << text << '"';
    }
}

}  // namespace
