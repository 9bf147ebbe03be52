#pragma once

#include <cstdint>
#include <string>

#include "kelvo/platform/FileSystem.h"

// How finely each root keeps modification times, and the comparison of two
// times of one file within the coarser of the two roots' steps. A FAT stick
// keeps even seconds only: a copy stamped 10:00:05 reads back as 10:00:04,
// and that must count as an edit on neither side (as rsync's modify-window).
//
// A root's step is found without writing anything: from the file system's
// type where that tells it, else from the times of the files the scan
// found there. A probe file stamped and read back would tell more, but only
// a run that may write could make it, and a plan (or a run the user then
// declines) must see every time exactly as the sync that follows it does:
// one step for both, or a change the plan shows could vanish from the sync
// (or one it hides appear). See RootTimeStep for why reading the files'
// times is the safe side.
namespace kelvo::engine {

inline constexpr int64_t kTicksPerSecond = 10'000'000;  // file-time units (100 ns)

// The step the type of the file system holding `root` (engine form) tells,
// in file-time units: FAT 2 s, exFAT 10 ms, NTFS and the usual Linux file
// systems exact (1). 0 when the type tells none (FUSE, network file
// systems keep what the file system behind them keeps).
int64_t TypeTimeStep(platform::FileSystem& fs, const std::string& root);

// The coarsest of the steps file systems keep times in (2 s, 1 s, 10 ms,
// 1 ms, 1 us, 100 ns) that `fileTime` lies on.
int64_t StepOfTime(int64_t fileTime);

// The finer of two steps, 0 standing for none seen yet.
inline int64_t FinerStep(int64_t a, int64_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    return a < b ? a : b;
}

// The step of a root whose type tells `typeStep` (0: nothing) and whose
// files' times lie on steps no finer than `finestSeen` (the finest
// StepOfTime over the times of the files the scan found; 0 when it found
// none).
//
// A file system shows no time finer than it keeps, so the finest step its
// files' times lie on is never finer than its own: it is its own step, or
// coarser when every file happens to lie on a coarser one (all on even
// seconds, say). Erring that way is the safe side: a FAT root is always
// taken as FAT, so copies it rounded are never taken for edits, and a finer
// root is taken as coarser only while no file shows an odd second or a
// fraction: an edit passes unseen there only when it moves a time by
// exactly one second onto an even one. A root without files is taken as
// 2 s, the coarsest step there is; it has no time to compare this run.
// Folder times are not used: a file system that stores none (a FAT root)
// or keeps them only in memory shows made-up ones, and a sync writes its
// lock into the root before the scan where a plan does not.
int64_t RootTimeStep(int64_t typeStep, int64_t finestSeen);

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
