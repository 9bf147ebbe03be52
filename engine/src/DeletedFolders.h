#pragma once

#include "Bindings.h"
#include "ConfirmedPlan.h"
#include "Settings.h"
#include "Side.h"

// Confirming and carrying out the removal of folders deleted on one side.
namespace kelvo::engine {

// Requires: the renamed-folder collections of FixForRenamedFolders when
// `folderFixDone`. Effect: only with ShowUI, `folderFixDone` and no `plan`:
// marks (StatusTested) the deleted folders that the other side, where it
// permits deletions, still holds and, when any is pending, asks the user;
// touches no disk. Returns false when the user declined with a confirmed
// cancellation, true otherwise. Failure: error 91 when a renamed-folder
// collection is missing.
bool FixForDeletedFoldersPrelim(const Bindings& host, const Settings& settings, Side& dir1,
                                Side& dir2, bool folderFixDone,
                                const ConfirmedPlan* plan = nullptr);
// Requires: as FixForDeletedFoldersPrelim.
// Effect: when `folderFixDone`, removes on each side permitted to lose
// folders the folders deleted on the other side, each strictly inside its
// root and only as far as it holds no file: its empty sub-folders go up to
// the first file found, and a folder still holding a file stays. Entries
// the user unticked are left alone. With a confirmed `plan` only the
// folders it names are removed. Returns true. Failure: error 91 when a
// renamed-folder collection is missing; a folder the file system refuses
// to remove ends the call (the folders removed before stay removed).
bool FixForDeletedFoldersCarryOut(const Bindings& host, Side& dir1, Side& dir2, bool folderFixDone,
                                  const ConfirmedPlan* plan = nullptr);

}  // namespace kelvo::engine
