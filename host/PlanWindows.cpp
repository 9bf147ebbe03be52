#include "PlanWindows.h"

#include <memory>
#include <utility>
#include <vector>

#include "Interrupt.h"
#include "kelvo/CSyncLibItem.h"

namespace kvhost {

namespace {

using Kind = kelvo::PlanEntry::Kind;

// The records a window reads, made from plan entries: each stands for the
// record on the side the change comes from (the view of dir2 shows the
// records of dir1), as the engine hands its own records to the windows.
struct WindowData {
    kelvo::CollectionPtr side1 = std::make_shared<kelvo::LibItemCollection>();
    kelvo::CollectionPtr side2 = std::make_shared<kelvo::LibItemCollection>();
    std::vector<std::pair<kelvo::LibItemPtr, kelvo::PlanEntry*>> shown;

    bool Empty() const { return shown.empty(); }

    void Add(kelvo::PlanEntry& e, kelvo::CSyncLibItem_StatusCodeEnum status) {
        auto item = kelvo::MakeLibItem();
        item->SetFile(e.source);
        item->SetStatus(status);
        item->SetStatusTested(status);
        item->SetStatusComplete(status);
        item->SetModifiedDate(e.sourceState.date);
        if (e.kind == Kind::RenameFolder) item->SetRenamedFolder(e.sourceTo);
        // A change that settles a conflict is marked as in a run's window.
        if (e.conflictMark) item->SetConflict(e.conflictMark);
        item->SetStatusOverride(!e.ticked);
        (e.towardDir2 ? side1 : side2)->Add(item);
        shown.emplace_back(std::move(item), &e);
    }

    // What the user left ticked goes back into the plan.
    void TakeTicks() const {
        for (const auto& [item, entry] : shown) entry->ticked = !item->StatusOverride();
    }
};

bool ShowFolders(kelvo::UserInterface& ui, std::string& dir1, std::string& dir2, int16_t mode,
                 WindowData& data) {
    if (data.Empty()) return true;
    std::unique_ptr<kelvo::IFolderRenamesConfirmDialog> dialog = ui.CreateFolderRenamesConfirm();
    if (!dialog) return false;
    kelvo::ConfirmAccepted() = false;
    dialog->SetMode(mode);
    dialog->LoadData(dir1, dir2, data.side1, data.side2);
    dialog->Show();
    data.TakeTicks();
    return kelvo::ConfirmAccepted() && !Interrupted();
}

bool ShowFiles(kelvo::UserInterface& ui, std::string& dir1, std::string& dir2, WindowData& data) {
    if (data.Empty()) return true;
    std::unique_ptr<kelvo::ISynchConfirmDialog> dialog = ui.CreateSynchConfirm();
    if (!dialog) return false;
    kelvo::ConfirmAccepted() = false;
    dialog->LoadData(dir1, dir2, data.side1, data.side2);
    dialog->Show();
    data.TakeTicks();
    return kelvo::ConfirmAccepted() && !Interrupted();
}

}  // namespace

bool ShowPlanInWindows(kelvo::UserInterface& ui, std::string dir1, std::string dir2,
                       kelvo::Plan& plan) {
    WindowData renames, removals, files;
    for (kelvo::PlanEntry& e : plan.entries) {
        switch (e.kind) {
            case Kind::RenameFolder:
                renames.Add(e, kelvo::SyncLibItem_RenamedFolder);
                break;
            case Kind::RemoveFolder:
                removals.Add(e, kelvo::SyncLibItem_DeletedFolder);
                break;
            case Kind::Add:
                files.Add(e, kelvo::SyncLibItem_Added);
                break;
            case Kind::Replace:
                files.Add(e, kelvo::SyncLibItem_Modified);
                break;
            case Kind::Delete:
                files.Add(e, kelvo::SyncLibItem_Deleted);
                break;
            case Kind::Skip:
                break;
        }
    }
    return ShowFolders(ui, dir1, dir2, 0, renames) && ShowFolders(ui, dir1, dir2, 1, removals) &&
           ShowFiles(ui, dir1, dir2, files);
}

}  // namespace kvhost
