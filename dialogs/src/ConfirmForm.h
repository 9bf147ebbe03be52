#pragma once

#include <optional>
#include <string>

#include <QComboBox>

#include "FormSupport.h"
#include "kelvo/CSyncLibItem.h"

namespace kelvo::dialogs {

// What the confirmation forms share: the two folders and collections handed
// over by LoadData with the direction box that picks the view, the screen
// pointer remembered at load and restored at every unload, OK writing the
// view back and setting ConfirmAccepted, and a new layout at every resize.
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

    // Keeps what LoadData hands over.
    void StoreData(const std::string& sDir1, const std::string& sDir2, const CollectionPtr& colLib1,
                   const CollectionPtr& colLib2);
    // Fills the direction box with the two folders, each in host form with
    // the count of its changes, and opens on the view of the second (row 1)
    // unless only the first has changes: a dialog never opens on an empty
    // view while the other holds the changes.
    void FillDirectionBox(QComboBox* box);
    // What a view holds, as the direction box shows it beside its folder
    // ("3 added, 1 deleted"); "" when it holds no rows.
    virtual QString ChangesText(const CollectionPtr& view) const = 0;
    // The number of rows a view holds.
    virtual long ChangeCount(const CollectionPtr& view) const = 0;
    // Sets the direction box's texts for its current width: each folder
    // shortened in its middle where needed, its counts always in full.
    void RefreshDirectionTexts();
    // Row 0 views the changes to sDir1 (the records of side 2), row 1 those
    // to sDir2; no selection keeps the previous view.
    void ChooseView(int row);

    std::string sDir1_, sDir2_;
    CollectionPtr colLib1_, colLib2_;
    CollectionPtr view_;  // the viewed collection; null until a view is chosen
    std::string viewSource_, viewTarget_;

    // The window cannot be made smaller than the outer size below which
    // the layout stops following it (OK and Cancel would leave the window);
    // never more than the designed client size.
    void SetSmallestSize(int outerWidth, int outerHeight, int designWidth, int designHeight);

    void done(int result) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void ApplySmallestSize();
    QSize smallestOuter_, design_;
    QComboBox* box_ = nullptr;
    std::optional<Qt::CursorShape> savedPointer_;
    bool unloaded_ = false;
};

}  // namespace kelvo::dialogs
