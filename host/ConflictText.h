#pragma once

#include <string>

#include "kelvo/Conflict.h"

// How kelvosync words a conflict for its user: both sides' size and time,
// and what the run does (or did) with each version. Paths are host paths.
namespace kvhost {

// "2026-12-23 10:15:00, 1204 bytes", or "deleted".
std::string VersionText(const kelvo::ConflictVersion& version);

// What the run will do: "dir1's copy (later) replaces dir2's; dir2's copy
// goes to the trash (kept beside it as a conflict copy where no trash can be
// used)", "left alone: ...".
std::string ConflictPlanText(const kelvo::ConflictMark& mark);

// Where the losing version went after the run.
std::string ConflictOutcomeText(const kelvo::ConflictMark& mark,
                                const kelvo::ConflictOutcome& outcome);

// "dir1 <time, size> / dir2 <time, size>".
std::string ConflictSidesText(const kelvo::ConflictMark& mark);

// A plan or review row's account of a conflict: both sides, then what the
// run will do.
std::string ConflictRowText(const kelvo::ConflictMark& mark);

}  // namespace kvhost
