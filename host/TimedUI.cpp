/*
 * Wraps a user interface in one that forwards each call and reports the time its prompts take. A
 * message box is timed directly, while a confirmation window is created by the inner interface and
 * returned inside a wrapper that times its Show. Creating a window, loading its data and handling
 * events stay outside the timing. The reporter is held by reference throughout, so it must outlive
 * the interface and the windows it creates.
 */
#include "TimedUI.h"

namespace kvhost {

namespace {

// Marks the time of one prompt, whatever way it ends.
class PromptScope {
  public:
    explicit PromptScope(Reporter& reporter) : reporter_(reporter) { reporter_.PromptStarted(); }
    ~PromptScope() { reporter_.PromptEnded(); }
    // A copy would call PromptEnded a second time for one PromptStarted.
    PromptScope(const PromptScope&) = delete;
    PromptScope& operator=(const PromptScope&) = delete;

  private:
    Reporter& reporter_;
};

// A confirmation window whose showing is timed as a prompt; everything
// else goes to the window it wraps.
template <typename Dialog>
class TimedDialog : public Dialog {
  public:
    TimedDialog(std::unique_ptr<Dialog> inner, Reporter& reporter)
        : inner_(std::move(inner)), reporter_(reporter) {}
    // The arguments are non-const references handed straight on, so what the inner window writes
    // to them reaches the caller.
    void LoadData(std::string& sDir1, std::string& sDir2, kelvo::CollectionPtr& colLib1,
                  kelvo::CollectionPtr& colLib2) override {
        inner_->LoadData(sDir1, sDir2, colLib1, colLib2);
    }
    void Show() override {
        // Lives until Show returns or throws, so the end is reported on both paths.
        PromptScope prompt(reporter_);
        inner_->Show();
    }

  protected:
    std::unique_ptr<Dialog> inner_;
    Reporter& reporter_;
};

using TimedSynch = TimedDialog<kelvo::ISynchConfirmDialog>;

// The mode is kept only in the inner window, so Mode reads back whatever that window holds.
class TimedFolders : public TimedDialog<kelvo::IFolderRenamesConfirmDialog> {
  public:
    using TimedDialog::TimedDialog;
    void SetMode(int16_t iMode) override { inner_->SetMode(iMode); }
    int16_t Mode() const override { return inner_->Mode(); }
};

class Timed : public kelvo::UserInterface {
  public:
    Timed(std::shared_ptr<kelvo::UserInterface> inner, Reporter& reporter)
        : inner_(std::move(inner)), reporter_(reporter) {}

    kelvo::platform::MsgResult MessageBox(const std::string& text, const std::string& caption,
                                          kelvo::platform::MsgIcon icon,
                                          kelvo::platform::MsgButtons buttons) override {
        PromptScope prompt(reporter_);
        return inner_->MessageBox(text, caption, icon, buttons);
    }
    void DoEvents() override { inner_->DoEvents(); }
    void SetBusyPointer(bool busy) override { inner_->SetBusyPointer(busy); }
    std::unique_ptr<kelvo::ISynchConfirmDialog> CreateSynchConfirm() override {
        auto dialog = inner_->CreateSynchConfirm();
        // A null window is passed on as null; wrapped, it would look valid to the caller and fail
        // at the first forwarded call.
        if (!dialog) return dialog;
        return std::make_unique<TimedSynch>(std::move(dialog), reporter_);
    }
    std::unique_ptr<kelvo::IFolderRenamesConfirmDialog> CreateFolderRenamesConfirm() override {
        auto dialog = inner_->CreateFolderRenamesConfirm();
        if (!dialog) return dialog;
        return std::make_unique<TimedFolders>(std::move(dialog), reporter_);
    }

  private:
    std::shared_ptr<kelvo::UserInterface> inner_;
    Reporter& reporter_;
};

}  // namespace

std::shared_ptr<kelvo::UserInterface> TimedUserInterface(
    std::shared_ptr<kelvo::UserInterface> inner, Reporter& reporter) {
    return std::make_shared<Timed>(std::move(inner), reporter);
}

}  // namespace kvhost
