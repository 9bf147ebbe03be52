#pragma once

#include <memory>
#include <string>

#include "kelvo/UserInterface.h"
#include "kelvo/platform/FileSystem.h"

namespace kelvo::dialogs {

// The Qt backend of the host user-interface seam (see QtUserInterface.h in
// the public include folder for the factory and what the host must provide).
class QtUserInterface : public UserInterface {
  public:
    explicit QtUserInterface(std::shared_ptr<platform::FileSystem> fs);
    ~QtUserInterface() override;

    platform::MsgResult MessageBox(const std::string& text, const std::string& caption,
                                   platform::MsgIcon icon, platform::MsgButtons buttons) override;
    void DoEvents() override;
    void SetBusyPointer(bool busy) override;
    std::unique_ptr<ISynchConfirmDialog> CreateSynchConfirm() override;
    std::unique_ptr<IFolderRenamesConfirmDialog> CreateFolderRenamesConfirm() override;

    const std::shared_ptr<platform::FileSystem>& Files() const { return fs_; }

  private:
    std::shared_ptr<platform::FileSystem> fs_;
    int busyDepth_ = 0;
};

// The title of a message box that names none: the library's own title.
inline constexpr const char* kDefaultMessageTitle = "KelvoSync";

}  // namespace kelvo::dialogs
