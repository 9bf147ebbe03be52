#pragma once

#include "Settings.h"
#include "Side.h"

// Whether the two folders of a pair really hold the same files, from what
// their last scans found. A plan with nothing to do says only that nothing
// changed since the last run: changes the user left out at a review are
// recorded as they stand, so the folders may still differ.
namespace kelvo::engine {

// The files present in one scan only, or in both with another size or
// last-write second. Names compare without regard to case, as everywhere
// in the engine; what the exclusions leave out is not counted (the scans
// already leave out links, the history files and the engine's temporary
// files). -1 when either side has not been scanned.
long CountDifferingScannedFiles(const Settings& settings, const Side& dir1, const Side& dir2);

}  // namespace kelvo::engine
