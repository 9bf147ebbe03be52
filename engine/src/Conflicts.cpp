/*
 * Finds files that changed on both sides and decides which side wins. MarkConflicts walks library
 * 1, rebases each changed record's path to find its partner in library 2, and hands both records,
 * with what the scans hold, to ClassifyConflict. The resulting mark is shared by the two records
 * and the returned list. A winner of 0 means the conflict is left alone, either by mode, by
 * missing permission, or because the times cannot decide it.
 */
#include "Conflicts.h"

#include <cmath>

#include "TimeResolution.h"
#include "kelvo/platform/Error.h"
#include "support/ConflictCopy.h"
#include "support/PathProcs.h"
#include "support/RootGuard.h"

namespace kelvo::engine {

namespace {

bool Changed(const CSyncLibItem& record) {
    const CSyncLibItem_StatusCodeEnum s = record.Status();
    return s == SyncLibItem_Added || s == SyncLibItem_Modified || s == SyncLibItem_Deleted;
}

// Dates count in days, so 0.5 becomes 43200 seconds. Rounding to the nearest second, rather than
// cutting off, keeps a tiny floating-point error from shifting the result by one.
int64_t WholeSeconds(double date) {
    return std::llround(date * 86400.0);
}

// The scan holds the low 32 bits of a size; read them as the unsigned
// number they are.
int64_t SizeOf(const CSyncLibItem& record) {
    // A stored size of -1 thus reads as 4294967295; widening it directly would keep it negative.
    return static_cast<int64_t>(static_cast<uint32_t>(record.FileSize()));
}

// The scan's date and size are preferred over the library record's. For a deleted file both keep
// their defaults, so callers must check `present` first.
ConflictVersion VersionOf(const CSyncLibItem& record, const CSyncLibItem* scanned) {
    ConflictVersion v;
    v.file = record.File();
    v.present = record.Status() != SyncLibItem_Deleted;
    if (v.present) {
        v.date = scanned ? scanned->ModifiedDate() : record.ModifiedDate();
        v.size = SizeOf(scanned ? *scanned : record);
    }
    return v;
}

}  // namespace

std::optional<ConflictMark> ClassifyConflict(const CSyncLibItem& record1,
                                             const CSyncLibItem* scanned1,
                                             const CSyncLibItem& record2,
                                             const CSyncLibItem* scanned2, ConflictMode mode,
                                             const ConflictPermissions& allowed,
                                             int64_t toleranceSeconds) {
    if (!Changed(record1) || !Changed(record2)) return std::nullopt;
    ConflictMark mark;
    mark.mode = mode;
    mark.dir1 = VersionOf(record1, scanned1);
    mark.dir2 = VersionOf(record2, scanned2);
    if (!mark.dir1.present && !mark.dir2.present) return std::nullopt;

    // Whether the run may do what the winner calls for; stays true when there is no winner to
    // carry over.
    bool carried = true;
    if (mark.dir1.present && mark.dir2.present) {
        mark.kind = ConflictMark::BothChanged;
        const int64_t s1 = WholeSeconds(mark.dir1.date);
        const int64_t s2 = WholeSeconds(mark.dir2.date);
        if (SameTime(s1, s2, toleranceSeconds)) {
            // Same time and size on both sides is taken for the same file.
            if (mark.dir1.size == mark.dir2.size) return std::nullopt;
            mark.sameSecond = true;
            mark.winner = 0;
        } else {
            // The later time wins: with s1 = 100, s2 = 160 and no tolerance, side 2 wins and the
            // run needs copyInto1.
            mark.winner = s1 > s2 ? 1 : 2;
        }
        // The winner is copied over the loser's side.
        if (mark.winner != 0) carried = mark.winner == 1 ? allowed.copyInto2 : allowed.copyInto1;
    } else {
        mark.kind = ConflictMark::ChangedAndDeleted;
        // A deletion beats a change: the changed copy is what goes.
        mark.winner = mark.dir1.present ? 2 : 1;
        // Winner 1 means the file is gone from side 1, so the changed copy on side 2 would be
        // deleted.
        carried = mark.winner == 1 ? allowed.deleteFrom2 : allowed.deleteFrom1;
    }
    // Must come before the copy name is made, so that a conflict left alone gets no `keepAs`.
    if (mode == ConflictMode::Skip || !carried) mark.winner = 0;
    if (mode == ConflictMode::KeepBoth && mark.winner != 0) {
        const ConflictVersion& loser = mark.Loser();
        mark.keepAs = support::ConflictCopyPath(loser.file, loser.date);
    }
    return mark;
}

std::vector<std::shared_ptr<const ConflictMark>> MarkConflicts(
    LibItemCollection& lib1, const LibItemCollection& scan1, const std::string& root1,
    LibItemCollection& lib2, const LibItemCollection& scan2, const std::string& root2,
    ConflictMode mode, const ConflictPermissions& allowed, int64_t toleranceSeconds) {
    // Clearing comes first because the loop below skips many records, which would otherwise keep a
    // mark from an earlier call.
    for (LibItemCollection* lib : {&lib1, &lib2}) {
        for (const LibItemPtr& record : *lib) {
            if (record->Conflict()) record->SetConflict(nullptr);
        }
    }
    std::vector<std::shared_ptr<const ConflictMark>> marks;
    for (const LibItemPtr& record1 : lib1) {
        if (!Changed(*record1)) continue;
        std::string key;
        try {
            key = support::RebasePath(record1->File(), root1, root2);
        } catch (const Error&) {
            continue;  // a record that is not below its root has no counterpart
        }
        const LibItemPtr* record2 = lib2.TryItem(key);
        if (!record2) continue;
        // A record that leads out of its root is refused by the passes, as
        // any change to it is; it settles no conflict.
        if (!support::IsInsideRoot(record1->File(), root1) ||
            !support::IsInsideRoot((*record2)->File(), root2))
            continue;
        // Each scan is searched by its own side's path; a file the scan lacks gives null, and the
        // record's own values are used.
        const LibItemPtr* scanned1 = scan1.TryItem(record1->File());
        const LibItemPtr* scanned2 = scan2.TryItem((*record2)->File());
        std::optional<ConflictMark> mark =
            ClassifyConflict(*record1, scanned1 ? scanned1->get() : nullptr, **record2,
                             scanned2 ? scanned2->get() : nullptr, mode, allowed, toleranceSeconds);
        if (!mark) continue;
        auto shared = std::make_shared<const ConflictMark>(std::move(*mark));
        record1->SetConflict(shared);
        (*record2)->SetConflict(shared);
        // The move has to follow both SetConflict calls, since it leaves `shared` empty.
        marks.push_back(std::move(shared));
    }
    return marks;
}

void ForgetConflict(const ConflictMark& mark, LibItemCollection& lib1, LibItemCollection& lib2) {
    if (lib1.Contains(mark.dir1.file)) lib1.Remove(mark.dir1.file);
    if (lib2.Contains(mark.dir2.file)) lib2.Remove(mark.dir2.file);
}

}  // namespace kelvo::engine
