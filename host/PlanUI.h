#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kelvo/UserInterface.h"

// The user interface of `kelvosync plan`: every confirmation records its rows
// and lets nothing be carried out. The file and folder-deletion
// confirmations decline. The folder-rename confirmation accepts with every
// rename unticked, which renames nothing but lets the engine go on to the
// folder-deletion preview, as a run would. With an inner interface (the
// windows of --gui) each confirmation is shown there first; whatever the
// user answers there, the plan still carries nothing out.
namespace kvhost {

struct CapturedFile {
    int kind = 0;  // 1 add, 2 replace, 3 delete
    bool towardDir2 = true;
    std::string path;        // engine path on the side the change occurs to
    std::string sourcePath;  // the record's own path (its side)
    double date = 0;         // the record's ModifiedDate
    bool unticked = false;
};

struct CapturedFolder {
    bool towardDir2 = true;
    std::string oldPath;  // engine paths on the side the change occurs to
    std::string newPath;
    std::string sourceOld;  // the entry's own paths (the side it vanished from)
    std::string sourceNew;
    bool unticked = false;
};

struct PlanCapture {
    std::vector<CapturedFile> files;
    std::vector<CapturedFolder> renames;
    std::vector<CapturedFolder> deletions;
    int confirmations = 0;
};

class PlanUserInterface : public kelvo::UserInterface {
  public:
    PlanUserInterface(PlanCapture& capture, std::shared_ptr<kelvo::UserInterface> inner)
        : capture_(capture), inner_(std::move(inner)) {}

    kelvo::platform::MsgResult MessageBox(const std::string& text, const std::string& caption,
                                          kelvo::platform::MsgIcon icon,
                                          kelvo::platform::MsgButtons buttons) override;
    void DoEvents() override {
        if (inner_) inner_->DoEvents();
    }
    void SetBusyPointer(bool busy) override {
        if (inner_) inner_->SetBusyPointer(busy);
    }
    std::unique_ptr<kelvo::ISynchConfirmDialog> CreateSynchConfirm() override;
    std::unique_ptr<kelvo::IFolderRenamesConfirmDialog> CreateFolderRenamesConfirm() override;

  private:
    PlanCapture& capture_;
    std::shared_ptr<kelvo::UserInterface> inner_;
};

}  // namespace kvhost
