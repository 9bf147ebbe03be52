#pragma once

#include "kelvo/platform/Export.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::platform {

// File times are 100 ns units since 1601-01-01 00:00:00 UTC. "Local" file
// times carry the same unit shifted by the offset from UTC in force now
// (the daylight saving state of the present moment, not of the time itself).
struct KELVO_API SystemTime {
    int year = 1601;
    int month = 1;      // 1..12
    int dayOfWeek = 0;  // 0 = Sunday
    int day = 1;        // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

KELVO_API int64_t UnixToFileTime(int64_t seconds, int64_t nanoseconds);
KELVO_API void FileTimeToUnix(int64_t fileTime, int64_t& seconds, int64_t& nanoseconds);
KELVO_API int64_t NowFileTime();

KELVO_API bool FileTimeToLocalFileTime(int64_t fileTime, int64_t& localFileTime);
KELVO_API bool LocalFileTimeToFileTime(int64_t localFileTime, int64_t& fileTime);
KELVO_API bool FileTimeToSystemTime(int64_t fileTime, SystemTime& systemTime);
KELVO_API bool SystemTimeToFileTime(const SystemTime& systemTime, int64_t& fileTime);

// The date-time of the engine: days since 1899-12-30 00:00:00 in a double
// (the fraction is the time of day), local time, whole seconds.
KELVO_API double MakeDate(int year, int month, int day, int hour, int minute, int second);
// Splits a date into parts, rounded to the nearest second.
KELVO_API void SplitDate(double date, int& year, int& month, int& day, int& hour, int& minute,
                         int& second);
KELVO_API int DayOfWeek(double date);  // 0 = Sunday

// "yyyy-mm-dd hh:nn:ss"; a date whose time is midnight is written as the
// date alone, a date on 1899-12-30 as the time alone.
KELVO_API std::string FormatDateTime(double date);
// Reads the forms FormatDateTime writes (date alone = midnight, time alone =
// on 1899-12-30); nullopt for anything else.
KELVO_API std::optional<double> ParseDateTime(std::string_view text);

}  // namespace kelvo::platform
