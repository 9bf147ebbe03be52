#include "FolderSteps.h"

#include <memory>

#include "kelvo/UserInterface.h"
#include "kelvo/platform/Error.h"
#include "support/PathProcs.h"
#include "support/RootGuard.h"

namespace kelvo::engine {

bool ConfirmFolderChanges(EngineState& state, int16_t mode) {
    if (!state.ui) {
        throw Error(err::kObjectRequired,
                    "Object required (no user interface is set to confirm the folder changes)");
    }
    for (;;) {
        {
            std::unique_ptr<IFolderRenamesConfirmDialog> dialog =
                state.ui->CreateFolderRenamesConfirm();
            // A fresh dialog starts unaccepted; only its OK sets the flag.
            ConfirmAccepted() = false;
            dialog->SetMode(mode);
            dialog->LoadData(state.Path1, state.Path2, state.colDir1RenamedFolders,
                             state.colDir2RenamedFolders);
            dialog->Show();
        }
        if (ConfirmAccepted()) return true;
        if (!state.UserCancel) {
            throw Error(err::kObjectRequired, "Object required (the cancel signal is not set)");
        }
        state.UserCancel->RequestCancel(true);
        if (state.UserCancel->CancelRequested()) return false;
    }
}

std::string RebaseForMessage(const std::string& path, const std::string& thisRoot,
                             const std::string& otherRoot) {
    if (!support::IsInsideRoot(path, thisRoot)) return path;
    return support::RebasePath(path, thisRoot, otherRoot);
}

}  // namespace kelvo::engine
