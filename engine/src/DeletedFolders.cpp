/*
 * Removes from one side the folders that were deleted on the other. The preliminary step runs
 * ApplyDeletedFolders as a preview, which only marks entries, and asks for confirmation if
 * something is pending. The carry-out step runs it again to do the removals, after a plan, if
 * given, has overridden the entries it does not name. Both steps work on the Status and
 * StatusOverride of the entries in each side's renamed-folder collection.
 */
#include "DeletedFolders.h"

#include <string>
#include <vector>

#include "FolderSteps.h"
#include "support/PathProcs.h"
#include "support/RootGuard.h"

namespace kelvo::engine {

// Entries come from the side that lost the folder, targets lie on the other side. The result is
// true only in a preview that found a folder to remove.
bool ApplyDeletedFolders(const Bindings& host, const Side& thisSide, const Side& otherSide,
                         bool preview) {
    const std::string& thisRoot = thisSide.root;
    const std::string& otherRoot = otherSide.root;
    const LibItemCollection& list =
        Require(thisSide.renamedFolders, "the renamed-folder collection");
    bool pending = false;
    // Works on a copy of the list, so the loop does not depend on the collection staying unchanged
    // while events are raised.
    const std::vector<LibItemPtr> items(list.begin(), list.end());
    const int32_t n = list.Count();
    int32_t i = 0;
    for (const LibItemPtr& entry : items) {
        CSyncLibItem& e = *entry;
        ++i;
        host.events.RaiseWorkStatus(i, n,
                                    "Checking " + RebaseForMessage(e.File(), thisRoot, otherRoot));
        if (e.Status() != SyncLibItem_DeletedFolder || e.StatusOverride()) continue;

        // Only a folder strictly inside the other root is ever looked at or
        // removed, whatever the entry says; anything else counts as absent.
        if (!support::IsInsideRoot(e.File(), thisRoot)) {
            e.SetStatus(SyncLibItem_OK);
            continue;
        }
        const std::string target = support::RebasePath(e.File(), thisRoot, otherRoot);
        if (!support::IsInsideRoot(target, otherRoot) || !support::FolderExists(host.fs, target)) {
            e.SetStatus(SyncLibItem_OK);
            continue;
        }
        if (preview) {
            e.SetStatusTested(SyncLibItem_DeletedFolder);
            pending = true;
            continue;
        }
        host.events.RaiseWorkStatus(i, n, "Deleting " + target);
        // A folder still holding a file, or protected, stays where it is.
        support::RemoveEmptyFolderTree(host.fs, target, false);
        // The entry is settled even if the folder stayed, so a later call does not pick it up
        // again.
        e.SetStatusComplete(SyncLibItem_DeletedFolder);
        e.SetStatus(SyncLibItem_OK);
    }
    return pending;
}

namespace {

// Leaves out every folder removal the plan does not name.
void KeepPlannedRemovals(const ConfirmedPlan& plan, const Side& from, const Side& to) {
    // Compares the text of the word; comparing plain char pointers would compare addresses.
    const bool towardDir2 = std::string_view(to.word) == "dir2";
    for (const LibItemPtr& entry : Require(from.renamedFolders, "the renamed-folder collection")) {
        if (entry->Status() != SyncLibItem_DeletedFolder) continue;
        std::string target;
        try {
            target = support::RebasePath(entry->File(), from.root, to.root);
        } catch (...) {
            // A path that cannot be rebased has no target, so the entry is overridden and left
            // out.
            target.clear();
        }
        // Written in both cases, so a planned removal also loses an override set earlier.
        entry->SetStatusOverride(target.empty() || !plan.FindRemoval(towardDir2, target));
    }
}

}  // namespace

bool FixForDeletedFoldersPrelim(const Bindings& host, const Settings& settings, Side& dir1,
                                Side& dir2, bool folderFixDone, const ConfirmedPlan* plan) {
    if (folderFixDone && settings.showUI && !plan) {
        bool pending = false;
        // Folders gone from dir1 are removed from dir2, hence dir2's permission. `|=` does not
        // short-circuit, so the second preview runs even when the first found something.
        if (dir2.deleteFrom) pending |= ApplyDeletedFolders(host, dir1, dir2, true);
        if (dir1.deleteFrom) pending |= ApplyDeletedFolders(host, dir2, dir1, true);
        if (pending) {
            host.events.RaiseWorkStatus(-1, 0, "Confirming deleted folders...");
            // Declining here is the one way this function returns false.
            if (!ConfirmFolderChanges(host, dir1, dir2, 1)) return false;
        }
    }
    return true;
}

bool FixForDeletedFoldersCarryOut(const Bindings& host, Side& dir1, Side& dir2, bool folderFixDone,
                                  const ConfirmedPlan* plan) {
    if (folderFixDone) {
        if (plan) {
            // Must precede the removals below, which skip overridden entries.
            if (dir2.deleteFrom) KeepPlannedRemovals(*plan, dir1, dir2);
            if (dir1.deleteFrom) KeepPlannedRemovals(*plan, dir2, dir1);
        }
        if (dir2.deleteFrom) ApplyDeletedFolders(host, dir1, dir2, false);
        if (dir1.deleteFrom) ApplyDeletedFolders(host, dir2, dir1, false);
    }
    return true;
}

}  // namespace kelvo::engine
