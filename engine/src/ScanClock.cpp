/*
 * Converts file times to local dates by adding one offset, measured at construction, instead of
 * asking the platform for each time.
 */
#include "ScanClock.h"

#include "kelvo/platform/FileTime.h"
#include "support/PathProcs.h"

namespace kelvo::engine {

ScanClock::ScanClock() {
    const int64_t now = platform::NowFileTime();
    int64_t local = 0;
    if (platform::FileTimeToLocalFileTime(now, local)) {
        haveOffset_ = true;
        // Two hours ahead of UTC gives +72,000,000,000 ticks of 100 ns.
        offset_ = local - now;
    }
}

double ScanClock::ToDate(int64_t fileTime) const {
    // Times before 1601 take the general path, whatever it makes of them.
    if (!haveOffset_ || fileTime < 0) return support::FileTimeToDate(fileTime);
    int64_t local = 0;
    // A sum beyond 64 bits yields date 0, as an unconvertible time does.
    if (__builtin_add_overflow(fileTime, offset_, &local)) return 0;
    platform::SystemTime parts;
    if (!platform::FileTimeToSystemTime(local, parts)) return 0;
    // Fractions of a second are dropped here.
    return platform::MakeDate(parts.year, parts.month, parts.day, parts.hour, parts.minute,
                              parts.second);
}

}  // namespace kelvo::engine
