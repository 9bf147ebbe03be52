/*
 * Converts moments between Unix seconds with nanoseconds, 100 ns ticks counted from 1601, calendar
 * fields, and a date double counting days from 1899-12-30. Calendar work meets in a day number
 * relative to 1970-01-01, built by DaysFromCivil and undone by CivilFromDays. Date doubles pass
 * through whole seconds first, so rounding is done before a field is split off. FormatDateTime and
 * ParseDateTime share three text shapes, which the parser tells apart by length.
 */
#include "kelvo/platform/FileTime.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace kelvo::platform {

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86'400;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDelta = 11'644'473'600;
// The last moment a system time can express: 30827-12-31 23:59:59.999.
constexpr int64_t kMaxFileTime = 0x7FFF'FFFF'FFFF'FFFF;

// Rounds down where C++ division rounds toward zero: -1 second over 86400 gives day -1, not 0.
// With a positive divisor the remainder a - q * b then stays in 0..b-1 before an epoch too.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count as the end of the year before, so a leap day is the last day of
    // the shifted year and moves no other month.
    y -= m <= 2;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    // With March as month 0, (153 * month + 2) / 5 gives the days before it: 31 for April, 61 for
    // May.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 Gregorian years have 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last day of an era, 146096, becomes
    // 145999 and so year 399; without the last term it would reach year 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(y + (m <= 2));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && IsLeap(y)) ? 29 : kDays[m - 1];
}

// 1970-01-01 was a Thursday.
int WeekdayOfUnixDay(int64_t days) {
    // The remainder is negative before 1970, hence the added 7. The result is 0 for Sunday: day -1
    // gives (-1 + 7 + 4) % 7 = 3, a Wednesday.
    return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

const int64_t kDateBaseDays = DaysFromCivil(1899, 12, 30);

// The offset from UTC in force now, in seconds.
int64_t CurrentOffsetSeconds() {
    // When the local time cannot be had, the offset is 0 and local time equals UTC.
    time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) == nullptr) return 0;
    return local.tm_gmtoff;
}

// A date double as whole seconds on a linear scale from 1899-12-30 00:00.
// The double's integer part is the day and its fraction the time of day in
// the same direction for every date (-1.25 is 1899-12-29 06:00).
int64_t DateToLinearSeconds(double date) {
    // For -1.25 the day is -1 and the fraction 0.25, so the result is -0.75 days or -64800
    // seconds, which sorts and subtracts like any other number.
    double day = std::trunc(date);
    double fraction = std::fabs(date - day);
    return std::llround((day + fraction) * 86400.0);
}

// The inverse: -64800 floors to day -1 with 21600 seconds left, and the fraction is subtracted for
// a negative day, giving -1.25 again.
double LinearSecondsToDate(int64_t seconds) {
    int64_t days = FloorDiv(seconds, 86400);
    double fraction = static_cast<double>(seconds - days * 86400) / 86400.0;
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

}  // namespace

int64_t UnixToFileTime(int64_t seconds, int64_t nanoseconds) {
    // A file system may hold times past what a file time can express (the
    // year 30828): they saturate instead of overflowing.
    int64_t ticks = 0;
    // After an overflow ticks holds a wrapped value, so the sign of the seconds decides which end
    // is returned.
    if (__builtin_add_overflow(seconds, kEpochDelta, &ticks) ||
        __builtin_mul_overflow(ticks, kTicksPerSecond, &ticks) ||
        __builtin_add_overflow(ticks, FloorDiv(nanoseconds, 100), &ticks))
        return seconds < 0 ? INT64_MIN : kMaxFileTime;
    return ticks;
}

void FileTimeToUnix(int64_t fileTime, int64_t& seconds, int64_t& nanoseconds) {
    // Flooring keeps the nanoseconds from 0 to 999,999,900: tick -1 is second -1 with 999,999,900
    // ns.
    int64_t s = FloorDiv(fileTime, kTicksPerSecond);
    seconds = s - kEpochDelta;
    nanoseconds = (fileTime - s * kTicksPerSecond) * 100;
}

int64_t NowFileTime() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return UnixToFileTime(ts.tv_sec, ts.tv_nsec);
}

// Applies the offset in force now, not the one at the file time's own date.
// LocalFileTimeToFileTime undoes it exactly as long as that offset has not changed between the
// calls.
bool FileTimeToLocalFileTime(int64_t fileTime, int64_t& localFileTime) {
    localFileTime = fileTime + CurrentOffsetSeconds() * kTicksPerSecond;
    return true;
}

bool LocalFileTimeToFileTime(int64_t localFileTime, int64_t& fileTime) {
    fileTime = localFileTime - CurrentOffsetSeconds() * kTicksPerSecond;
    return true;
}

// A time before 1601 is refused and leaves st untouched. Ticks below a millisecond are dropped.
bool FileTimeToSystemTime(int64_t fileTime, SystemTime& st) {
    if (fileTime < 0) return false;
    int64_t days = fileTime / kTicksPerDay;
    int64_t rest = fileTime % kTicksPerDay;
    int64_t unixDays = days + DaysFromCivil(1601, 1, 1);
    CivilFromDays(unixDays, st.year, st.month, st.day);
    st.dayOfWeek = WeekdayOfUnixDay(unixDays);
    int64_t ms = rest / 10'000;
    st.milliseconds = static_cast<int>(ms % 1000);
    int64_t secs = ms / 1000;
    st.second = static_cast<int>(secs % 60);
    st.minute = static_cast<int>((secs / 60) % 60);
    st.hour = static_cast<int>(secs / 3600);
    return true;
}

bool SystemTimeToFileTime(const SystemTime& st, int64_t& fileTime) {
    // The month is checked before DaysInMonth uses it as an index. The day of the week is not
    // looked at.
    if (st.year < 1601 || st.year > 30827 || st.month < 1 || st.month > 12 || st.day < 1 ||
        st.day > DaysInMonth(st.year, st.month) || st.hour < 0 || st.hour > 23 || st.minute < 0 ||
        st.minute > 59 || st.second < 0 || st.second > 59 || st.milliseconds < 0 ||
        st.milliseconds > 999)
        return false;
    int64_t days = DaysFromCivil(st.year, st.month, st.day) - DaysFromCivil(1601, 1, 1);
    int64_t secs = days * 86400 + st.hour * 3600 + st.minute * 60 + st.second;
    if (secs > (kMaxFileTime / kTicksPerSecond) - 1) return false;
    fileTime = secs * kTicksPerSecond + static_cast<int64_t>(st.milliseconds) * 10'000;
    return true;
}

double MakeDate(int year, int month, int day, int hour, int minute, int second) {
    // Months, days and times out of range carry into the next larger unit.
    int64_t m0 = static_cast<int64_t>(month) - 1;
    // Flooring lets months below 1 borrow: month 0 of 2024 is December 2023, month 14 is February
    // 2025.
    int64_t y = year + FloorDiv(m0, 12);
    int64_t m = m0 - FloorDiv(m0, 12) * 12 + 1;
    // The day is added to the first of the month, so day 0 is the last day of the month before.
    int64_t days = DaysFromCivil(y, m, 1) + day - 1 - kDateBaseDays;
    int64_t seconds = days * 86400 + static_cast<int64_t>(hour) * 3600 +
                      static_cast<int64_t>(minute) * 60 + second;
    return LinearSecondsToDate(seconds);
}

void SplitDate(double date, int& year, int& month, int& day, int& hour, int& minute, int& second) {
    // Rounding before the split makes 23:59:59.6 the next day's 00:00:00 rather than a second of
    // 60.
    int64_t seconds = DateToLinearSeconds(date);
    int64_t days = FloorDiv(seconds, 86400);
    int64_t rest = seconds - days * 86400;
    CivilFromDays(days + kDateBaseDays, year, month, day);
    hour = static_cast<int>(rest / 3600);
    minute = static_cast<int>((rest / 60) % 60);
    second = static_cast<int>(rest % 60);
}

int DayOfWeek(double date) {
    int64_t days = FloorDiv(DateToLinearSeconds(date), 86400);
    return WeekdayOfUnixDay(days + kDateBaseDays);
}

std::string FormatDateTime(double date) {
    int y, mo, d, h, mi, s;
    SplitDate(date, y, mo, d, h, mi, s);
    char buffer[64];
    // The base day is tested first, so 0.0 prints as 00:00:00 and 0.5 as 12:00:00, while 1.0
    // prints as 1899-12-31 without a time.
    if (y == 1899 && mo == 12 && d == 30)
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", h, mi, s);
    else if (h == 0 && mi == 0 && s == 0)
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, mo, d);
    else
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return buffer;
}

namespace {

// Reads exactly `digits` decimal digits at `pos`.
bool ReadNumber(std::string_view text, std::size_t& pos, std::size_t digits, int& value) {
    // The position moves only on success; value may hold a partial number after a failure. Signs
    // and spaces are refused.
    if (pos + digits > text.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += digits;
    return true;
}

bool ReadChar(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// A year has four digits, or five for the years from 10000 on that a file
// time reaches (up to 30828; tmpfs, btrfs and XFS store such times), so that
// every date the writer writes reads back.
bool ReadDate(std::string_view text, std::size_t& pos, int& y, int& m, int& d) {
    // A fifth character other than '-' means five digits; the 10000 minimum then refuses a padded
    // year such as 02024.
    const std::size_t yearDigits = pos + 4 < text.size() && text[pos + 4] != '-' ? 5 : 4;
    return ReadNumber(text, pos, yearDigits, y) && (yearDigits == 4 || y >= 10000) &&
           ReadChar(text, pos, '-') && ReadNumber(text, pos, 2, m) && ReadChar(text, pos, '-') &&
           ReadNumber(text, pos, 2, d) && y >= 100 && m >= 1 && m <= 12 && d >= 1 &&
           d <= DaysInMonth(y, m);
}

bool ReadTime(std::string_view text, std::size_t& pos, int& h, int& mi, int& s) {
    return ReadNumber(text, pos, 2, h) && ReadChar(text, pos, ':') &&
           ReadNumber(text, pos, 2, mi) && ReadChar(text, pos, ':') &&
           ReadNumber(text, pos, 2, s) && h <= 23 && mi <= 59 && s <= 59;
}

}  // namespace

// A time alone keeps the base day, so it gives a double from 0 up to but not including 1. The
// check of pos against the size refuses a four-digit year followed by one stray character, which
// has the length of a five-digit one.
std::optional<double> ParseDateTime(std::string_view text) {
    int y = 1899, mo = 12, d = 30, h = 0, mi = 0, s = 0;
    std::size_t pos = 0;
    if (text.size() == 8) {
        if (!ReadTime(text, pos, h, mi, s)) return std::nullopt;
    } else if (text.size() == 10 || text.size() == 11) {
        if (!ReadDate(text, pos, y, mo, d) || pos != text.size()) return std::nullopt;
    } else if (text.size() == 19 || text.size() == 20) {
        if (!ReadDate(text, pos, y, mo, d) || !ReadChar(text, pos, ' ') ||
            !ReadTime(text, pos, h, mi, s) || pos != text.size())
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return MakeDate(y, mo, d, h, mi, s);
}

}  // namespace kelvo::platform
