#include "ChangeDetection.h"

#include <algorithm>
#include <cmath>

#include "kelvo/platform/Error.h"
#include "support/PathProcs.h"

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

bool IsExcluded(const EngineState& state, const std::string& path) {
    return IsExcludedExtension(state, path) || IsInExcludedFolder(state, path);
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

void CheckForAdditionsAndModifications(EngineState& state, CollectionPtr& library,
                                       CollectionPtr& listing) {
    state.RaiseWorkStatus(-1, 0, "Checking for additions and modifications...");
    LibItemCollection& lib = Require(library, "library collection");
    LibItemCollection& dir = Require(listing, "file listing collection");
    for (const LibItemPtr& scanned : dir) {
        CSyncLibItem* record = nullptr;
        TryStep([&] {
            const LibItemPtr* known = lib.TryItem(scanned->File());
            if (!known) {
                // A file new on this side enters the library as a copy of the
                // scanned record, never as the scanned record itself.
                LibItemPtr copy = scanned->CloneObject();
                lib.Add(copy, copy->File());
                copy->SetStatus(SyncLibItem_Added);
                record = copy.get();
                return;
            }
            CSyncLibItem& existing = **known;
            record = &existing;
            if (DateToSeconds(existing.ModifiedDate()) != DateToSeconds(scanned->ModifiedDate())) {
                existing.SetModifiedDate(scanned->ModifiedDate());
                existing.SetStatus(SyncLibItem_Modified);
            }
        });
        if (record) {
            TryStep([&] {
                if (IsExcluded(state, record->File())) record->SetStatus(SyncLibItem_OK);
            });
        }
    }
}

void CheckForDeletions(EngineState& state, CollectionPtr& library, CollectionPtr& listing) {
    state.RaiseWorkStatus(-1, 0, "Checking for deletions...");
    LibItemCollection& lib = Require(library, "library collection");
    LibItemCollection& dir = Require(listing, "file listing collection");
    for (const LibItemPtr& record : lib) {
        TryStep([&] {
            if (!dir.Contains(record->File())) record->SetStatus(SyncLibItem_Deleted);
        });
        TryStep([&] {
            if (IsExcluded(state, record->File())) record->SetStatus(SyncLibItem_OK);
        });
    }
}

bool IsExcludedExtension(const EngineState& state, const std::string& path) {
    if (state.ExtExclusionCount <= 0) return false;
    const std::string ext = support::GetPathPart(path, support::kPartExtension);
    const std::size_t count = std::min<std::size_t>(
        static_cast<std::size_t>(state.ExtExclusionCount), state.ExtExclusionList.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (support::TextEquals(ext, state.ExtExclusionList[i])) return true;
    }
    return false;
}

bool IsInExcludedFolder(const EngineState& state, const std::string& path) {
    if (state.FolderExclusionCount <= 0) return false;
    const std::string folder =
        support::AddTrailingBackslash(support::GetPathPart(path, support::kPartFolder));
    const std::string root1 = support::RemoveTrailingBackslash(state.Path1);
    const std::string root2 = support::RemoveTrailingBackslash(state.Path2);
    const std::size_t count = std::min<std::size_t>(
        static_cast<std::size_t>(state.FolderExclusionCount), state.FolderExclusionList.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& entry = state.FolderExclusionList[i];
        if (support::TextEquals(folder, support::AddTrailingBackslash(root2 + entry)) ||
            support::TextEquals(folder, support::AddTrailingBackslash(root1 + entry)))
            return true;
    }
    return false;
}

}  // namespace kelvo::engine
