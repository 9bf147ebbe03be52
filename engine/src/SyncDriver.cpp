#include "SyncDriver.h"

#include <memory>

#include "ChangeDetection.h"
#include "ChangeExecution.h"
#include "LibraryStore.h"
#include "kelvo/UserInterface.h"
#include "kelvo/platform/Error.h"

namespace kelvo::engine {

namespace {

bool TowardDir2Enabled(const EngineState& s) {
    return s.AllowCopyToDir2 || s.AllowDeleteFromDir2;
}
bool TowardDir1Enabled(const EngineState& s) {
    return s.AllowCopyToDir1 || s.AllowDeleteFromDir1;
}

void PassTowardDir2(EngineState& s, bool bPreview) {
    ApplyFileChanges(s, s.colLib1, s.Path1, s.colLib2, s.colDir2Files, s.Path2, s.AllowCopyToDir2,
                     s.AllowDeleteFromDir2, bPreview);
}

void PassTowardDir1(EngineState& s, bool bPreview) {
    ApplyFileChanges(s, s.colLib2, s.Path2, s.colLib1, s.colDir1Files, s.Path1, s.AllowCopyToDir1,
                     s.AllowDeleteFromDir1, bPreview);
}

// The preview passes and the confirmation dialog. True: carry the plan out;
// false: stop, with `result` as the driver's result.
bool Confirm(EngineState& s, bool& result) {
    s.ChangesPending = false;
    if (TowardDir2Enabled(s)) PassTowardDir2(s, true);
    if (TowardDir1Enabled(s)) PassTowardDir1(s, true);
    if (!s.ChangesPending) {
        result = true;
        return false;
    }

    s.RaiseWorkStatus(-1, 0, "Confirming synchronization changes..");
    for (;;) {
        if (!s.ui) throw Error(err::kObjectRequired, "Object required (no user interface is set)");
        // A dialog clears the flag when it loads; clearing it here as well
        // means a dialog that never loads can never count as accepted.
        ConfirmAccepted() = false;
        {
            std::unique_ptr<ISynchConfirmDialog> dialog = s.ui->CreateSynchConfirm();
            if (!dialog) {
                throw Error(err::kCannotCreateObject,
                            "ActiveX component can't create object (synchronization confirmation)");
            }
            dialog->LoadData(s.Path1, s.Path2, s.colLib1, s.colLib2);
            dialog->Show();
        }
        if (ConfirmAccepted()) return true;

        if (!s.UserCancel) throw Error(err::kObjectRequired, "Object required (UserCancel)");
        s.UserCancel->RequestCancel(true);
        if (s.UserCancel->CancelRequested()) {
            result = false;
            return false;
        }
    }
}

void CarryOut(EngineState& s) {
    s.AverageKBPS1 = 0;
    s.AverageKBPS2 = 0;
    if (TowardDir2Enabled(s)) {
        PassTowardDir2(s, false);
        s.AverageKBPS2 = s.LastAverageKBPS;
    }
    if (TowardDir1Enabled(s)) {
        PassTowardDir1(s, false);
        s.AverageKBPS1 = s.LastAverageKBPS;
    }
}

// Every scanned file of one side that is not excluded, as the same record
// object, marked Added.
void AddScanToLibrary(EngineState& s, const CollectionPtr& scan, LibItemCollection& library) {
    for (const LibItemPtr& record : *scan) {
        if (IsExcludedExtension(s, record->File()) || IsInExcludedFolder(s, record->File())) {
            continue;
        }
        library.Add(record, record->File());
        record->SetStatus(SyncLibItem_Added);
    }
}

}  // namespace

bool Synchronize(EngineState& s) {
    CheckForAdditionsAndModifications(s, s.colLib1, s.colDir1Files);
    CheckForDeletions(s, s.colLib1, s.colDir1Files);
    CheckForAdditionsAndModifications(s, s.colLib2, s.colDir2Files);
    CheckForDeletions(s, s.colLib2, s.colDir2Files);

    if (s.ShowUI) {
        bool result = true;
        if (!Confirm(s, result)) return result;
    }
    CarryOut(s);
    return true;
}

bool SuperSynchronize(EngineState& s) {
    s.RaiseWorkStatus(-1, 0, "Preparing to synchronize..");
    // Both scans must exist before the history is thrown away: a call out
    // of order must not cost the user both library files for nothing.
    Require(s.colDir1Files, "colDir1Files");
    Require(s.colDir2Files, "colDir2Files");
    ResetLibs(s);

    s.colLib1 = std::make_shared<LibItemCollection>();
    s.colLib2 = std::make_shared<LibItemCollection>();
    AddScanToLibrary(s, s.colDir1Files, *s.colLib1);
    AddScanToLibrary(s, s.colDir2Files, *s.colLib2);

    if (s.ShowUI) {
        bool result = true;
        if (!Confirm(s, result)) return result;
    }
    CarryOut(s);
    return true;
}

}  // namespace kelvo::engine
