#pragma once

#include <optional>

#include "FormSupport.h"

namespace kelvo::dialogs {

// What the confirmation forms share: the screen pointer remembered at load
// and restored at every unload, OK writing the view back and setting
// ConfirmAccepted, and a new layout at every resize.
class ConfirmForm : public TwipForm {
  public:
    explicit ConfirmForm(QWidget* parent = nullptr) : TwipForm(parent) {}

    // Writes the view on screen back into the records.
    virtual void UpdateData() = 0;

  protected:
    // Load: ConfirmAccepted False, the pointer remembered and set to the arrow.
    void LoadState();
    // Restores the remembered pointer (once, however often it is called).
    void Unload();
    void OnOK();
    // Lays the controls out for the current client size.
    virtual void Layout() {}

    void done(int result) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    std::optional<Qt::CursorShape> savedPointer_;
    bool unloaded_ = false;
};

}  // namespace kelvo::dialogs
