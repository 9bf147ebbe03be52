#pragma once

#include <cstdint>

#include "Bindings.h"
#include "Exclusions.h"
#include "Side.h"

// Marks a side's library records Added, Modified or Deleted against its
// scan.
namespace kelvo::engine {

// Requires: `library` loaded and `listing` scanned, of the same side.
// Effect: every scanned file the library does not know enters it (as a
// copy of the scanned record) marked Added; a known file whose time differs
// by more than `toleranceSeconds` (what the side's root cannot tell apart,
// see TimeResolution.h) is given the scanned time and marked Modified;
// excluded files are marked OK. Touches no disk.
// Failure: error 91 when a collection is missing (nothing marked then).
void CheckForAdditionsAndModifications(const Events& events, const Exclusions& exclusions,
                                       const CollectionPtr& library, const CollectionPtr& listing,
                                       int64_t toleranceSeconds = 0);
// Requires: as CheckForAdditionsAndModifications. Effect: every library
// record the scan does not hold is marked Deleted, but for one at or below
// a link the scan found (`links`: it was not looked at); excluded files are
// marked OK. Touches no disk. Failure: error 91 when a collection is
// missing.
void CheckForDeletions(const Events& events, const Exclusions& exclusions,
                       const CollectionPtr& library, const CollectionPtr& listing,
                       const ScanLinks* links = nullptr);

}  // namespace kelvo::engine
