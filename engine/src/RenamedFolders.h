#pragma once

#include "Bindings.h"
#include "ConfirmedPlan.h"
#include "Settings.h"
#include "Side.h"

// Carrying folder renames across to the other side.
namespace kelvo::engine {

// Finds each side's vanished folders (renamed or deleted), asks the user
// about the renames with ShowUI, and carries the renames across. False when
// the user declined with a confirmed cancellation (nothing renamed then).
// With a confirmed `plan` nobody is asked and only the renames it names
// are carried out.
bool FixForRenamedFolders(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
                          const ConfirmedPlan* plan = nullptr);
// Finds each side's vanished folders and takes every one for deleted.
void FixForRenamedFolders_ForceMarkDelete(const Bindings& host, const Settings& settings,
                                          Side& dir1, Side& dir2);

}  // namespace kelvo::engine
