#include "ConfirmForm.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "RowDisplay.h"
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
    box_ = box;
    box->clear();
    // Each entry keeps its folder in engine form as data; the text is for
    // people.
    box->addItem(NativeText(sDir1_), QString::fromStdString(sDir1_));
    box->addItem(NativeText(sDir2_), QString::fromStdString(sDir2_));
    RefreshDirectionTexts();
    // Row 1 shows the changes recorded on side 1's records, row 0 side 2's.
    const bool toDir2 = !ChangesText(colLib1_).isEmpty();
    const bool toDir1 = !ChangesText(colLib2_).isEmpty();
    box->setCurrentIndex(-1);
    box->setCurrentIndex(toDir1 && !toDir2 ? 0 : 1);
}

void ConfirmForm::RefreshDirectionTexts() {
    if (box_ == nullptr || box_->count() != 2) return;
    const QFontMetrics metrics(box_->font());
    // The width the box gives its text, left of the drop-down arrow.
    QStyleOptionComboBox option;
    option.initFrom(box_);
    const int field =
        box_->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box_)
            .width() -
        4;
    for (int row = 0; row < 2; ++row) {
        const CollectionPtr& view = row == 0 ? colLib2_ : colLib1_;
        const QString counts = ChangesText(view);
        QString tail = " (" + (counts.isEmpty() ? QStringLiteral("no changes") : counts) + ")";
        // Where the counts in words leave too little of the folder, their
        // total stands in; the tooltip has both in full.
        if (field - metrics.horizontalAdvance(tail) < 90 && !counts.isEmpty()) {
            const long total = ChangeCount(view);
            tail = " (" + QString::number(total) + (total == 1 ? " change)" : " changes)");
        }
        const QString folder = NativeText(row == 0 ? sDir1_ : sDir2_);
        const int room = std::max(field - metrics.horizontalAdvance(tail), 40);
        box_->setItemText(row, metrics.elidedText(folder, Qt::ElideMiddle, room) + tail);
        box_->setItemData(row, folder + " (" + (counts.isEmpty() ? "no changes" : counts) + ")",
                          Qt::ToolTipRole);
    }
    box_->setToolTip(
        box_->itemData(box_->currentIndex() < 0 ? 1 : box_->currentIndex(), Qt::ToolTipRole)
            .toString());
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

void ConfirmForm::SetSmallestSize(int outerWidth, int outerHeight, int designWidth,
                                  int designHeight) {
    smallestOuter_ = QSize(outerWidth, outerHeight);
    design_ = QSize(designWidth, designHeight);
    ApplySmallestSize();
}

void ConfirmForm::ApplySmallestSize() {
    if (smallestOuter_.isEmpty()) return;
    // The frame is known once the window is shown; before, none is assumed.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(0, 0);
    setMinimumSize(std::min(PxX(smallestOuter_.width()) - frame.width(), PxX(design_.width())),
                   std::min(PxY(smallestOuter_.height()) - frame.height(), PxY(design_.height())));
}

void ConfirmForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ApplySmallestSize();
}

void ConfirmForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Layout();
    RefreshDirectionTexts();
}

}  // namespace kelvo::dialogs
