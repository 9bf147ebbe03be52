#pragma once

#include "Bindings.h"
#include "ConfirmedPlan.h"
#include "Settings.h"
#include "Side.h"

// Confirming and carrying out the removal of folders deleted on one side.
namespace kelvo::engine {

// With ShowUI, once the folder fix-ups have run (`folderFixDone`): marks the
// deleted folders to remove and, when any is pending, asks the user.
// False when the user declined with a confirmed cancellation.
// With a confirmed `plan` nobody is asked.
bool FixForDeletedFoldersPrelim(const Bindings& host, const Settings& settings, Side& dir1,
                                Side& dir2, bool folderFixDone,
                                const ConfirmedPlan* plan = nullptr);
// Once the folder fix-ups have run: removes on each side permitted to lose
// folders the folders deleted on the other side. Always true.
// With a confirmed `plan` only the folders it names are removed.
bool FixForDeletedFoldersCarryOut(const Bindings& host, Side& dir1, Side& dir2, bool folderFixDone,
                                  const ConfirmedPlan* plan = nullptr);

}  // namespace kelvo::engine
