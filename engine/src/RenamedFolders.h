#pragma once

#include "Bindings.h"
#include "ConfirmedPlan.h"
#include "Settings.h"
#include "Side.h"

// Carrying folder renames across to the other side.
namespace kelvo::engine {

// Requires: both sides loaded (LoadLibs) and scanned (LoadPhysicalDirs).
// Effect: gives each side a new renamed-folder collection (its vanished
// folders, renamed or deleted, see FolderDetection.h), asks the user about
// the renames with ShowUI, and carries each rename across: the folder on
// the other side is renamed likewise and the library records below it move
// with it. With a confirmed `plan` nobody is asked and only the renames it
// names are carried out. Returns false when the user declined with a
// confirmed cancellation (nothing renamed then).
// Failure: a rename the file system refuses ends the call; the renames done
// before it stay done, with their records under the new paths, and the
// records of the refused one stay where they were.
bool FixForRenamedFolders(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
                          const ConfirmedPlan* plan = nullptr);
// Requires: as FixForRenamedFolders. Effect: gives each side a new
// renamed-folder collection in which every vanished folder is taken for
// deleted; renames nothing and asks nothing. Failure: error 91 when a
// library folder index is missing.
void FixForRenamedFolders_ForceMarkDelete(const Bindings& host, const Settings& settings,
                                          Side& dir1, Side& dir2);

}  // namespace kelvo::engine
