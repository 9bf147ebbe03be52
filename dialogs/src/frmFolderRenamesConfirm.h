#pragma once

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConfirmForm.h"
#include "frmAddProgram.h"
#include "kelvo/UserInterface.h"
#include "kelvo/platform/Component.h"
#include "kelvo/platform/FileSystem.h"
#include "kelvo/platform/HostUI.h"

namespace kelvo::dialogs {

// The folder confirmation over the renamed-folder collections of the two
// sides: Mode 0 lists the folders to be renamed on the other side (and lets
// the user correct a new name through Change Folder), Mode 1 the folders to
// be deleted there, with a note on when folders really go.
//
// Controls are public members under their object names, as on a form.
class frmFolderRenamesConfirm : public ConfirmForm, public IFolderRenamesConfirmDialog {
  public:
    // `ui` shows the dialog's own messages; `fs` checks a folder typed into
    // Change Folder. Creating the form loads it (Mode 0).
    frmFolderRenamesConfirm(platform::HostUI& ui, std::shared_ptr<platform::FileSystem> fs,
                            QWidget* parent = nullptr);
    ~frmFolderRenamesConfirm() override;

    // IFolderRenamesConfirmDialog
    void SetMode(int16_t iMode) override;
    int16_t Mode() const override { return mode_; }
    void LoadData(std::string& sDir1, std::string& sDir2, CollectionPtr& colLib1,
                  CollectionPtr& colLib2) override;
    void Show() override;

    void UpdateSourcesDisplay();
    void UpdateDataDisplay();
    void UpdateData() override;
    QString ChangesText(const CollectionPtr& view) const override;
    long ChangeCount(const CollectionPtr& view) const override;

    QSize LastLayoutSize() const { return lastLayout_; }
    // True when the note is the status message control of KelvoWidgets;
    // false when it could not be created and a plain label stands in.
    bool NoteIsStatusControl() const { return noteControl_.get() != nullptr; }
    // Why the status message control could not be created ("" when it was).
    const std::string& NoteFailure() const { return noteFailure_; }
    // The programmatic identifier the note control is created by (tests
    // name a missing one to see the dialog go on without it).
    static inline std::string statusControlProgId = "KelvoWidgets.axStatusMsg";
    // The folder browser handed to the folder entry dialog (tests replace it).
    FolderBrowser browseForFolder = BrowseForFolderWithQt;

    QLabel* imgSynch;
    QLabel* lblDir;
    QComboBox* cmbDir;
    GlyphLabel* lblModsSymbol;
    GlyphLabel* lblDelsSymbol;
    QLabel* lblRenamedFolders;
    QPushButton* cmdChangeFolder;
    QPushButton* cmdEdit[2];  // 0 = Select All, 1 = Clear All
    QListWidget* lstRenamedFolders;
    QWidget* lblFolderDeleteNote;
    QLabel* lblMoreInfo;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    GlyphLabel* lblResize;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateNote();
    void PlaceMoreInfo();
    void OnEditClick(int index);
    void OnChangeFolder();
    void OnMoreInfo();
    void Layout() override;

    platform::HostUI& ui_;
    std::shared_ptr<platform::FileSystem> fs_;
    int16_t mode_ = 0;
    std::vector<LibItemPtr> rowItems_;  // the record each row shows, by row
    component::Ptr<component::Control> noteControl_;
    std::string noteFailure_;
    QSize lastLayout_;
};

// The note shown in Mode 1.
inline constexpr char kFolderDeleteNote[] =
    "Please note: folders are deleted only if after synchronization, they are empty. Renamed "
    "folders detection may also affect this.";
inline constexpr char kMoreInfoText[] =
    "It is possible that the folders listed above will be affected by the renaming of one or "
    "more parent folders. If that is the case then neither the folder nor any of its files will "
    "be deleted and the entire folder path will be renamed to reflect the changes.";
inline constexpr char kFolderMissingText[] =
    "That folder does not exist. If this folder has been renamed rather than deleted you must "
    "specify a valid folder.";

}  // namespace kelvo::dialogs
