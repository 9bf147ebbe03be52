/*
 * Shows the user the folder changes of both sides for confirmation, and restates a path under the
 * other side's root for messages.
 */
#include "FolderSteps.h"

#include <memory>

#include "ConfirmLoop.h"
#include "kelvo/UserInterface.h"
#include "kelvo/platform/Error.h"
#include "support/PathProcs.h"
#include "support/RootGuard.h"

namespace kelvo::engine {

bool ConfirmFolderChanges(const Bindings& host, Side& dir1, Side& dir2, int16_t mode) {
    if (!host.ui) {
        throw Error(err::kObjectRequired,
                    "Object required (no user interface is set to confirm the folder changes)");
    }
    // Each call of this lambda makes, fills and shows a new dialog, freed on return, so a repeated
    // round loads the sides' current lists.
    return ConfirmUntilSettled(host, [&] {
        std::unique_ptr<IFolderRenamesConfirmDialog> dialog = host.ui->CreateFolderRenamesConfirm();
        if (!dialog) {
            throw Error(err::kCannotCreateObject,
                        "ActiveX component can't create object (folder confirmation)");
        }
        dialog->SetMode(mode);
        dialog->LoadData(dir1.root, dir2.root, dir1.renamedFolders, dir2.renamedFolders);
        dialog->Show();
    });
}

std::string RebaseForMessage(const std::string& path, const std::string& thisRoot,
                             const std::string& otherRoot) {
    // A path outside `thisRoot` has no counterpart under the other root and is returned as it
    // came.
    if (!support::IsInsideRoot(path, thisRoot)) return path;
    return support::RebasePath(path, thisRoot, otherRoot);
}

}  // namespace kelvo::engine
