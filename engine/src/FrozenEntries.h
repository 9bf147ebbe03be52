#pragma once

#include "Side.h"

// Leaves the skipped entries of a scan alone on both sides. Each skipped
// entry (an unreadable folder, a link where the history knew a folder, a
// pipe, a case clash, ...) freezes its path and everything below it, on
// both sides, by the path relative to the roots: the scans and the
// histories no longer show anything there, so no step adds, replaces,
// deletes, renames or forgets any of it; the histories' records of that
// part are held (HeldRecords.h) and written back unchanged. Names that hold
// '\' freeze nothing: no engine path names them.
namespace kelvo::engine {

// After both scans (and the libraries, when loaded).
void FreezeSkippedEntries(Side& dir1, Side& dir2);

}  // namespace kelvo::engine
