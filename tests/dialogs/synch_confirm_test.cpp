// The synchronization confirmation: views, ticks and write-back, the edit
// buttons, OK / Cancel, the pointer and the incremental layout.
#include <QApplication>
#include <QFontInfo>
#include <QScreen>
#include <QTest>

#include "DialogTestSupport.h"
#include "frmSynchConfirm.h"
#include "kelvo/UserInterface.h"

using kelvo::CollectionPtr;
using kelvo::LibItemPtr;
using kelvo::dialogs::frmSynchConfirm;
using kelvo::dialogs::RowsOfList;
using kelvo::dialogs::TwipForm;
using namespace kelvo;
using kvdlg::Collection;
using kvdlg::Item;

namespace {

// The tests keep these pointers to read StatusOverride after the dialog has written to the same
// records. Members are initialised in the order they are declared, so the two collections must
// stay below the records they take in. A new Plan starts with an override on refused1 alone.
struct Plan {
    std::string dir1 = "\\home\\ann\\Docs";
    std::string dir2 = "\\media\\usb\\Docs";
    // Side 1 records: changes that occur to dir2.
    LibItemPtr add1 = Item("\\home\\ann\\Docs\\new.txt", SyncLibItem_Added);
    LibItemPtr mod1 = Item("\\home\\ann\\Docs\\Sub\\report.odt", SyncLibItem_Modified);
    LibItemPtr del1 = Item("\\home\\ann\\Docs\\old.txt", SyncLibItem_Deleted);
    LibItemPtr refused1 = Item("\\home\\ann\\Docs\\refused.txt", SyncLibItem_Added, true);
    LibItemPtr quiet1 = Item("\\home\\ann\\Docs\\same.txt", SyncLibItem_OK);
    LibItemPtr folder1 = Item("\\home\\ann\\Docs\\Gone", SyncLibItem_DeletedFolder);
    // Side 2 records: changes that occur to dir1.
    LibItemPtr add2 = Item("\\media\\usb\\Docs\\photo.jpg", SyncLibItem_Added);
    LibItemPtr del2 = Item("\\media\\usb\\Docs\\Sub\\draft.txt", SyncLibItem_Deleted);
    CollectionPtr col1 = Collection({add1, mod1, quiet1, del1, refused1, folder1});
    CollectionPtr col2 = Collection({add2, del2});

    // Both collections have changes, so the dialog comes up on the view of dir2 with two
    // additions, one modification and one deletion.
    void Load(frmSynchConfirm& dlg) { dlg.LoadData(dir1, dir2, col1, col2); }
};

QStringList Texts(const QListWidget* list) {
    QStringList out;
    // The whole path each row stands for (its text is relative to the view's folder).
    for (const auto& row : RowsOfList(list)) out << row.path;
    return out;
}

// A text that ends with `tail` (the counts after the folder).
#define EXPECT_THAT_TEXT(text, tail) \
    EXPECT_TRUE((text).endsWith(QStringLiteral(tail))) << (text).toStdString()

// Changes the row alone; the record learns of it when the view is left or OK is pressed. The row
// must exist.
void SetTick(QListWidget* list, int row, bool ticked) {
    list->item(row)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

}  // namespace

TEST(SynchConfirm, OpensOnTheChangesToTheSecondFolder) {
    Plan plan;
    frmSynchConfirm dlg;
    plan.Load(dlg);

    ASSERT_EQ(dlg.cmbDir->count(), 2);
    // The item data keeps the folder as it was handed over, with backslashes; the text shown is in
    // host form and may be shortened.
    EXPECT_EQ(dlg.cmbDir->itemData(0).toString().toStdString(), plan.dir1);
    EXPECT_EQ(dlg.cmbDir->itemData(1).toString().toStdString(), plan.dir2);
    EXPECT_EQ(dlg.cmbDir->currentIndex(), 1);
    EXPECT_FALSE(dlg.cmbDir->isEditable());

    // Side 1's plan, re-based into dir2, in collection order per list; the
    // records without a file change (OK, folder statuses) are not shown.
    EXPECT_EQ(Texts(dlg.lstAdds),
              QStringList({"\\media\\usb\\Docs\\new.txt", "\\media\\usb\\Docs\\refused.txt"}));
    // The record's path starts with dir1; that part is exchanged for dir2 and the rest,
    // Sub\report.odt, is kept.
    EXPECT_EQ(Texts(dlg.lstMods), QStringList({"\\media\\usb\\Docs\\Sub\\report.odt"}));
    EXPECT_EQ(Texts(dlg.lstDels), QStringList({"\\media\\usb\\Docs\\old.txt"}));
    // An item already refused at an earlier showing comes up unticked.
    auto adds = RowsOfList(dlg.lstAdds);
    EXPECT_TRUE(adds[0].ticked);
    EXPECT_FALSE(adds[1].ticked);
}

TEST(SynchConfirm, EachSwitchWritesBackTheViewBeingLeft) {
    Plan plan;
    frmSynchConfirm dlg;
    plan.Load(dlg);

    // An override means refused, so an unticked row ends as StatusOverride true and a ticked one
    // as false.
    SetTick(dlg.lstDels, 0, false);  // keep old.txt in dir2
    EXPECT_FALSE(plan.del1->StatusOverride()) << "nothing is written before a switch";
    // The view being left must be written before the lists are refilled, since the refill discards
    // its rows and their ticks.
    dlg.cmbDir->setCurrentIndex(0);
    EXPECT_TRUE(plan.del1->StatusOverride());
    // The view of dir1 is made from side 2's records: what is new in dir2 will be added to dir1.
    EXPECT_EQ(Texts(dlg.lstAdds), QStringList({"\\home\\ann\\Docs\\photo.jpg"}));
    EXPECT_EQ(Texts(dlg.lstMods), QStringList());
    EXPECT_EQ(Texts(dlg.lstDels), QStringList({"\\home\\ann\\Docs\\Sub\\draft.txt"}));

    SetTick(dlg.lstAdds, 0, false);
    dlg.cmbDir->setCurrentIndex(1);
    EXPECT_TRUE(plan.add2->StatusOverride());
    // Back in the first view, the earlier untick is read back from the item.
    EXPECT_FALSE(RowsOfList(dlg.lstDels)[0].ticked);
    // Ticking the refused row again and confirming clears its override.
    SetTick(dlg.lstAdds, 1, true);
    // OK writes the view on screen. The refusal of photo.jpg belongs to the other view and was
    // already written by the switch away from it.
    dlg.cmdOK->click();
    EXPECT_TRUE(ConfirmAccepted());
    EXPECT_FALSE(plan.refused1->StatusOverride());
    EXPECT_TRUE(plan.del1->StatusOverride());
    EXPECT_TRUE(plan.add2->StatusOverride());
    // Records whose rows stayed ticked come out without an override, and so do the two that had no
    // row.
    EXPECT_FALSE(plan.add1->StatusOverride());
    EXPECT_FALSE(plan.mod1->StatusOverride());
    EXPECT_FALSE(plan.del2->StatusOverride());
    EXPECT_FALSE(plan.quiet1->StatusOverride());
    EXPECT_FALSE(plan.folder1->StatusOverride());
}

TEST(SynchConfirm, CancelKeepsOnlyWhatASwitchAlreadyWrote) {
    Plan plan;
    frmSynchConfirm dlg;
    plan.Load(dlg);
    SetTick(dlg.lstAdds, 0, false);
    dlg.cmbDir->setCurrentIndex(0);  // writes the untick of new.txt
    SetTick(dlg.lstDels, 0, false);  // draft.txt: unticked, never written
    // Cancel drops the ticks of the view on screen, but does not take back what an earlier switch
    // has written.
    dlg.cmdCancel->click();
    EXPECT_FALSE(ConfirmAccepted());
    EXPECT_TRUE(plan.add1->StatusOverride());
    EXPECT_FALSE(plan.del2->StatusOverride());
    EXPECT_FALSE(dlg.isVisible());
}

TEST(SynchConfirm, CancelRightAwayWritesNothing) {
    // One plan serves all three rounds: if one way of cancelling wrote an override, it would be
    // seen in that round and would remain for the next.
    Plan plan;
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        frmSynchConfirm dlg;
        plan.Load(dlg);
        SetTick(dlg.lstAdds, 0, false);
        SetTick(dlg.lstMods, 0, false);
        // The form is shown first, since otherwise the check that it is gone afterwards would hold
        // without any cancelling.
        dlg.show();
        if (how == 0) dlg.cmdCancel->click();
        if (how == 1) QTest::keyClick(&dlg, Qt::Key_Escape);
        if (how == 2) dlg.close();  // the close box
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_FALSE(ConfirmAccepted());
        EXPECT_FALSE(plan.add1->StatusOverride());
        EXPECT_FALSE(plan.mod1->StatusOverride());
    }
}

TEST(SynchConfirm, AViewWithoutChangesShowsEmptyListsAndOkWritesNothing) {
    std::string d1 = "\\a", d2 = "\\b";
    // Both records start with an override. Neither has a row, so a write-back that touched more
    // than the shown rows could clear it, which the last two checks would catch.
    auto quiet = Item("\\a\\x.txt", SyncLibItem_OK, true);
    auto folder = Item("\\a\\F", SyncLibItem_RenamedFolder, true);
    CollectionPtr c1 = Collection({quiet, folder}), c2 = Collection({});
    frmSynchConfirm dlg;
    dlg.LoadData(d1, d2, c1, c2);
    EXPECT_EQ(dlg.lstAdds->count() + dlg.lstMods->count() + dlg.lstDels->count(), 0);
    // The switch passes through the second view as well, so the write-back runs for empty lists on
    // both sides.
    dlg.cmbDir->setCurrentIndex(0);
    EXPECT_EQ(dlg.lstAdds->count() + dlg.lstMods->count() + dlg.lstDels->count(), 0);
    dlg.cmdOK->click();
    EXPECT_TRUE(ConfirmAccepted());
    EXPECT_TRUE(quiet->StatusOverride());
    EXPECT_TRUE(folder->StatusOverride());
}

TEST(SynchConfirm, AMissingCollectionShowsNothing) {
    std::string d1 = "\\a", d2 = "\\b";
    auto add = Item("\\b\\x.txt", SyncLibItem_Added);
    // A null pointer, in contrast to the empty collection of the test above; the dialog must treat
    // it as a side without records.
    CollectionPtr none, c2 = Collection({add});
    frmSynchConfirm dlg;
    dlg.LoadData(d1, d2, none, c2);
    // The only changes are those to \a: the dialog opens on them.
    EXPECT_EQ(dlg.cmbDir->currentIndex(), 0);
    ASSERT_EQ(dlg.lstAdds->count(), 1);
    dlg.lstAdds->item(0)->setCheckState(Qt::Unchecked);
    // Leaving the view of \a writes the untick, and the view entered next has no collection behind
    // it.
    dlg.cmbDir->setCurrentIndex(1);
    EXPECT_EQ(dlg.lstAdds->count(), 0);
    EXPECT_TRUE(add->StatusOverride());
    // Pressed while the view without a collection is on screen, so the write-back has to cope with
    // the null pointer too.
    dlg.cmdOK->click();
    EXPECT_TRUE(ConfirmAccepted());
}

TEST(SynchConfirm, RowsWriteBackToTheirOwnRecords) {
    // The records' paths differ in letter case from the folder handed over,
    // and one lies elsewhere: each row still reaches the record it shows.
    std::string d1 = "\\Home\\Ann", d2 = "\\Backup";
    auto a = Item("\\home\\ann\\A.txt", SyncLibItem_Added);
    auto b = Item("\\HOME\\ANN\\b.txt", SyncLibItem_Modified);
    auto odd = Item("\\x", SyncLibItem_Deleted);  // shorter than the root: shown as it stands
    CollectionPtr c1 = Collection({a, b, odd}), c2 = Collection({});
    frmSynchConfirm dlg;
    dlg.LoadData(d1, d2, c1, c2);
    EXPECT_EQ(Texts(dlg.lstAdds), QStringList({"\\Backup\\A.txt"}));
    EXPECT_EQ(Texts(dlg.lstMods), QStringList({"\\Backup\\b.txt"}));
    EXPECT_EQ(Texts(dlg.lstDels), QStringList({"\\x"}));
    // A row's displayed path differs from its record's path here, so the write-back cannot find
    // its record by comparing the two as they stand. The row left ticked shows that no neighbour
    // is hit.
    SetTick(dlg.lstMods, 0, false);
    SetTick(dlg.lstDels, 0, false);
    dlg.cmdOK->click();
    EXPECT_FALSE(a->StatusOverride());
    EXPECT_TRUE(b->StatusOverride());
    EXPECT_TRUE(odd->StatusOverride());
}

TEST(SynchConfirm, SelectAllAndClearAllBeforeAnyFocusDoNothing) {
    Plan plan;
    frmSynchConfirm dlg;
    plan.Load(dlg);
    EXPECT_EQ(dlg.LastFocusedList(), nullptr);
    EXPECT_FALSE(dlg.cmdEdit[0]->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.cmdEdit[1]->isVisibleTo(&dlg));
    // click() also works on a hidden button, so the handler runs although no list has had the
    // focus, and it must accept the null LastFocusedList.
    dlg.cmdEdit[0]->click();
    dlg.cmdEdit[1]->click();
    EXPECT_TRUE(RowsOfList(dlg.lstAdds)[0].ticked);
    // refused.txt stays unticked after Select All and new.txt stays ticked after Clear All, so
    // neither button has done anything.
    EXPECT_FALSE(RowsOfList(dlg.lstAdds)[1].ticked);
    EXPECT_TRUE(RowsOfList(dlg.lstDels)[0].ticked);
}

TEST(SynchConfirm, EditButtonsFollowTheFocusedList) {
    Plan plan;
    frmSynchConfirm dlg;
    plan.Load(dlg);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    // Focus changes are delivered only to the active window, and the buttons depend on them.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    EXPECT_EQ(QApplication::focusWidget(), dlg.cmdOK);
    EXPECT_FALSE(dlg.cmdEdit[0]->isVisible());

    dlg.lstMods->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(dlg.LastFocusedList(), dlg.lstMods);
    ASSERT_TRUE(dlg.cmdEdit[0]->isVisible());
    ASSERT_TRUE(dlg.cmdEdit[1]->isVisible());
    // Positions are compared in twips, which keeps the expected numbers the same at any screen
    // resolution.
    const QRect list = TwipForm::TwipRect(dlg.lstMods);
    const QRect selectAll = TwipForm::TwipRect(dlg.cmdEdit[0]);
    const QRect clearAll = TwipForm::TwipRect(dlg.cmdEdit[1]);
    // The pair sits directly above the list, flush with its right edge. The list ends at 90 + 6765
    // = 6855, so Select All starts at 5850 and Clear All one button width before it, at 4845; both
    // have their top at 2370.
    EXPECT_EQ(selectAll, QRect(90 + 6765 - 1005, 2610 - 240, 1005, 240));
    EXPECT_EQ(clearAll, QRect(selectAll.left() - 1005, 2610 - 240, 1005, 240));
    // Left plus width is used because QRect::right() gives one less than the real edge.
    EXPECT_EQ(selectAll.left() + selectAll.width(), list.left() + list.width());

    // The buttons act on the list that had the focus, and hand it back.
    dlg.cmdEdit[1]->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(dlg.cmdEdit[0]->isVisible());
    dlg.cmdEdit[1]->click();
    EXPECT_FALSE(RowsOfList(dlg.lstMods)[0].ticked);
    // With the focus back in the list, the buttons stay up and a further click still has its
    // target.
    EXPECT_EQ(QApplication::focusWidget(), dlg.lstMods);
    EXPECT_TRUE(RowsOfList(dlg.lstAdds)[0].ticked) << "other lists untouched";
    EXPECT_FALSE(plan.mod1->StatusOverride()) << "nothing written before UpdateData";

    // Moving between the two buttons keeps them.
    dlg.cmdEdit[0]->setFocus(Qt::TabFocusReason);
    dlg.cmdEdit[1]->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(dlg.cmdEdit[0]->isVisible());
    dlg.cmdEdit[0]->click();
    EXPECT_TRUE(RowsOfList(dlg.lstMods)[0].ticked);

    // A new list takes the buttons along; focus elsewhere hides them.
    dlg.lstAdds->setFocus(Qt::TabFocusReason);
    // The additions start at 855 and a button is 240 high, so the buttons now stand at 615.
    EXPECT_EQ(TwipForm::TwipRect(dlg.cmdEdit[0]).top(), 855 - 240);
    dlg.cmdEdit[1]->click();
    EXPECT_FALSE(RowsOfList(dlg.lstAdds)[0].ticked);
    EXPECT_FALSE(RowsOfList(dlg.lstAdds)[1].ticked);
    dlg.cmdCancel->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(dlg.cmdEdit[0]->isVisible());
    EXPECT_FALSE(dlg.cmdEdit[1]->isVisible());
    // The three results reflect the last state of the rows: both additions were cleared, while
    // report.odt was cleared and then selected again. refused1 keeps the override it had from the
    // start.
    dlg.cmdOK->click();
    EXPECT_TRUE(plan.add1->StatusOverride());
    EXPECT_TRUE(plan.refused1->StatusOverride());
    EXPECT_FALSE(plan.mod1->StatusOverride());
}

TEST(SynchConfirm, ClearAllOnAnEmptyFocusedListDoesNothing) {
    Plan plan;
    frmSynchConfirm dlg;
    plan.Load(dlg);
    dlg.cmbDir->setCurrentIndex(0);  // dir1's view: no modifications
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    // An empty list can take the focus too and becomes the target. Clear All must then find no
    // rows, and must not fall back to another list.
    dlg.lstMods->setFocus(Qt::TabFocusReason);
    dlg.cmdEdit[1]->click();
    EXPECT_TRUE(RowsOfList(dlg.lstAdds)[0].ticked);
    EXPECT_TRUE(RowsOfList(dlg.lstDels)[0].ticked);
}

TEST(SynchConfirm, LoadClearsTheFlagAndHandlesThePointer) {
    // ConfirmAccepted() hands out the flag itself, so it can be set here as if left over from an
    // earlier confirmation. The check after the construction shows that a new dialog resets it
    // before any data is loaded.
    ConfirmAccepted() = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);  // a run's busy pointer
    {
        frmSynchConfirm dlg;
        EXPECT_FALSE(ConfirmAccepted());
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        // Qt keeps override pointers on a stack. The form shows an arrow over the run's wait
        // pointer, so that the user does not see a busy pointer while a decision is asked for.
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        Plan plan;
        plan.Load(dlg);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        // The pointer is given back when the form is closed, not when it is destroyed: dlg still
        // exists at the next check.
        dlg.cmdOK->click();
        // Unloading gives the run its pointer back.
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    // Takes off the entry this test pushed. A null pointer afterwards proves that the dialog left
    // nothing on the stack.
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    {
        // Without a busy pointer there is nothing to cover, so the form must not add an override
        // of its own.
        frmSynchConfirm dlg;
        Plan plan;
        plan.Load(dlg);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(SynchConfirm, ControlsAsDesigned) {
    frmSynchConfirm dlg;
    EXPECT_EQ(dlg.windowTitle(), "Confirm Synchronization");
    EXPECT_FALSE(dlg.windowIcon().isNull());
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(dlg.ClientSizeTwips(), QSize(6975, 6555));
    // Centred on the screen.
    const QRect screen = dlg.screen()->geometry();
    EXPECT_EQ(dlg.pos(),
              QPoint(screen.x() + screen.width() / 2 - dlg.frameGeometry().width() / 2,
                     screen.y() + screen.height() / 2 - dlg.frameGeometry().height() / 2));
    // Rectangles are left, top, width and height in twips. A null text means that the text is not
    // checked, as for the lists and the direction box.
    struct Row {
        const char* name;
        QWidget* widget;
        QRect twips;
        const char* text;
    };
    // The edit buttons have their design places here because no list has the focus yet; the first
    // list to get it moves them above itself.
    const Row rows[] = {
        {"imgSynch", dlg.imgSynch, {45, 0, 480, 480}, ""},
        {"lblDir", dlg.lblDir, {675, 90, 2580, 240}, "The following changes will occur to:"},
        {"cmbDir", dlg.cmbDir, {3285, 45, 3570, 315}, nullptr},
        {"lblAddsSymbol", dlg.lblAddsSymbol, {90, 585, 240, 285}, "+"},
        {"lblAdds", dlg.lblAdds, {360, 630, 3660, 240}, "The following files will be added:"},
        {"lstAdds", dlg.lstAdds, {90, 855, 6765, 1410}, nullptr},
        {"lblModsSymbol", dlg.lblModsSymbol, {90, 2385, 240, 240}, "a"},
        {"lblMods", dlg.lblMods, {360, 2385, 3660, 240}, "The following files will be modified:"},
        {"lstMods", dlg.lstMods, {90, 2610, 6765, 1410}, nullptr},
        {"lblDelsSymbol", dlg.lblDelsSymbol, {90, 4140, 240, 195}, "r"},
        {"lblDels", dlg.lblDels, {360, 4140, 3660, 240}, "The following files will be deleted:"},
        {"lstDels", dlg.lstDels, {90, 4365, 6765, 1410}, nullptr},
        {"cmdEdit", dlg.cmdEdit[0], {4815, 4095, 1005, 240}, "Select All"},
        {"cmdEdit", dlg.cmdEdit[1], {5850, 4095, 1005, 240}, "Clear All"},
        {"cmdOK", dlg.cmdOK, {4500, 6030, 1140, 375}, "OK"},
        {"cmdCancel", dlg.cmdCancel, {5715, 6030, 1140, 375}, "Cancel"},
        {"lblResize", dlg.lblResize, {6795, 6345, 195, 195}, "p"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Both edit buttons carry the same object name, so findChild only proves that the name is
        // present. Their index property, checked below, tells them apart.
        EXPECT_EQ(r.widget->objectName(), r.name);
        EXPECT_EQ(dlg.findChild<QWidget*>(r.name) != nullptr, true);
        EXPECT_EQ(TwipForm::TwipRect(r.widget), r.twips);
        // The pixel rectangle is the twip rectangle at the screen's DPI.
        EXPECT_EQ(r.widget->geometry().left(), dlg.PxX(r.twips.left()));
        EXPECT_EQ(r.widget->geometry().top(), dlg.PxY(r.twips.top()));
        EXPECT_NEAR(r.widget->geometry().width(), dlg.PxX(r.twips.width()), 1);
        EXPECT_NEAR(r.widget->geometry().height(), dlg.PxY(r.twips.height()), 1);
        if (r.text != nullptr) {
            if (auto* label = qobject_cast<QLabel*>(r.widget)) {
                EXPECT_EQ(label->text(), r.text);
            } else if (auto* button = qobject_cast<QPushButton*>(r.widget)) {
                // The ampersand only marks the access key and is not part of the wording.
                EXPECT_EQ(button->text().remove('&'), r.text);
            }
        }
    }
    EXPECT_EQ(dlg.cmdEdit[0]->property("index").toInt(), 0);
    EXPECT_EQ(dlg.cmdEdit[1]->property("index").toInt(), 1);
    EXPECT_TRUE(dlg.cmdOK->isDefault());
    EXPECT_EQ(dlg.lblAddsSymbol->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(dlg.lblModsSymbol->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    EXPECT_EQ(dlg.lblDelsSymbol->palette().color(QPalette::WindowText), QColor(128, 0, 0));
    EXPECT_TRUE(dlg.lblAddsSymbol->font().bold());
    EXPECT_DOUBLE_EQ(dlg.lblAddsSymbol->font().pointSizeF(), 14.25);
    EXPECT_DOUBLE_EQ(dlg.lblDels->font().pointSizeF(), 8.25);
    // Where the symbol font is missing the glyphs are drawn, never shown as
    // the bare letters.
    if (!kelvo::dialogs::HasFontFamily("Marlett")) {
        EXPECT_TRUE(dlg.lblModsSymbol->Drawn());
    }
}

TEST(SynchConfirm, ResizeMovesTheGroupsByThirds) {
    frmSynchConfirm dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto rect = [](QWidget* w) { return TwipForm::TwipRect(w); };
    // The places before the resize are kept, because the expectations are shifts from them and not
    // fixed numbers.
    const QRect adds0 = rect(dlg.lstAdds), mods0 = rect(dlg.lstMods), dels0 = rect(dlg.lstDels);
    const QRect lblMods0 = rect(dlg.lblMods), symMods0 = rect(dlg.lblModsSymbol);
    const QRect lblDels0 = rect(dlg.lblDels), symDels0 = rect(dlg.lblDelsSymbol);
    const QRect ok0 = rect(dlg.cmdOK), cancel0 = rect(dlg.cmdCancel), cmb0 = rect(dlg.cmbDir);
    const QRect fixed[] = {rect(dlg.lblAdds), rect(dlg.lblAddsSymbol), rect(dlg.lblDir),
                           rect(dlg.imgSynch)};

    const QSize start = dlg.ClientSizeTwips();
    dlg.resize(dlg.PxX(start.width() + 600), dlg.PxY(start.height() + 300));
    // The size is read back because the window has whole pixels only. Expected widths use the
    // difference actually reached, not the 600 asked for.
    const QSize now = dlg.ClientSizeTwips();
    const int dW = now.width() - start.width(), dH = now.height() - start.height();
    // At 96 DPI 300 twips are 20 pixels. The fixed steps of 100 and 200 below hold only for a
    // height gain of exactly 300, so the test stops here otherwise.
    ASSERT_EQ(dH, 300) << "the test assumes a DPI at which 300 twips are whole pixels";
    // The top group stays where it is and its list takes the first third of the new height.
    EXPECT_EQ(rect(dlg.lstAdds), adds0.adjusted(0, 0, dW, 100));
    EXPECT_EQ(rect(dlg.lblMods), lblMods0.translated(0, 100));
    EXPECT_EQ(rect(dlg.lblModsSymbol), symMods0.translated(0, 100));
    // The middle group moves down by the third the upper list took, and its list grows by another.
    EXPECT_EQ(rect(dlg.lstMods),
              QRect(mods0.left(), mods0.top() + 100, mods0.width() + dW, mods0.height() + 100));
    EXPECT_EQ(rect(dlg.lblDels), lblDels0.translated(0, 200));
    EXPECT_EQ(rect(dlg.lblDelsSymbol), symDels0.translated(0, 200));
    // The last group moves by the two thirds above it and its list takes the third one, so the
    // lists use up the whole 300 and the gaps between the groups stay the same.
    EXPECT_EQ(rect(dlg.lstDels),
              QRect(dels0.left(), dels0.top() + 200, dels0.width() + dW, dels0.height() + 100));
    // The buttons keep their size and follow the lower right corner, by the full difference in
    // both directions.
    EXPECT_EQ(rect(dlg.cmdOK), ok0.translated(dW, 300));
    EXPECT_EQ(rect(dlg.cmdCancel), cancel0.translated(dW, 300));
    EXPECT_EQ(rect(dlg.cmbDir), cmb0.adjusted(0, 0, dW, 0));
    EXPECT_EQ(rect(dlg.lblAdds), fixed[0]);
    EXPECT_EQ(rect(dlg.lblAddsSymbol), fixed[1]);
    EXPECT_EQ(rect(dlg.lblDir), fixed[2]);
    EXPECT_EQ(rect(dlg.imgSynch), fixed[3]);
    const QRect grip = rect(dlg.lblResize);
    EXPECT_EQ(grip.left() + grip.width(), now.width());
    EXPECT_EQ(grip.top() + grip.height(), now.height());
    // The layout works with differences, so the size it was last made for must be kept up to date;
    // the next resize starts from it.
    EXPECT_EQ(dlg.LastLayoutSize(), now);
}

TEST(SynchConfirm, TheWindowCannotShrinkBelowItsButtonsAndGrowingAgainCatchesUp) {
    frmSynchConfirm dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto rect = [](QWidget* w) { return TwipForm::TwipRect(w); };
    const QSize start = dlg.ClientSizeTwips();
    const QRect mods0 = rect(dlg.lstMods), ok0 = rect(dlg.cmdOK), dels0 = rect(dlg.lstDels);

    // Asked for less than the layout follows, the window keeps that size:
    // OK and Cancel stay inside it, the grip in its corner.
    dlg.resize(dlg.PxX(3000), dlg.PxY(2500));
    // The limits are outer sizes, frame included. The 15 twips are one pixel at 96 DPI and allow
    // for rounding.
    EXPECT_GE(dlg.OuterSizeTwips().width(), 4890 - 15);
    EXPECT_GE(dlg.OuterSizeTwips().height(), 4620 - 15);
    // The buttons lie at the lower right, so they would be the first to leave a window that is too
    // small.
    for (QPushButton* button : {dlg.cmdOK, dlg.cmdCancel}) {
        EXPECT_TRUE(dlg.rect().contains(button->geometry())) << button->objectName().toStdString();
    }
    QRect grip = rect(dlg.lblResize);
    EXPECT_EQ(grip.left() + grip.width(), dlg.ClientSizeTwips().width());
    EXPECT_EQ(grip.top() + grip.height(), dlg.ClientSizeTwips().height());

    // Growing again applies the whole difference from the last layout.
    dlg.resize(dlg.PxX(start.width() + 150), dlg.PxY(start.height() + 900));
    const QSize now = dlg.ClientSizeTwips();
    const int dW = now.width() - start.width(), dH = now.height() - start.height();
    EXPECT_EQ(rect(dlg.lstMods), QRect(mods0.left(), mods0.top() + dH / 3, mods0.width() + dW,
                                       mods0.height() + dH / 3));
    // One third is cut to a whole number first and then doubled, as the groups move. For a
    // difference of 890 that gives 2 * 296 = 592, where two thirds taken at once would give 593.
    EXPECT_EQ(rect(dlg.lstDels).top(), dels0.top() + 2 * (dH / 3));
    EXPECT_EQ(rect(dlg.cmdOK), ok0.translated(dW, dH));

    // And going back to the design size restores the design layout.
    dlg.resize(dlg.PxX(start.width()), dlg.PxY(start.height()));
    // An exact match shows that the steps down and up have cancelled out, without rounding errors
    // that add up.
    EXPECT_EQ(rect(dlg.lstMods), mods0);
    EXPECT_EQ(rect(dlg.lstDels), dels0);
    EXPECT_EQ(rect(dlg.cmdOK), ok0);
}

TEST(SynchConfirm, DestroyedWithTheFocusInAList) {
    Plan plan;
    // Held by pointer so that the form can be destroyed at a chosen moment, while its list still
    // has the focus.
    auto dlg = std::make_unique<frmSynchConfirm>();
    plan.Load(*dlg);
    dlg->show();
    QApplication::setActiveWindow(dlg.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    dlg->lstDels->setFocus(Qt::TabFocusReason);
    // Visible buttons prove that the form has taken note of the focused list, which is the state
    // the destruction has to cope with.
    ASSERT_TRUE(dlg->cmdEdit[0]->isVisible());
    dlg.reset();  // the focused list goes with the form: nothing may reach it
    // Events still waiting after the destruction are delivered now, so that one aimed at the
    // former form would show itself within this test.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST(SynchConfirm, DraggingTheSizeGripResizesTheWindow) {
    frmSynchConfirm dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QSize start = dlg.size();
    QWidget* grip = dlg.lblResize;
    EXPECT_EQ(grip->cursor().shape(), Qt::SizeFDiagCursor);
    const QPoint at(5, 5);
    // Qt reports no changed button for a move, only the buttons held down; at the release the
    // button has changed and none is held. sendEvent delivers at once, without the window system
    // in between.
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        QMouseEvent e(type, local, grip->mapToGlobal(local),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(grip, &e);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    // The screen position is worked out from where the grip stands at each call. The move lands 40
    // by 30 pixels away from the press. By the release the grip has followed the corner, so that
    // point lies further out again, but the expected size counts the move only.
    send(QEvent::MouseMove, at + QPoint(40, 30), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at + QPoint(40, 30), Qt::NoButton);
    // Where the window system resizes by itself the window size is its
    // business; offscreen the grip follows the pointer.
    if (QGuiApplication::platformName() == "offscreen") {
        EXPECT_EQ(dlg.size(), start + QSize(40, 30));
        // The grip must end in the corner of the resized window, or the next drag would start from
        // the wrong place.
        const QRect r = TwipForm::TwipRect(dlg.lblResize);
        EXPECT_EQ(r.left() + r.width(), dlg.ClientSizeTwips().width());
    }
}

TEST(SynchConfirm, ShownModallyThroughTheSeam) {
    Plan plan;
    frmSynchConfirm dlg;
    plan.Load(dlg);
    // Registered before Show, because the handler plays the user while the dialog is up. It is
    // chosen by the form's name, which is what makes the cast to frmSynchConfirm valid.
    kvdlg::OnModal("frmSynchConfirm", [](QWidget* w) {
        auto* dlg = static_cast<frmSynchConfirm*>(w);
        dlg->lstAdds->item(0)->setCheckState(Qt::Unchecked);
        QTest::keyClick(dlg, Qt::Key_Return);  // Enter presses OK
    });
    // Called through the interface, as a caller that does not know the form's class would do it.
    // The results are there to read once Show has returned.
    ISynchConfirmDialog& seam = dlg;
    seam.Show();
    EXPECT_TRUE(ConfirmAccepted());
    EXPECT_TRUE(plan.add1->StatusOverride());
}

// A row whose change settles a conflict carries a marker and a tooltip with
// both sides' dates; the other rows stay plain, and the row text (which the
// user reads and the write-back never uses) is the path as for any row.
TEST(SynchConfirm, ConflictRowsCarryAMarkerAndBothDates) {
    Plan plan;
    // The mark is set before Load, since the rows get their icon and tooltip from the records
    // there.
    ConflictMark mark;
    mark.winner = 1;
    mark.dir1 = ConflictVersion{plan.mod1->File(), true, 46379.4375, 18244};  // 2026-12-23 10:30:00
    // The fraction is the part of the day gone by: 0.25 is 06:00, and 0.4375 above is 10:30. These
    // are the times the tooltip must name.
    mark.dir2 = ConflictVersion{"\\media\\usb\\Docs\\Sub\\report.odt", true, 46379.25, 17};
    plan.mod1->SetConflict(std::make_shared<const ConflictMark>(mark));
    frmSynchConfirm dlg;
    plan.Load(dlg);

    ASSERT_EQ(dlg.lstMods->count(), 1);
    QListWidgetItem* conflict = dlg.lstMods->item(0);
    EXPECT_EQ(conflict->text().toStdString(), "Sub/report.odt");
    EXPECT_FALSE(conflict->icon().isNull());
    const std::string tip = conflict->toolTip().toStdString();
    // A search from the end that is limited to position 0 tests for a beginning: the tooltip must
    // open with the whole path in the folder being changed, as for other rows, and the conflict
    // follows below it.
    EXPECT_EQ(tip.rfind("/media/usb/Docs/Sub/report.odt\n", 0), 0u) << tip;
    EXPECT_NE(tip.find("Conflict"), std::string::npos) << tip;
    EXPECT_NE(tip.find("dir1: modified 2026-12-23 10:30:00, 18244 bytes"), std::string::npos)
        << tip;
    EXPECT_NE(tip.find("dir2: modified 2026-12-23 06:00:00, 17 bytes"), std::string::npos) << tip;
    EXPECT_NE(tip.find("trash"), std::string::npos) << tip;
    // The lists without conflicts are checked row by row. Their tooltips are not empty, as they
    // hold the path, so only the word is ruled out.
    for (QListWidget* list : {dlg.lstAdds, dlg.lstDels}) {
        for (int i = 0; i < list->count(); ++i) {
            EXPECT_TRUE(list->item(i)->icon().isNull());
            EXPECT_FALSE(list->item(i)->toolTip().contains(QStringLiteral("Conflict")));
        }
    }
    // Unticking a conflict row refuses it like any other.
    SetTick(dlg.lstMods, 0, false);
    dlg.cmdOK->click();
    EXPECT_TRUE(plan.mod1->StatusOverride());
}

// What the user reads in the dialog on this system: folders and rows in host
// form, rows relative to their folder with the whole path in their tooltip,
// the counts of each view in the direction box, and the view with changes
// opened first.
TEST(SynchConfirm, ShowsHostPathsRelativeRowsToolTipsAndCounts) {
    Plan plan;
    frmSynchConfirm dlg;
    plan.Load(dlg);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // The tooltip of an entry keeps the counts in words whatever the width of the box. Only shown
    // rows count: the unchanged file and the folder are missing from side 1's figures, while the
    // refused addition is included.
    EXPECT_EQ(dlg.cmbDir->itemData(0, Qt::ToolTipRole).toString(),
              "/home/ann/Docs (1 added, 1 deleted)");
    EXPECT_EQ(dlg.cmbDir->itemData(1, Qt::ToolTipRole).toString(),
              "/media/usb/Docs (2 added, 1 modified, 1 deleted)");
    // At the designed width the counts show as a total; wider, in words.
    EXPECT_THAT_TEXT(dlg.cmbDir->itemText(1), "(4 changes)");
    // The direction box grows with the window, so its texts must be made anew at a resize and not
    // only at loading.
    dlg.resize(dlg.PxX(12000), dlg.height());
    EXPECT_THAT_TEXT(dlg.cmbDir->itemText(0), "(1 added, 1 deleted)");
    EXPECT_THAT_TEXT(dlg.cmbDir->itemText(1), "(2 added, 1 modified, 1 deleted)");
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(dlg.cmbDir->itemText(i).contains('\\'));

    const auto mods = RowsOfList(dlg.lstMods);
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(mods[0].text, "Sub/report.odt");
    EXPECT_EQ(mods[0].toolTip, "/media/usb/Docs/Sub/report.odt");
    // Text and tooltip are in host form, while the row's own path keeps the backslashes of the
    // records.
    EXPECT_EQ(mods[0].path, "\\media\\usb\\Docs\\Sub\\report.odt");
    // Eliding in the middle leaves the file name at the end of a long row readable.
    EXPECT_EQ(dlg.lstMods->textElideMode(), Qt::ElideMiddle);
}

TEST(SynchConfirm, OpensOnTheFirstViewThatHasChanges) {
    struct Case {
        const char* what;
        bool toDir2, toDir1;
        int opens;
    };
    // The view of dir2 comes first. The dialog opens on dir1 in one case only: dir2 has no changes
    // and dir1 has some.
    const Case cases[] = {
        {"changes to both", true, true, 1},
        {"changes to dir2 only", true, false, 1},
        {"changes to dir1 only", false, true, 0},
        {"no changes", false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string d1 = "\\home\\ann", d2 = "\\media\\usb";
        // The record is there in every case; with the status OK it does not count as a change, so
        // the choice depends on statuses and not on empty collections.
        CollectionPtr c1 =
            Collection({Item(d1 + "\\a.txt", c.toDir2 ? SyncLibItem_Deleted : SyncLibItem_OK)});
        CollectionPtr c2 =
            Collection({Item(d2 + "\\b.txt", c.toDir1 ? SyncLibItem_Deleted : SyncLibItem_OK)});
        frmSynchConfirm dlg;
        dlg.LoadData(d1, d2, c1, c2);
        EXPECT_EQ(dlg.cmbDir->currentIndex(), c.opens);
        // Enter confirms only what is on screen.
        EXPECT_EQ(dlg.lstDels->count(), (c.opens == 1 ? c.toDir2 : c.toDir1) ? 1 : 0);
    }
}

TEST(SynchConfirm, SelectAllAndClearAllByTheirAccessKeysFromAList) {
    Plan plan;
    frmSynchConfirm dlg;
    plan.Load(dlg);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QApplication::setActiveWindow(&dlg);
    dlg.lstAdds->setFocus(Qt::TabFocusReason);
    // Lets the focus change take effect first, because an access key reaches its button only while
    // that button is visible.
    QApplication::processEvents();
    ASSERT_TRUE(dlg.cmdEdit[1]->isVisible());
    // The key goes to the form and not to the list, so the button has to be found by its access
    // key.
    QTest::keyClick(&dlg, Qt::Key_C, Qt::AltModifier);
    QTest::qWait(300);  // an access key presses its button as a click would
    for (const auto& row : RowsOfList(dlg.lstAdds)) EXPECT_FALSE(row.ticked) << "Alt+C clears";
    // Works only if the first press left the buttons visible, with the list still as their target.
    // refused.txt is ticked afterwards as well, although it came up unticked.
    QTest::keyClick(&dlg, Qt::Key_S, Qt::AltModifier);
    QTest::qWait(300);
    for (const auto& row : RowsOfList(dlg.lstAdds)) EXPECT_TRUE(row.ticked) << "Alt+S selects";
    // The other lists were not touched.
    EXPECT_TRUE(RowsOfList(dlg.lstDels)[0].ticked);
    dlg.reject();
}
