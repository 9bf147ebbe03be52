#pragma once

#include "Bindings.h"
#include "Settings.h"
#include "Side.h"

// Confirming and carrying out the removal of folders deleted on one side.
namespace kelvo::engine {

// With ShowUI, once the folder fix-ups have run (`folderFixDone`): marks the
// deleted folders to remove and, when any is pending, asks the user.
// False when the user declined with a confirmed cancellation.
bool FixForDeletedFoldersPrelim(const Bindings& host, const Settings& settings, Side& dir1,
                                Side& dir2, bool folderFixDone);
// Once the folder fix-ups have run: removes on each side permitted to lose
// folders the folders deleted on the other side. Always true.
bool FixForDeletedFoldersCarryOut(const Bindings& host, Side& dir1, Side& dir2, bool folderFixDone);

}  // namespace kelvo::engine
