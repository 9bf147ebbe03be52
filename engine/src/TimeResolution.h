#pragma once

#include <cstdint>
#include <string>

#include "kelvo/platform/FileSystem.h"

// How finely each root keeps modification times, and the comparison of two
// times of one file within the coarser of the two roots' steps. A FAT stick
// keeps even seconds only: a copy stamped 10:00:05 reads back as 10:00:04,
// and that must count as an edit on neither side (as rsync's modify-window).
namespace kelvo::engine {

inline constexpr int64_t kTicksPerSecond = 10'000'000;  // file-time units (100 ns)

// The step of `root` (engine form) in file-time units: from the file
// system's type where that tells it, else by stamping a probe file under the
// reserved temporary name and reading its time back. 1 (exact) when neither
// answers, so that nothing is taken as equal that might differ.
int64_t DetectTimeStep(platform::FileSystem& fs, const std::string& root);

// The step a file system showed by giving back `got` for a time stamped as
// `set` (a time on no coarser step than 100 ns); 0 when the answer tells
// nothing (the time was not kept at all).
int64_t StepFromReadBack(int64_t set, int64_t got);

// Whole seconds by which two times of one file may differ and still be the
// same time, when one lies on a root with `step1` and the other on `step2`:
// 0 while both keep whole seconds or finer, 1 where one keeps even seconds.
int64_t ToleranceSeconds(int64_t step1, int64_t step2);

// Two times in whole seconds, within `tolerance`.
inline bool SameTime(long long seconds1, long long seconds2, int64_t tolerance) {
    const long long d = seconds1 - seconds2;
    return (d < 0 ? -d : d) <= tolerance;
}

}  // namespace kelvo::engine
