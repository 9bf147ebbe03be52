#include "DeletedFolders.h"

#include <string>
#include <vector>

#include "FolderSteps.h"
#include "support/PathProcs.h"
#include "support/RootGuard.h"

namespace kelvo::engine {

void ApplyDeletedFolders(EngineState& state, const CollectionPtr& entries,
                         const std::string& thisRoot, const std::string& otherRoot, bool preview) {
    const LibItemCollection& list = Require(entries, "the renamed-folder collection");
    const std::vector<LibItemPtr> items(list.begin(), list.end());
    const int32_t n = list.Count();
    int32_t i = 0;
    for (const LibItemPtr& entry : items) {
        CSyncLibItem& e = *entry;
        ++i;
        state.RaiseWorkStatus(i, n, "Checking " + RebaseForMessage(e.File(), thisRoot, otherRoot));
        if (e.Status() != SyncLibItem_DeletedFolder || e.StatusOverride()) continue;

        // Only a folder strictly inside the other root is ever looked at or
        // removed, whatever the entry says; anything else counts as absent.
        if (!support::IsInsideRoot(e.File(), thisRoot)) {
            e.SetStatus(SyncLibItem_OK);
            continue;
        }
        const std::string target = support::RebasePath(e.File(), thisRoot, otherRoot);
        if (!support::IsInsideRoot(target, otherRoot) ||
            !support::FolderExists(*state.fs, target)) {
            e.SetStatus(SyncLibItem_OK);
            continue;
        }
        if (preview) {
            e.SetStatusTested(SyncLibItem_DeletedFolder);
            state.DeletedFoldersPending = true;
            continue;
        }
        state.RaiseWorkStatus(i, n, "Deleting " + target);
        // A folder still holding a file, or protected, stays where it is.
        support::RemoveEmptyFolderTree(*state.fs, target, false);
        e.SetStatusComplete(SyncLibItem_DeletedFolder);
        e.SetStatus(SyncLibItem_OK);
    }
}

bool FixForDeletedFoldersPrelim(EngineState& state) {
    if (state.FolderFixDone && state.ShowUI) {
        state.DeletedFoldersPending = false;
        if (state.AllowDeleteFromDir2)
            ApplyDeletedFolders(state, state.colDir1RenamedFolders, state.Path1, state.Path2, true);
        if (state.AllowDeleteFromDir1)
            ApplyDeletedFolders(state, state.colDir2RenamedFolders, state.Path2, state.Path1, true);
        if (state.DeletedFoldersPending) {
            state.RaiseWorkStatus(-1, 0, "Confirming deleted folders...");
            if (!ConfirmFolderChanges(state, 1)) return false;
        }
    }
    return true;
}

bool FixForDeletedFoldersCarryOut(EngineState& state) {
    if (state.FolderFixDone) {
        if (state.AllowDeleteFromDir2)
            ApplyDeletedFolders(state, state.colDir1RenamedFolders, state.Path1, state.Path2,
                                false);
        if (state.AllowDeleteFromDir1)
            ApplyDeletedFolders(state, state.colDir2RenamedFolders, state.Path2, state.Path1,
                                false);
    }
    return true;
}

}  // namespace kelvo::engine
