#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kelvo/CSyncLibItem.h"
#include "kelvo/Export.h"
#include "kelvo/platform/HostUI.h"

namespace kelvo {

// The confirmation flag shared by the engine and every confirmation dialog
// of this library instance: a dialog sets it False when it loads and True
// when its OK button is pressed; the engine reads it after the modal call.
KELVO_API bool& ConfirmAccepted();

// The synchronization confirmation. A fresh instance per confirmation:
// LoadData, then Show (modal; returns after the dialog unloaded itself).
// The dialog reads each record's StatusTested and writes the user's
// refusals into StatusOverride; it never adds or removes records.
class ISynchConfirmDialog {
  public:
    virtual ~ISynchConfirmDialog() = default;
    virtual void LoadData(std::string& sDir1, std::string& sDir2, CollectionPtr& colLib1,
                          CollectionPtr& colLib2) = 0;
    virtual void Show() = 0;
};

// The folder rename (Mode 0) and folder delete (Mode 1) confirmation, over
// the renamed-folder collections; it may also correct a RenamedFolder.
class IFolderRenamesConfirmDialog {
  public:
    virtual ~IFolderRenamesConfirmDialog() = default;
    virtual void SetMode(int16_t iMode) = 0;
    virtual int16_t Mode() const = 0;
    virtual void LoadData(std::string& sDir1, std::string& sDir2, CollectionPtr& colLib1,
                          CollectionPtr& colLib2) = 0;
    virtual void Show() = 0;
};

// The host user-interface seam of the engine: the platform's message box,
// event processing and busy pointer, plus creation of the confirmation
// dialogs. The default (HeadlessUserInterface) has no display: asking it to
// confirm raises a clear error.
class KELVO_API UserInterface : public platform::HostUI {
  public:
    virtual std::unique_ptr<ISynchConfirmDialog> CreateSynchConfirm() = 0;
    virtual std::unique_ptr<IFolderRenamesConfirmDialog> CreateFolderRenamesConfirm() = 0;
};

class KELVO_API HeadlessUserInterface : public UserInterface {
  public:
    platform::MsgResult MessageBox(const std::string& text, const std::string& caption,
                                   platform::MsgIcon icon, platform::MsgButtons buttons) override;
    void DoEvents() override {}
    void SetBusyPointer(bool) override {}
    std::unique_ptr<ISynchConfirmDialog> CreateSynchConfirm() override;
    std::unique_ptr<IFolderRenamesConfirmDialog> CreateFolderRenamesConfirm() override;
};

}  // namespace kelvo
