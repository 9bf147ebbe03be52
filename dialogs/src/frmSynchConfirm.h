#pragma once

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <optional>
#include <string>
#include <vector>

#include "ConfirmForm.h"
#include "kelvo/UserInterface.h"

namespace kelvo::dialogs {

// The synchronization confirmation: the planned file changes of one run, per
// target folder, each row with a tick the user can take away. It reads each
// record's StatusTested and writes the user's refusals into StatusOverride;
// it never adds, removes or otherwise changes records.
//
// Controls are public members under their object names, as on a form.
class frmSynchConfirm : public ConfirmForm, public ISynchConfirmDialog {
  public:
    // Creating the form loads it: centred, ConfirmAccepted() False, the
    // pointer remembered and set to the arrow.
    explicit frmSynchConfirm(QWidget* parent = nullptr);
    ~frmSynchConfirm() override;

    // ISynchConfirmDialog
    void LoadData(std::string& sDir1, std::string& sDir2, CollectionPtr& colLib1,
                  CollectionPtr& colLib2) override;
    void Show() override;

    void UpdateSourcesDisplay();
    void UpdateDataDisplay();
    void UpdateData() override;
    QString ChangesText(const CollectionPtr& view) const override;
    long ChangeCount(const CollectionPtr& view) const override;

    // The list that last had the keyboard focus; nullptr until one had it.
    QListWidget* LastFocusedList() const { return lastFocusedList_; }
    // The client size of the last completed layout, in twips.
    QSize LastLayoutSize() const { return lastLayout_; }

    QLabel* imgSynch;
    QLabel* lblDir;
    QComboBox* cmbDir;
    QLabel* lblAddsSymbol;
    QLabel* lblAdds;
    QListWidget* lstAdds;
    GlyphLabel* lblModsSymbol;
    QLabel* lblMods;
    QListWidget* lstMods;
    GlyphLabel* lblDelsSymbol;
    QLabel* lblDels;
    QListWidget* lstDels;
    QPushButton* cmdEdit[2];  // 0 = Select All, 1 = Clear All
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    GlyphLabel* lblResize;

  protected:
  private:
    struct ListRows {
        QListWidget* list;
        std::vector<LibItemPtr> items;  // the record each row shows, by row
    };

    void OnFocusChanged(QWidget* old, QWidget* now);
    void OnEditClick(int index);
    void ShowEditButtons(QListWidget* list);
    void HideEditButtons();
    void PlaceEditButtons();
    void Layout() override;
    ListRows* RowsOf(QListWidget* list);

    ListRows rows_[3];
    QListWidget* lastFocusedList_ = nullptr;
    QSize lastLayout_;
    QMetaObject::Connection focusWatch_;
};

}  // namespace kelvo::dialogs
