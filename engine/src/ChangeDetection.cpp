#include "ChangeDetection.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "TimeResolution.h"
#include "kelvo/platform/Error.h"

namespace kelvo::engine {

namespace {

// A date-time as whole seconds on a straight time line. Dates before
// 1899-12-30 count their time of day forwards from a negative day number,
// so -1.25 is 1899-12-29 06:00.
long long DateToSeconds(double date) {
    double linear = date;
    if (date < 0) {
        const double day = std::trunc(date);
        linear = day + (day - date);
    }
    return std::llround(linear * 86400.0);
}

// One step of a walk: a failure for one record skips that step only.
template <typename Step>
void TryStep(Step&& step) {
    try {
        step();
    } catch (const Error&) {
    }
}

}  // namespace

bool CheckForAdditionsAndModifications(const Events& events, const Exclusions& exclusions,
                                       const CollectionPtr& library, const CollectionPtr& listing,
                                       int64_t toleranceSeconds) {
    events.RaiseWorkStatus(-1, 0, "Checking for additions and modifications...");
    LibItemCollection& lib = Require(library, "library collection");
    LibItemCollection& dir = Require(listing, "file listing collection");
    const std::size_t held = static_cast<std::size_t>(lib.Count());
    // The records found under their own path; told apart at the end, since
    // a listing need not be keyed (two of its entries may name one path).
    std::vector<const CSyncLibItem*> found;
    found.reserve(std::min(held, static_cast<std::size_t>(dir.Count())));
    std::string path;  // of the record in hand, without a string of its own each
    // A history was saved in the order of the scans before it.
    LibItemCollection::OrderedFinder inLibrary(lib);
    for (const LibItemPtr& scanned : dir) {
        CSyncLibItem* record = nullptr;
        TryStep([&] {
            path.clear();
            scanned->AppendFile(path);
            const LibItemPtr* known = inLibrary.TryItem(path);
            if (!known) {
                // A file new on this side enters the library as a copy of the
                // scanned record, never as the scanned record itself.
                LibItemPtr copy = scanned->CloneObject();
                lib.Add(copy, path);
                copy->SetStatus(SyncLibItem_Added);
                record = copy.get();
                return;
            }
            CSyncLibItem& existing = **known;
            record = &existing;
            if (existing.FileIs(path)) found.push_back(&existing);
            if (!SameTime(DateToSeconds(existing.ModifiedDate()),
                          DateToSeconds(scanned->ModifiedDate()), toleranceSeconds)) {
                existing.SetModifiedDate(scanned->ModifiedDate());
                existing.SetStatus(SyncLibItem_Modified);
            }
        });
        if (record) {
            TryStep([&] {
                path.clear();
                record->AppendFile(path);
                if (exclusions.Excludes(path)) record->SetStatus(SyncLibItem_OK);
            });
        }
    }
    if (found.size() < held) return false;
    std::sort(found.begin(), found.end());
    return static_cast<std::size_t>(std::unique(found.begin(), found.end()) - found.begin()) ==
           held;
}

void CheckForDeletions(const Events& events, const Exclusions& exclusions,
                       const CollectionPtr& library, const CollectionPtr& listing,
                       const ScanLinks* links, bool everyRecordListed) {
    events.RaiseWorkStatus(-1, 0, "Checking for deletions...");
    LibItemCollection& lib = Require(library, "library collection");
    LibItemCollection& dir = Require(listing, "file listing collection");
    std::string path;  // of the record in hand, without a string of its own each
    LibItemCollection::OrderedFinder inListing(dir);
    for (const LibItemPtr& record : lib) {
        path.clear();
        record->AppendFile(path);
        if (!everyRecordListed) {
            TryStep([&] {
                if (!inListing.Contains(path) && !(links && links->Covers(path)))
                    record->SetStatus(SyncLibItem_Deleted);
            });
        }
        TryStep([&] {
            if (exclusions.Excludes(path)) record->SetStatus(SyncLibItem_OK);
        });
    }
}

}  // namespace kelvo::engine
