/*
 * Stands in for the engine's confirmations while a plan is made: each dialog takes the engine's
 * collections in LoadData and, in Show, copies their rows into the caller's PlanCapture. It then
 * sets the shared ConfirmAccepted flag itself, which is how the engine learns the answer. An inner
 * interface, if present, is driven first through the same calls, and its answer is then
 * overridden. The dialogs hold the capture by reference, so it must outlive them.
 */
#include "PlanUI.h"

#include <iostream>

#include "ConfirmRows.h"
#include "Reporter.h"

namespace kvhost {

namespace {

class PlanSynchConfirm : public kelvo::ISynchConfirmDialog {
  public:
    PlanSynchConfirm(PlanCapture& capture, std::unique_ptr<kelvo::ISynchConfirmDialog> inner)
        : capture_(capture), inner_(std::move(inner)) {
        // Starts from a refusal, so an acceptance left over from an earlier dialog cannot count
        // for this one.
        kelvo::ConfirmAccepted() = false;
    }
    void LoadData(std::string& sDir1, std::string& sDir2, kelvo::CollectionPtr& colLib1,
                  kelvo::CollectionPtr& colLib2) override {
        dir1_ = sDir1;
        dir2_ = sDir2;
        // The pointers share the engine's records instead of copying them, so Show sees the ticks
        // an inner window has changed.
        col1_ = colLib1;
        col2_ = colLib2;
        if (inner_) inner_->LoadData(sDir1, sDir2, colLib1, colLib2);
    }
    void Show() override {
        // The inner window goes first, so that the rows below carry the user's ticks and the flag
        // it may have set is overwritten at the end.
        if (inner_) inner_->Show();
        ++capture_.confirmations;
        // Showing the dialog again replaces the rows, while the count of confirmations keeps
        // growing.
        capture_.files.clear();
        for (const FileRow& r : SynchRows(dir1_, dir2_, col1_, col2_)) {
            capture_.files.push_back(CapturedFile{r.kind, r.towardDir2, r.path, r.item->File(),
                                                  r.item->ModifiedDate(),
                                                  r.item->StatusOverride()});
        }
        kelvo::ConfirmAccepted() = false;
    }

  private:
    PlanCapture& capture_;
    std::unique_ptr<kelvo::ISynchConfirmDialog> inner_;
    std::string dir1_, dir2_;
    kelvo::CollectionPtr col1_, col2_;
};

class PlanFolderConfirm : public kelvo::IFolderRenamesConfirmDialog {
  public:
    PlanFolderConfirm(PlanCapture& capture,
                      std::unique_ptr<kelvo::IFolderRenamesConfirmDialog> inner)
        : capture_(capture), inner_(std::move(inner)) {
        kelvo::ConfirmAccepted() = false;
    }
    void SetMode(int16_t iMode) override {
        mode_ = iMode;
        if (inner_) inner_->SetMode(iMode);
    }
    int16_t Mode() const override { return mode_; }
    void LoadData(std::string& sDir1, std::string& sDir2, kelvo::CollectionPtr& colLib1,
                  kelvo::CollectionPtr& colLib2) override {
        dir1_ = sDir1;
        dir2_ = sDir2;
        col1_ = colLib1;
        col2_ = colLib2;
        if (inner_) inner_->LoadData(sDir1, sDir2, colLib1, colLib2);
    }
    void Show() override {
        if (inner_) inner_->Show();
        ++capture_.confirmations;
        // Mode 0 means renames and any other value deletions, so SetMode has to come before Show;
        // without it the dialog acts as the rename one.
        std::vector<CapturedFolder>& into = mode_ == 0 ? capture_.renames : capture_.deletions;
        into.clear();
        // The rows must be captured before the unticking below, or every rename would be recorded
        // as unticked whatever the user chose.
        for (const FolderRow& r : FolderRows(mode_, dir1_, dir2_, col1_, col2_)) {
            into.push_back(CapturedFolder{r.towardDir2, r.oldPath, r.newPath, r.item->File(),
                                          r.item->RenamedFolder(), r.item->StatusOverride()});
        }
        if (mode_ == 0) {
            // Untick every rename and accept: the engine then renames
            // nothing and re-points nothing, and goes on as after a
            // confirmation.
            for (const kelvo::CollectionPtr* col : {&col1_, &col2_}) {
                // A side may have no collection, and dereferencing a null pointer would crash.
                if (!*col) continue;
                for (const kelvo::LibItemPtr& e : **col) {
                    // The records are shared with the engine, so this override is what it finds
                    // when it goes on. Records of another status keep their ticks.
                    if (e->Status() == kelvo::SyncLibItem_RenamedFolder) e->SetStatusOverride(true);
                }
            }
            kelvo::ConfirmAccepted() = true;
        } else {
            kelvo::ConfirmAccepted() = false;
        }
    }

  private:
    PlanCapture& capture_;
    std::unique_ptr<kelvo::IFolderRenamesConfirmDialog> inner_;
    int16_t mode_ = 0;
    std::string dir1_, dir2_;
    kelvo::CollectionPtr col1_, col2_;
};

}  // namespace

kelvo::platform::MsgResult PlanUserInterface::MessageBox(const std::string& text,
                                                         const std::string& caption,
                                                         kelvo::platform::MsgIcon icon,
                                                         kelvo::platform::MsgButtons buttons) {
    using kelvo::platform::MsgButtons;
    using kelvo::platform::MsgResult;
    // The inner answer, or Ok without an inner interface, stands only for boxes that are neither
    // OkCancel nor YesNo.
    MsgResult answer = inner_ ? inner_->MessageBox(text, caption, icon, buttons) : MsgResult::Ok;
    // With no window to show it, the message goes to standard error, after its caption if it has
    // one.
    if (!inner_) {
        std::cerr << "kelvosync: " << (caption.empty() ? "" : caption + ": ") << NativeText(text)
                  << "\n";
    }
    // A question in a plan is answered by stopping: retrying or going on
    // is for a run.
    if (buttons == MsgButtons::OkCancel) answer = MsgResult::Cancel;
    if (buttons == MsgButtons::YesNo) answer = MsgResult::No;
    return answer;
}

std::unique_ptr<kelvo::ISynchConfirmDialog> PlanUserInterface::CreateSynchConfirm() {
    // Without an inner interface, or if it returns no dialog, the wrapper gets null and only
    // records.
    return std::make_unique<PlanSynchConfirm>(capture_,
                                              inner_ ? inner_->CreateSynchConfirm() : nullptr);
}

std::unique_ptr<kelvo::IFolderRenamesConfirmDialog>
PlanUserInterface::CreateFolderRenamesConfirm() {
    return std::make_unique<PlanFolderConfirm>(
        capture_, inner_ ? inner_->CreateFolderRenamesConfirm() : nullptr);
}

}  // namespace kvhost
