#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Settings.h"
#include "Side.h"

// The checks that stand between a scan and a run that would lose many of a
// user's files at once: a side that vanished (an unmounted drive, an emptied
// or moved folder) and a run that would delete a large part of a side.
namespace kelvo::engine {

// Refuses (kelvo::Error kVanishedSide) when one side looks gone while the
// history says it held files: its scan finds no file although its history
// lists some, or it has no history while the other side's history lists
// files. Needs both libraries and both scans.
void CheckForVanishedSide(const Side& dir1, const Side& dir2);

// The deletions a run would carry into `target`: records of `source`'s
// history marked Deleted (and not unticked) whose counterpart the target's
// history and scan both hold. Zero when the target permits no deletions.
struct PlannedDeletions {
    int32_t files = 0;      // files the target holds now (its scan)
    int32_t deletions = 0;  // of them, the files the run would delete
};
PlannedDeletions CountPlannedDeletions(const Side& source, const Side& target);

// The same text for counts made elsewhere (a plan's deletions).
std::optional<std::string> DeletionLimitText(const DeletionLimit& limit, const Side& dir1,
                                             const PlannedDeletions& toDir1, const Side& dir2,
                                             const PlannedDeletions& toDir2);

// The text that explains why the planned deletions pass the limit, naming
// each side that does, or nothing when none does (or the limit is off).
std::optional<std::string> DeletionLimitExceeded(const DeletionLimit& limit, const Side& dir1,
                                                 const Side& dir2);

// "3,000": a count as the messages print it.
std::string CountText(int64_t n);

}  // namespace kelvo::engine
