#pragma once

#include "Bindings.h"
#include "Settings.h"
#include "Side.h"

// Carrying folder renames across to the other side.
namespace kelvo::engine {

// Finds each side's vanished folders (renamed or deleted), asks the user
// about the renames with ShowUI, and carries the renames across. False when
// the user declined with a confirmed cancellation (nothing renamed then).
bool FixForRenamedFolders(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2);
// Finds each side's vanished folders and takes every one for deleted.
void FixForRenamedFolders_ForceMarkDelete(const Bindings& host, const Settings& settings,
                                          Side& dir1, Side& dir2);

}  // namespace kelvo::engine
