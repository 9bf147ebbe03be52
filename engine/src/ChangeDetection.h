#pragma once

#include <cstdint>
#include <memory>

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
// Returns true when every record the library held before was found under
// its own path, byte for byte, by a scanned file: over a listing keyed by
// its paths (as a scan's is) no record of the library is then missing from
// it, which CheckForDeletions may be told.
//
// With `ahead` (see LookUpAhead) the look-ups it holds are taken instead of
// made again, when it was made for these two collections and tolerance.
// `atRest`, when given, is set true only when the library is known to hold
// no record a pass or the conflict check would act on (none marked Added,
// Modified or Deleted, none tested to anything, none in a conflict), with
// every record listed and nothing excluded (CheckForDeletions changes
// nothing then); false says only that it is not known.
struct ScanLookUps;
bool CheckForAdditionsAndModifications(const Events& events, const Exclusions& exclusions,
                                       const CollectionPtr& library, const CollectionPtr& listing,
                                       int64_t toleranceSeconds = 0,
                                       const ScanLookUps* ahead = nullptr, bool* atRest = nullptr);
// The look-ups of the additions check (what each scanned record finds in
// the library, with its time), made ahead of it: they read the library,
// the listing and their records only, so they may be made on another
// thread while something else that only reads them runs. Null when a
// collection is missing or they cannot be made. The caller must not change
// either collection or their records before the check takes them.
std::shared_ptr<const ScanLookUps> LookUpAhead(const CollectionPtr& library,
                                               const CollectionPtr& listing,
                                               int64_t toleranceSeconds);
// Whether `lookUps` were made for `library` and `listing` as they stand
// now, at `toleranceSeconds` (CheckForAdditionsAndModifications takes them
// then).
bool LookUpsFit(const ScanLookUps& lookUps, const CollectionPtr& library,
                const CollectionPtr& listing, int64_t toleranceSeconds);

// The look-ups of the additions check made while a scan files its records:
// each record the scan files in `listing` is looked up in the side's
// `library` on threads of their own, a batch at a time, so that the check
// finds them made when it comes. `listing` must be empty at the start and
// keyed by its records' own paths (as a scan's is), and the library must
// not change until Finish has returned. Nothing here
// fails the scan: look-ups that cannot be made are simply not there for
// the check.
class FilingLookUps {
  public:
    FilingLookUps(CollectionPtr library, CollectionPtr listing);
    ~FilingLookUps();
    FilingLookUps(const FilingLookUps&) = delete;
    FilingLookUps& operator=(const FilingLookUps&) = delete;

    // The scan added `record` to the listing, after those filed before.
    // Called by one thread only, the one that calls Finish.
    void Filed(CSyncLibItem* record) noexcept;
    // Once the scan has filed its last record: the look-ups of the listing
    // at tolerance 0, when it holds the records filed and nothing else,
    // and the library is as it was; null otherwise.
    std::shared_ptr<const ScanLookUps> Finish() noexcept;

  private:
    struct Batch;
    struct Work;
    std::unique_ptr<Work> work_;
};

// Requires: as CheckForAdditionsAndModifications. Effect: every library
// record the scan does not hold is marked Deleted, but for one at or below
// a link the scan found (`links`: it was not looked at); excluded files are
// marked OK. Touches no disk. Failure: error 91 when a collection is
// missing. With `everyRecordListed` the caller knows that the listing holds
// every record's path (see CheckForAdditionsAndModifications): nothing is
// looked up then, and only the exclusions are applied.
void CheckForDeletions(const Events& events, const Exclusions& exclusions,
                       const CollectionPtr& library, const CollectionPtr& listing,
                       const ScanLinks* links = nullptr, bool everyRecordListed = false);

}  // namespace kelvo::engine
