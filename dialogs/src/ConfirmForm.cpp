#include "ConfirmForm.h"

#include "kelvo/UserInterface.h"

namespace kelvo::dialogs {

void ConfirmForm::LoadState() {
    ConfirmAccepted() = false;
    savedPointer_ = ScreenPointer();
    SetScreenPointer(std::nullopt);
}

void ConfirmForm::Unload() {
    if (unloaded_) return;
    unloaded_ = true;
    SetScreenPointer(savedPointer_);
}

void ConfirmForm::OnOK() {
    UpdateData();
    ConfirmAccepted() = true;
    accept();
}

void ConfirmForm::done(int result) {
    Unload();
    QDialog::done(result);
}

void ConfirmForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Layout();
}

}  // namespace kelvo::dialogs
