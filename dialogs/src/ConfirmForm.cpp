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

void ConfirmForm::StoreData(const std::string& sDir1, const std::string& sDir2,
                            const CollectionPtr& colLib1, const CollectionPtr& colLib2) {
    sDir1_ = sDir1;
    sDir2_ = sDir2;
    colLib1_ = colLib1;
    colLib2_ = colLib2;
}

void ConfirmForm::FillDirectionBox(QComboBox* box) {
    box->clear();
    box->addItem(QString::fromStdString(sDir1_));
    box->addItem(QString::fromStdString(sDir2_));
    box->setCurrentIndex(-1);
    box->setCurrentIndex(1);
}

void ConfirmForm::ChooseView(int row) {
    switch (row) {
        case 0:
            view_ = colLib2_;
            viewSource_ = sDir2_;
            viewTarget_ = sDir1_;
            break;
        case 1:
            view_ = colLib1_;
            viewSource_ = sDir1_;
            viewTarget_ = sDir2_;
            break;
        default:
            break;  // no selection: the previous view stays
    }
}

void ConfirmForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Layout();
}

}  // namespace kelvo::dialogs
