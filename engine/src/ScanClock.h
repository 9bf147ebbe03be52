#pragma once

#include <cstdint>

// The scan turns one last-write time per file into a local date-time. The
// offset from UTC in force now is taken once per scan instead of once per
// file; the result is the same as support::FileTimeToDate gives.
namespace kelvo::engine {

class ScanClock {
  public:
    ScanClock();
    // Local date-time, whole seconds (milliseconds truncated); 0 when the
    // time cannot be converted.
    double ToDate(int64_t fileTime) const;

  private:
    bool haveOffset_ = false;
    int64_t offset_ = 0;  // 100 ns units added to UTC to give local time
};

}  // namespace kelvo::engine
