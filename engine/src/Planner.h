#pragma once

#include "Bindings.h"
#include "Settings.h"
#include "Side.h"
#include "kelvo/Plan.h"

namespace kelvo::engine {

// Works out the whole plan of a run on copies of the two sides, over a view
// of the disk that records folder renames and refuses every write.
//
// Requires: both sides loaded (LoadLibs) and scanned (LoadPhysicalDirs);
// for a merge the scans only. Effect: none on the sides or the disk; reads
// only. The entries are the folder renames the run would carry out (with
// the files that move unchanged with them), the file additions,
// replacements and deletions of each direction the sides permit (with both
// sides' size and time, and conflicts marked), and the folders it would
// remove. Failure: error 91 when a needed collection is missing; a file
// system error that a run would meet too.
//
// With a `previous` plan the renames unticked there are not carried (they
// stay in the new plan, unticked), and every other entry the previous plan
// holds keeps its tick.
//
// With `options.lastStep` the plan is worked out on the sides themselves
// (no copies): their collections are left as the plan's steps made them,
// and must not be used for a run.
//
// With `differing`, a last-step plan that is not a merge also counts the
// files that differ between the scans (CountDifferingScannedFiles) while
// it looks at the folders, and sets `*differing` to that count when its
// steps left the scans as they were (no folder vanished, no record
// changed: the count after the plan is the same then); otherwise, or when
// the count could not be made, it is left alone.
Plan MakePlan(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
              const PlanOptions& options, const Plan* previous = nullptr,
              long* differing = nullptr);

}  // namespace kelvo::engine
