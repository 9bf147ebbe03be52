// The folder rename / delete confirmation: rows per Mode, write-back, the
// Mode displays, Change Folder through the folder entry dialog, More info,
// and the layout.
#include <QApplication>
#include <QFontMetrics>
#include <QTest>

#include "DialogTestSupport.h"
#include "RowDisplay.h"
#include "TempDir.h"
#include "frmAddProgram.h"
#include "frmFolderRenamesConfirm.h"
#include "kelvo/UserInterface.h"

using kelvo::dialogs::frmAddProgram;
using kelvo::dialogs::frmFolderRenamesConfirm;
using kelvo::dialogs::RowsOfList;
using kelvo::dialogs::TwipForm;
using namespace kelvo;
using kvdlg::Collection;
using kvdlg::Item;

namespace {

// Gives all rows in list order, so one comparison checks their number, order and paths. A row for
// a renamed folder reads "old path | to | new path".
QStringList Texts(const QListWidget* list) {
    QStringList out;
    // The whole path each row stands for (its text is relative to the view's folder).
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->data(kelvo::dialogs::kRowPathRole).toString();
    return out;
}

// Sets up two synchronized folders as they look after "Old" got new names on side one only: "New"
// and "Renamed" exist under one, not under two. The tests' dialogs are locals and die before `ui`,
// which they keep using for their message boxes.
struct Fixture : ::testing::Test {
    kvtest::TempDir tmp;
    kvdlg::RecordingUI ui;
    // The real file system, so that the folders made below are what the dialog finds when it
    // checks a name typed into Change Folder.
    std::shared_ptr<platform::FileSystem> fs = platform::RealFileSystem();
    std::string dir1, dir2;

    Fixture() {
        tmp.MakeDir("one/Old");
        tmp.MakeDir("one/New");
        tmp.MakeDir("one/Renamed");
        tmp.MakeDir("two/Old");
        // Engine paths, written with backslashes, are what the entries hold; tmp.Native gives the
        // same folder as a host path, which is what the folder entry dialog shows.
        dir1 = tmp.Engine("one");
        dir2 = tmp.Engine("two");
    }
    // `col1` holds the changes found in dir1 and `col2` those found in dir2; each is shown for the
    // other folder, where it is still to be carried out. The mode is set before the data is loaded
    // because it decides which entries become rows. The dialog is not shown; tests that need a
    // window on screen call show() themselves.
    std::unique_ptr<frmFolderRenamesConfirm> Open(int16_t mode, CollectionPtr col1,
                                                  CollectionPtr col2) {
        auto dlg = std::make_unique<frmFolderRenamesConfirm>(ui, fs);
        dlg->SetMode(mode);
        dlg->LoadData(dir1, dir2, col1, col2);
        return dlg;
    }
};

using FolderConfirm = Fixture;

}  // namespace

// One entry of each kind in the same collection: only the renamed one may become a row, and only
// that one may be written by OK.
TEST_F(FolderConfirm, RenameModeShowsOnlyRenamedFoldersAndWritesOnlyThem) {
    auto deleted = Item(dir1 + "\\Gone", SyncLibItem_OK);  // left at 0 by the rename step
    auto renamed = Item(dir1 + "\\Old", SyncLibItem_RenamedFolder, false, dir1 + "\\New");
    auto dlg = Open(0, Collection({deleted, renamed}), Collection({}));
    // The rename was found in dir1 and is to be repeated in dir2, so the dialog opens on index 1
    // and the row shows both paths moved over: dir1\Old becomes dir2\Old.
    EXPECT_EQ(dlg->cmbDir->currentIndex(), 1);
    ASSERT_EQ(Texts(dlg->lstRenamedFolders),
              QStringList({QString::fromStdString(dir2 + "\\Old | to | " + dir2 + "\\New")}));
    // A tick is the opposite of StatusOverride: false shows as ticked, and unticking the row makes
    // OK write true.
    EXPECT_TRUE(RowsOfList(dlg->lstRenamedFolders)[0].ticked);
    dlg->lstRenamedFolders->item(0)->setCheckState(Qt::Unchecked);
    dlg->cmdOK->click();
    EXPECT_TRUE(ConfirmAccepted());
    EXPECT_TRUE(renamed->StatusOverride());
    // It would be true had the hidden entry been written as an unticked row.
    EXPECT_FALSE(deleted->StatusOverride());
}

TEST_F(FolderConfirm, DeleteModeLeavesTheRenamedEntriesAlone) {
    // The override starts as true, so that a write to this entry as if it were a ticked row would
    // show at the end.
    auto renamed = Item(dir2 + "\\Old", SyncLibItem_RenamedFolder, true, dir2 + "\\New");
    auto gone = Item(dir2 + "\\Gone", SyncLibItem_DeletedFolder);
    auto gone2 = Item(dir2 + "\\Also", SyncLibItem_DeletedFolder, true);
    auto dlg = Open(1, Collection({}), Collection({renamed, gone, gone2}));
    // Only dir1 has folders to delete: the dialog opens on them.
    EXPECT_EQ(dlg->cmbDir->currentIndex(), 0);
    // Rows keep the order in which the entries were added; "Also" is not sorted before "Gone".
    ASSERT_EQ(Texts(dlg->lstRenamedFolders),
              QStringList({QString::fromStdString(dir1 + "\\Gone"),
                           QString::fromStdString(dir1 + "\\Also")}));
    EXPECT_TRUE(RowsOfList(dlg->lstRenamedFolders)[0].ticked);
    EXPECT_FALSE(RowsOfList(dlg->lstRenamedFolders)[1].ticked);
    // Both ticks are turned round, so each flag has to change: `gone` from false to true and
    // `gone2` from true to false.
    dlg->lstRenamedFolders->item(0)->setCheckState(Qt::Unchecked);
    dlg->lstRenamedFolders->item(1)->setCheckState(Qt::Checked);
    dlg->cmdOK->click();
    EXPECT_TRUE(gone->StatusOverride());
    EXPECT_FALSE(gone2->StatusOverride());
    EXPECT_TRUE(renamed->StatusOverride()) << "not shown, not written";
}

// Both sides have a row here. The dialog opens on dir2, which shows r1; r2 belongs to the rows of
// dir1.
TEST_F(FolderConfirm, SwitchWritesBackAndCancelWritesNothingMore) {
    auto r1 = Item(dir1 + "\\Old", SyncLibItem_RenamedFolder, false, dir1 + "\\New");
    auto r2 = Item(dir2 + "\\Old", SyncLibItem_RenamedFolder, false, dir2 + "\\X");
    auto dlg = Open(0, Collection({r1}), Collection({r2}));
    dlg->lstRenamedFolders->item(0)->setCheckState(Qt::Unchecked);
    // Leaving a side writes its ticks back before the rows of the other side replace them; without
    // that the untick of r1 would be lost.
    dlg->cmbDir->setCurrentIndex(0);
    EXPECT_TRUE(r1->StatusOverride());
    dlg->lstRenamedFolders->item(0)->setCheckState(Qt::Unchecked);
    // Cancel drops only what is still in the list: the untick of r2 is not written, while r1 has
    // had its value since the switch.
    dlg->cmdCancel->click();
    EXPECT_FALSE(ConfirmAccepted());
    EXPECT_FALSE(r2->StatusOverride());
}

// A null collection counts as an empty one: its side has no rows, and switching to it or pressing
// OK there must not fail.
TEST_F(FolderConfirm, AMissingCollectionShowsNothing) {
    auto gone = Item(dir2 + "\\Gone", SyncLibItem_DeletedFolder);
    auto dlg = Open(1, nullptr, Collection({gone}));
    EXPECT_EQ(dlg->cmbDir->currentIndex(), 0);
    EXPECT_EQ(dlg->lstRenamedFolders->count(), 1);
    dlg->cmbDir->setCurrentIndex(1);
    EXPECT_EQ(dlg->lstRenamedFolders->count(), 0);
    // OK is pressed while the empty side is shown. `gone` was left ticked on the other side, so
    // its override stays false.
    dlg->cmdOK->click();
    EXPECT_TRUE(ConfirmAccepted());
    EXPECT_FALSE(gone->StatusOverride());
}

TEST_F(FolderConfirm, ModesShowTheirOwnControls) {
    frmFolderRenamesConfirm dlg(ui, fs);
    EXPECT_EQ(dlg.Mode(), 0) << "load sets Mode 0";
    struct Case {
        int16_t mode;
        const char* caption;
        const char* label;
        bool renameControls;
    };
    // Mode 1 comes first because the dialog starts in Mode 0; going back to 0 is then a real
    // change. It also leaves Mode 0's display in place for the step with 7 below.
    const Case cases[] = {
        {1, "Confirm Deleted Folders", "The following folders will be deleted:", false},
        {0, "Confirm Renamed Folders", "The following folders will be renamed:", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        dlg.SetMode(c.mode);
        EXPECT_EQ(dlg.Mode(), c.mode);
        EXPECT_EQ(dlg.windowTitle(), c.caption);
        EXPECT_EQ(dlg.lblRenamedFolders->text(), c.label);
        // isVisibleTo asks whether the control would be seen if the dialog were. The dialog is
        // never shown here, so isVisible would be false for every control.
        EXPECT_EQ(dlg.lblModsSymbol->isVisibleTo(&dlg), c.renameControls);
        EXPECT_EQ(dlg.cmdChangeFolder->isVisibleTo(&dlg), c.renameControls);
        EXPECT_EQ(dlg.lblDelsSymbol->isVisibleTo(&dlg), !c.renameControls);
        EXPECT_EQ(dlg.lblFolderDeleteNote->isVisibleTo(&dlg), !c.renameControls);
        EXPECT_EQ(dlg.lblMoreInfo->isVisibleTo(&dlg), !c.renameControls);
        EXPECT_TRUE(dlg.cmdEdit[0]->isVisibleTo(&dlg));
        EXPECT_TRUE(dlg.cmdEdit[1]->isVisibleTo(&dlg));
    }
    // Another value is kept but changes nothing on the display, and no
    // rows are shown.
    dlg.SetMode(7);
    EXPECT_EQ(dlg.Mode(), 7);
    EXPECT_EQ(dlg.windowTitle(), "Confirm Renamed Folders");
    // One entry for each of the two known modes: if 7 were treated like either of them, a row
    // would appear.
    auto r = Item(dir1 + "\\Old", SyncLibItem_RenamedFolder, false, dir1 + "\\New");
    auto d = Item(dir1 + "\\Gone", SyncLibItem_DeletedFolder);
    CollectionPtr c1 = Collection({r, d}), c2 = Collection({});
    dlg.LoadData(dir1, dir2, c1, c2);
    EXPECT_EQ(dlg.lstRenamedFolders->count(), 0);
}

TEST_F(FolderConfirm, TheNoteAndTheMoreInfoLink) {
    auto dlg = Open(1, Collection({}), Collection({}));
    ASSERT_NE(dlg->lblFolderDeleteNote, nullptr);
    EXPECT_EQ(dlg->lblFolderDeleteNote->objectName(), "lblFolderDeleteNote");
    // Positions and sizes are given in twips, 1440 to the inch, as left, top, width and height.
    EXPECT_EQ(TwipForm::TwipRect(dlg->lblFolderDeleteNote), QRect(120, 2760, 4215, 615));
#ifdef KV_HAVE_WIDGETS_LIB
    // Where the control library is part of the build, falling back to the label is a failure.
    // Elsewhere both forms pass, and the branches below check the one that came up.
    EXPECT_TRUE(dlg->NoteIsStatusControl()) << dlg->NoteFailure();
#endif
    if (dlg->NoteIsStatusControl()) {
        EXPECT_EQ(dlg->lblFolderDeleteNote->property("Caption").toString().toStdString(),
                  dialogs::kFolderDeleteNote);
        EXPECT_EQ(dlg->lblFolderDeleteNote->property("StatusIcon").toInt(), 123);
    } else {
        // Printed so that the log of a passing run still tells which form was tested, and why.
        std::cout << "note shown as a plain label: " << dlg->NoteFailure() << "\n";
        auto* label = qobject_cast<QLabel*>(dlg->lblFolderDeleteNote);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().toStdString(), dialogs::kFolderDeleteNote);
    }

    EXPECT_EQ(dlg->lblMoreInfo->text(), "More info");
    EXPECT_TRUE(dlg->lblMoreInfo->font().underline());
    EXPECT_EQ(dlg->lblMoreInfo->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(dlg->lblMoreInfo->cursor().shape(), Qt::PointingHandCursor);
    dlg->show();
    // The link is clicked with mouse events, so its window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    QTest::mouseClick(dlg->lblMoreInfo, Qt::LeftButton);
    // The message box is answered by `ui` at once, so the click returns and the message can be
    // looked at here.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, dialogs::kMoreInfoText);
    EXPECT_EQ(ui.messages[0].icon, platform::MsgIcon::Information);
    EXPECT_EQ(ui.messages[0].buttons, platform::MsgButtons::Ok);
    EXPECT_EQ(ui.messages[0].caption, "");
}

TEST_F(FolderConfirm, WithoutTheControlLibraryTheNoteIsAPlainLabel) {
    const std::string saved = frmFolderRenamesConfirm::statusControlProgId;
    // The name is a static shared by all these dialogs. It is put back right after Open, before
    // the first ASSERT that could leave the test early; otherwise later tests would get the wrong
    // control as well.
    frmFolderRenamesConfirm::statusControlProgId = "KelvoWidgets.axNoSuchControl";
    auto gone = Item(dir1 + "\\Gone", SyncLibItem_DeletedFolder);
    auto dlg = Open(1, Collection({gone}), Collection({}));
    frmFolderRenamesConfirm::statusControlProgId = saved;
    EXPECT_FALSE(dlg->NoteIsStatusControl());
    EXPECT_NE(dlg->NoteFailure().find("axNoSuchControl"), std::string::npos) << dlg->NoteFailure();
    auto* label = qobject_cast<QLabel*>(dlg->lblFolderDeleteNote);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->objectName(), "lblFolderDeleteNote");
    EXPECT_EQ(label->text().toStdString(), dialogs::kFolderDeleteNote);
    EXPECT_TRUE(label->isVisibleTo(dlg.get()));
    // The dialog works on without it.
    dlg->cmbDir->setCurrentIndex(0);
    // Back to dir2, the only side with a row: item(0) below would be null on the other one.
    dlg->cmbDir->setCurrentIndex(1);
    dlg->lstRenamedFolders->item(0)->setCheckState(Qt::Unchecked);
    dlg->cmdOK->click();
    EXPECT_TRUE(ConfirmAccepted());
    EXPECT_TRUE(gone->StatusOverride());
}

TEST_F(FolderConfirm, SelectAllNeedsACurrentRow) {
    // Both overrides are true, so both rows start unticked and every tick seen later comes from
    // the button.
    auto a = Item(dir1 + "\\A", SyncLibItem_DeletedFolder, true);
    auto b = Item(dir1 + "\\B", SyncLibItem_DeletedFolder, true);
    auto dlg = Open(1, Collection({a, b}), Collection({}));
    ASSERT_EQ(dlg->lstRenamedFolders->currentRow(), -1);
    // Without a current row the button leaves the ticks alone. Once row 1 is current the same
    // click ticks row 0 too, so the current row only enables the action and does not limit it.
    dlg->cmdEdit[0]->click();
    EXPECT_FALSE(RowsOfList(dlg->lstRenamedFolders)[0].ticked);
    dlg->lstRenamedFolders->setCurrentRow(1);
    dlg->cmdEdit[0]->click();
    EXPECT_TRUE(RowsOfList(dlg->lstRenamedFolders)[0].ticked);
    EXPECT_TRUE(RowsOfList(dlg->lstRenamedFolders)[1].ticked);
    // The row is ticked by now, which stands for false, yet the entry still holds true: the
    // buttons change the list, not the entries.
    EXPECT_TRUE(a->StatusOverride()) << "written only by UpdateData";
    dlg->cmdEdit[1]->click();
    EXPECT_FALSE(RowsOfList(dlg->lstRenamedFolders)[1].ticked);
    // An empty list: nothing to do, nothing fails.
    auto empty = Open(1, Collection({}), Collection({}));
    empty->cmdEdit[0]->click();
    empty->cmdEdit[1]->click();
    empty->cmdOK->click();
    EXPECT_TRUE(ConfirmAccepted());
}

TEST_F(FolderConfirm, ChangeFolderWithoutACurrentRowDoesNothing) {
    auto r = Item(dir1 + "\\Old", SyncLibItem_RenamedFolder, false, dir1 + "\\New");
    auto dlg = Open(0, Collection({r}), Collection({}));
    EXPECT_FALSE(dlg->cmdChangeFolder->isEnabled()) << "no row in hand: nothing to change";
    dlg->lstRenamedFolders->setCurrentRow(0);
    EXPECT_TRUE(dlg->cmdChangeFolder->isEnabled());
    // Taking the current row away has to disable the button again, not just leave it as it was.
    dlg->lstRenamedFolders->setCurrentRow(-1);
    EXPECT_FALSE(dlg->cmdChangeFolder->isEnabled());
    // click() on a disabled button does nothing, so no entry dialog opens and the test goes on. No
    // handler is waiting to answer one.
    dlg->cmdChangeFolder->click();  // would block in a modal dialog if it opened one
    EXPECT_EQ(r->RenamedFolder(), dir1 + "\\New");
    EXPECT_TRUE(ui.messages.empty());
}

namespace {

// Plays the folder entry dialog: checks how it was set up, then types
// `text` and presses `button` ("ok", "cancel" or "close"). With `again`, the
// dialog must come back (after a warning) with the text as typed, and is
// cancelled then.
void PlayEntry(frmFolderRenamesConfirm* owner, const std::string& expectText, QString text,
               const char* button, bool* seen, bool* again = nullptr) {
    // Has to be called before the click that opens the entry dialog: that click blocks in a modal
    // loop, and the handler runs from a timer inside it. The pointers `seen` and `again` must stay
    // valid until then. `owner` is passed on so that the confirmation dialog is never taken for
    // the entry dialog.
    kvdlg::OnModal(
        "frmAddProgram",
        [=](QWidget* w) {
            // The cast relies on the object name asked for above; OnModal hands over only a window
            // with that name.
            auto* entry = static_cast<frmAddProgram*>(w);
            *seen = true;
            EXPECT_EQ(entry->windowTitle(), "Change Folder");
            EXPECT_EQ(entry->lblMessage->text(),
                      "Specify what the selected folder has been renamed to:");
            EXPECT_EQ(entry->txtCommandLine->text().toStdString(), expectText);
            EXPECT_EQ(entry->BrowseMode, 1);
            // The entry dialog opens 300 twips to the right of and below its owner, turned into
            // pixels for each direction separately.
            EXPECT_EQ(entry->pos(), owner->pos() + QPoint(owner->PxX(300), owner->PxY(300)));
            entry->txtCommandLine->setText(text);
            if (std::string(button) == "ok") entry->cmdOK->click();
            if (std::string(button) == "cancel") entry->cmdCancel->click();
            if (std::string(button) == "close") entry->close();
            // Registers a second handler for the dialog's return. It expects the text just typed
            // and gets no `again` of its own, so the chain ends after one more round, with a
            // cancel.
            if (again != nullptr) PlayEntry(owner, text.toStdString(), text, "cancel", again);
        },
        owner);
}

}  // namespace

TEST_F(FolderConfirm, ChangeFolderToAnExistingFolder) {
    auto r = Item(dir1 + "\\Old", SyncLibItem_RenamedFolder, false, dir1 + "\\New");
    auto dlg = Open(0, Collection({r}), Collection({}));
    dlg->show();
    // The entry dialog's position is compared with that of its owner, so the owner has to be in
    // place before it opens.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    dlg->lstRenamedFolders->setCurrentRow(0);
    // This untick is only in the list so far. Change Folder fills the list anew, so it has to
    // write the untick first or the row would come back ticked.
    dlg->lstRenamedFolders->item(0)->setCheckState(Qt::Unchecked);
    bool seen = false;
    // Typed with a trailing backslash: stored without it.
    PlayEntry(dlg.get(), tmp.Native("one/New"), QString::fromStdString(dir1 + "\\Renamed\\"), "ok",
              &seen);
    // Returns only after the handler has closed the entry dialog, so `seen` and the new name can
    // be checked right away.
    dlg->cmdChangeFolder->click();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(r->RenamedFolder(), dir1 + "\\Renamed");
    EXPECT_TRUE(r->StatusOverride()) << "the untick was written before the change";
    // The row is filled anew with the new name, moved over to dir2, although there is no "Renamed"
    // there yet. Only the side where the rename took place has to have the folder.
    ASSERT_EQ(Texts(dlg->lstRenamedFolders),
              QStringList({QString::fromStdString(dir2 + "\\Old | to | " + dir2 + "\\Renamed")}));
    EXPECT_FALSE(RowsOfList(dlg->lstRenamedFolders)[0].ticked);
    // Written at once: a cancel afterwards keeps the new name.
    dlg->cmdCancel->click();
    EXPECT_EQ(r->RenamedFolder(), dir1 + "\\Renamed");
}

TEST_F(FolderConfirm, ChangeFolderAcceptsAHostPath) {
    auto r = Item(dir1 + "\\Old", SyncLibItem_RenamedFolder, false, dir1 + "\\New");
    auto dlg = Open(0, Collection({r}), Collection({}));
    dlg->show();
    dlg->lstRenamedFolders->setCurrentRow(0);
    bool seen = false;
    // Blanks in front and a slash at the end are dropped, and the host path is turned into the
    // engine's form: "  .../one/Renamed/" is stored as dir1\Renamed.
    PlayEntry(dlg.get(), tmp.Native("one/New"),
              QString::fromStdString("  " + tmp.Native("one/Renamed/")), "ok", &seen);
    dlg->cmdChangeFolder->click();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(r->RenamedFolder(), dir1 + "\\Renamed");
}

TEST_F(FolderConfirm, ChangeFolderToAMissingFolderWarnsAndKeepsTheName) {
    auto r = Item(dir1 + "\\Old", SyncLibItem_RenamedFolder, false, dir1 + "\\New");
    auto dlg = Open(0, Collection({r}), Collection({}));
    dlg->show();
    dlg->lstRenamedFolders->setCurrentRow(0);
    bool seen = false;
    bool again = false;
    // The whole round: OK with a missing folder, a warning that `ui` answers at once, the entry
    // dialog again with the same text, and a cancel that ends it.
    PlayEntry(dlg.get(), tmp.Native("one/New"), QString::fromStdString(dir1 + "\\Nowhere"), "ok",
              &seen, &again);
    dlg->cmdChangeFolder->click();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(again) << "after the warning the text typed comes back to be corrected";
    // Exactly one: the cancel in the second round must not warn again.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, dialogs::kFolderMissingText);
    EXPECT_EQ(ui.messages[0].icon, platform::MsgIcon::Exclamation);
    EXPECT_EQ(ui.messages[0].buttons, platform::MsgButtons::Ok);
    EXPECT_EQ(r->RenamedFolder(), dir1 + "\\New");
    EXPECT_EQ(Texts(dlg->lstRenamedFolders),
              QStringList({QString::fromStdString(dir2 + "\\Old | to | " + dir2 + "\\New")}));
}

TEST_F(FolderConfirm, ChangeFolderOutsideTheSynchronizedFolderIsRefused) {
    // A folder that exists but lies outside dir1 would re-base into nonsense
    // on the other side.
    auto r = Item(dir1 + "\\Old", SyncLibItem_RenamedFolder, false, dir1 + "\\New");
    auto dlg = Open(0, Collection({r}), Collection({}));
    dlg->show();
    dlg->lstRenamedFolders->setCurrentRow(0);
    // Three ways to be outside: a folder that exists but belongs to the other side, the root of a
    // drive, and dir1 itself, which is the synchronized folder and not one inside it.
    for (const std::string& outside : {dir2 + "\\Old", std::string("Z:\\"), dir1}) {
        SCOPED_TRACE(outside);
        bool seen = false;
        // The messages are cleared for each path, so the count of one below is that of this round
        // alone.
        ui.messages.clear();
        bool again = false;
        PlayEntry(dlg.get(), tmp.Native("one/New"), QString::fromStdString(outside), "ok", &seen,
                  &again);
        dlg->cmdChangeFolder->click();
        EXPECT_TRUE(seen);
        EXPECT_TRUE(again);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].icon, platform::MsgIcon::Exclamation);
        EXPECT_EQ(r->RenamedFolder(), dir1 + "\\New");
    }
}

TEST_F(FolderConfirm, ChangeFolderCancelledBlankOrClosedChangesNothing) {
    auto r = Item(dir1 + "\\Old", SyncLibItem_RenamedFolder, false, dir1 + "\\New");
    auto dlg = Open(0, Collection({r}), Collection({}));
    dlg->show();
    dlg->lstRenamedFolders->setCurrentRow(0);
    struct Case {
        const char* text;
        const char* button;
    };
    // "x" stands for the path of a folder that exists and would be accepted with OK. Cancel and
    // close are thus tried with a good answer, and still nothing may change.
    for (const Case& c :
         {Case{"   ", "ok"}, Case{"", "ok"}, Case{"x", "cancel"}, Case{"x", "close"}}) {
        SCOPED_TRACE(std::string(c.button) + " '" + c.text + "'");
        bool seen = false;
        // No `again` is passed: OK on a blank text closes the dialog without a warning and does
        // not bring it back.
        PlayEntry(
            dlg.get(), tmp.Native("one/New"),
            QString::fromLatin1(c.text).replace("x", QString::fromStdString(dir1 + "\\Renamed")),
            c.button, &seen);
        dlg->cmdChangeFolder->click();
        EXPECT_TRUE(seen);
        EXPECT_TRUE(ui.messages.empty());
        EXPECT_EQ(r->RenamedFolder(), dir1 + "\\New");
    }
}

TEST_F(FolderConfirm, ControlsAsDesigned) {
    frmFolderRenamesConfirm dlg(ui, fs);
    EXPECT_EQ(dlg.ClientSizeTwips(), QSize(6930, 3435));
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
    struct Row {
        QWidget* widget;
        const char* name;
        QRect twips;
        const char* text;
    };
    // A null text means that the text is not compared here: that of lblRenamedFolders, for one,
    // depends on the Mode and is checked in another test.
    const Row rows[] = {
        {dlg.imgSynch, "imgSynch", {45, 0, 480, 480}, ""},
        {dlg.lblDir, "lblDir", {675, 90, 2580, 240}, "The following changes will occur to:"},
        {dlg.cmbDir, "cmbDir", {3285, 45, 3570, 315}, nullptr},
        {dlg.lblModsSymbol, "lblModsSymbol", {90, 630, 240, 240}, "a"},
        {dlg.lblDelsSymbol, "lblDelsSymbol", {90, 630, 240, 195}, "r"},
        {dlg.lblRenamedFolders, "lblRenamedFolders", {360, 630, 2940, 285}, nullptr},
        {dlg.cmdChangeFolder, "cmdChangeFolder", {3330, 630, 1410, 240}, "Change Folder..."},
        {dlg.cmdEdit[0], "cmdEdit", {4770, 630, 1005, 240}, "Select All"},
        {dlg.cmdEdit[1], "cmdEdit", {5805, 630, 1005, 240}, "Clear All"},
        {dlg.lstRenamedFolders, "lstRenamedFolders", {90, 900, 6720, 1815}, nullptr},
        {dlg.cmdOK, "cmdOK", {4455, 2925, 1140, 375}, "OK"},
        {dlg.cmdCancel, "cmdCancel", {5670, 2925, 1140, 375}, "Cancel"},
        {dlg.lblResize, "lblResize", {6705, 3240, 195, 195}, "p"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.widget->objectName(), r.name);
        EXPECT_EQ(TwipForm::TwipRect(r.widget), r.twips);
        // The twips may be kept apart from the real widget, so the position in pixels is compared
        // as well.
        EXPECT_EQ(r.widget->geometry().topLeft(),
                  QPoint(dlg.PxX(r.twips.left()), dlg.PxY(r.twips.top())));
        if (r.text == nullptr) continue;
        if (auto* label = qobject_cast<QLabel*>(r.widget)) {
            EXPECT_EQ(label->text(), r.text);
        }
        if (auto* button = qobject_cast<QPushButton*>(r.widget)) {
            // The "&" that marks the shortcut key is taken out, so the choice of the key is free.
            EXPECT_EQ(button->text().remove('&'), r.text);
        }
    }
    // The link keeps its designed size and follows the note's text inside
    // the note's rectangle.
    const QRect link = TwipForm::TwipRect(dlg.lblMoreInfo);
    const QRect note = TwipForm::TwipRect(dlg.lblFolderDeleteNote);
    EXPECT_EQ(dlg.lblMoreInfo->objectName(), "lblMoreInfo");
    EXPECT_EQ(dlg.lblMoreInfo->text(), "More info");
    EXPECT_EQ(link.size(), QSize(735, 195));
    EXPECT_GE(link.top(), note.top());
    // The 60 twips let the link reach a little below the note. With the note at 2760 and 615 high
    // the limit is 3435, the bottom edge of the designed client area.
    EXPECT_LE(link.top() + link.height(), note.top() + note.height() + 60);
    // Measures the words and not the label, which may be wider than its text: only what can be
    // read has to stay clear of OK.
    const int linkEnd =
        dlg.lblMoreInfo->x() + QFontMetrics(dlg.lblMoreInfo->font()).horizontalAdvance("More info");
    EXPECT_LT(linkEnd, dlg.cmdOK->x()) << "the link's text stays clear of OK";
    EXPECT_TRUE(dlg.cmdOK->isDefault());
    EXPECT_EQ(dlg.lblModsSymbol->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    EXPECT_EQ(dlg.lblDelsSymbol->palette().color(QPalette::WindowText), QColor(128, 0, 0));
}

TEST_F(FolderConfirm, ResizeGrowsTheListAndRightAlignsTheButtons) {
    frmFolderRenamesConfirm dlg(ui, fs);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto rect = [](QWidget* w) { return TwipForm::TwipRect(w); };
    const QSize start = dlg.ClientSizeTwips();
    // The border and title bar, in twips. It is needed below to turn a wanted outer width into the
    // client width that resize() takes.
    const QSize frame = dlg.OuterSizeTwips() - start;
    const QRect list0 = rect(dlg.lstRenamedFolders), ok0 = rect(dlg.cmdOK);
    const QRect cmb0 = rect(dlg.cmbDir), label0 = rect(dlg.lblRenamedFolders);

    dlg.resize(dlg.PxX(start.width() + 900), dlg.PxY(start.height() + 600));
    const QSize now = dlg.ClientSizeTwips();
    // The growth is taken from the size really reached, since the 900 and 600 twips asked for are
    // rounded to whole pixels.
    const int dW = now.width() - start.width(), dH = now.height() - start.height();
    // adjusted() moves only the right and bottom edges, so the list grows in place, while
    // translated() below moves OK without changing its size.
    EXPECT_EQ(rect(dlg.lstRenamedFolders), list0.adjusted(0, 0, dW, dH));
    EXPECT_EQ(rect(dlg.cmbDir), cmb0.adjusted(0, 0, dW, 0));
    EXPECT_EQ(rect(dlg.cmdOK), ok0.translated(dW, dH));
    EXPECT_EQ(rect(dlg.lblRenamedFolders), label0);
    const QRect list = rect(dlg.lstRenamedFolders);
    const QRect clear = rect(dlg.cmdEdit[1]), select = rect(dlg.cmdEdit[0]);
    const QRect change = rect(dlg.cmdChangeFolder);
    // Written as left plus width because QRect::right() is one less than that. From the list's
    // right edge leftwards, Clear All, Select All and Change Folder now touch; the 30 twips
    // designed between them are gone after a resize.
    EXPECT_EQ(clear.left() + clear.width(), list.left() + list.width());
    EXPECT_EQ(select.left() + select.width(), clear.left());
    EXPECT_EQ(change.left() + change.width(), select.left());
    EXPECT_EQ(clear.top(), 630);
    EXPECT_EQ(change.top(), 630);
    // The note and its link keep below the list.
    EXPECT_GE(rect(dlg.lblFolderDeleteNote).top(), list.top() + list.height());

    // The window cannot be made smaller than 6405 x 3450 (outer), below
    // which the layout would stop following it: OK and Cancel stay inside.
    dlg.resize(dlg.PxX(3000 - frame.width()), dlg.PxY(2000));
    // The 15 twips are one pixel at 96 dots per inch, allowed for the rounding between pixels and
    // twips.
    EXPECT_GE(dlg.OuterSizeTwips().width(), 6405 - 15);
    EXPECT_GE(dlg.OuterSizeTwips().height(), 3450 - 15);
    for (QPushButton* button : {dlg.cmdOK, dlg.cmdCancel}) {
        EXPECT_TRUE(dlg.rect().contains(button->geometry())) << button->objectName().toStdString();
    }
    const QRect grip = rect(dlg.lblResize);
    // The grip ends exactly at the right edge once the dialog has been resized; as designed it
    // ends at 6900 of 6930.
    EXPECT_EQ(grip.left() + grip.width(), dlg.ClientSizeTwips().width());
    // Back at the first size everything has to be where it began: the layout must follow from the
    // size alone and not add up errors over several resizes.
    dlg.resize(dlg.PxX(start.width()), dlg.PxY(start.height()));
    EXPECT_EQ(rect(dlg.lstRenamedFolders), list0);
    EXPECT_EQ(rect(dlg.cmdOK), ok0);
    // Clear All ends with the list, at 90 + 6720 = 6810. Less its own width of 1005 that gives
    // 5805, its designed place.
    EXPECT_EQ(rect(dlg.cmdEdit[1]).left(), 90 + 6720 - 1005);
}

TEST_F(FolderConfirm, LoadClearsTheFlagAndRestoresThePointerAtUnload) {
    // Set to true first, as an earlier accepted dialog would leave it; otherwise the check below
    // could not tell whether loading clears it.
    ConfirmAccepted() = true;
    // Stands for a caller that is busy. Qt keeps override cursors on a stack, so the dialog can
    // lay its arrow over this one and take it off again.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        frmFolderRenamesConfirm dlg(ui, fs);
        EXPECT_FALSE(ConfirmAccepted());
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        dlg.show();
        dlg.close();  // the close box
        EXPECT_FALSE(ConfirmAccepted());
        // Checked while the dialog object still exists: closing it is what brings the wait cursor
        // back, not its destructor.
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    // Takes off the cursor set by this test, so that it does not stay on for the tests that
    // follow.
    QApplication::restoreOverrideCursor();
}
