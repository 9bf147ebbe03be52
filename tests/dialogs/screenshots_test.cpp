// Pictures of every dialog in every mode, filled with a realistic plan, for
// people to look at: <build>/screenshots/*.png. The checks here are the ones
// a picture shows at a glance: no text is cut off by its control.
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include "DialogTestSupport.h"
#include "frmAddProgram.h"
#include "frmFolderRenamesConfirm.h"
#include "frmSynchConfirm.h"

using namespace kelvo;
using kelvo::dialogs::frmAddProgram;
using kelvo::dialogs::frmFolderRenamesConfirm;
using kelvo::dialogs::frmSynchConfirm;
using kvdlg::Collection;
using kvdlg::Item;

namespace {

// A set and non-empty KELVO_SCREENSHOT_DIR wins over the screenshots folder below the current
// directory. The folder is made with its missing parents, and the result of that is not looked at
// here: a folder that could not be made shows up as a failed save in Save.
QString ShotDir() {
    QString dir = qEnvironmentVariable("KELVO_SCREENSHOT_DIR");
    if (dir.isEmpty()) dir = QDir::currentPath() + "/screenshots";
    QDir().mkpath(dir);
    return dir;
}

// The name comes without an extension; the one added here also picks the PNG format. A failed
// ASSERT leaves this helper only, so the calling test runs on to its next picture.
void Save(QWidget* w, const char* name) {
    // Pending resize, layout and paint events are delivered first, so that the picture shows the
    // state the test has just set.
    QApplication::processEvents();
    const QString path = ShotDir() + "/" + name + ".png";
    ASSERT_TRUE(w->grab().save(path)) << path.toStdString();
    std::cout << "picture: " << path.toStdString() << "\n";
}

// Every label and button of a form shows its whole text.
void ExpectTextsFit(QWidget* form) {
    for (QLabel* label : form->findChildren<QLabel*>()) {
        // A wrapping label uses several lines, so the width of its text on one line proves
        // nothing. isVisibleTo asks about the label within its form, so labels hidden on purpose
        // are left out.
        if (label->wordWrap() || label->text().isEmpty() || !label->isVisibleTo(form)) continue;
        // These labels hold a single letter that stands for a glyph, so the letter's width says
        // nothing about what is seen.
        if (label->objectName().endsWith("Symbol") || label->objectName() == "lblResize") continue;
        const int need = QFontMetrics(label->font()).horizontalAdvance(label->text());
        EXPECT_LE(need, label->width())
            << label->objectName().toStdString() << ": " << label->text().toStdString();
    }
    for (QPushButton* button : form->findChildren<QPushButton*>()) {
        // Unlike the labels, hidden buttons are measured too. An ampersand that marks an access
        // key counts as a character here, so the check asks for slightly more room than the text
        // on screen needs.
        const int need = QFontMetrics(button->font()).horizontalAdvance(button->text());
        EXPECT_LE(need + 4, button->width()) << button->objectName().toStdString();
    }
}

// Records hold their paths with backslashes, while the dialogs show them in host form.
std::string d1 = "\\home\\ann\\Documents";
std::string d2 = "\\media\\ann\\USB-STICK\\Documents";

// A record of dir1 in conflict with its namesake in dir2, as a run marks it:
// dir1's version (or deletion) wins.
LibItemPtr Conflicted(LibItemPtr item, const std::string& other, bool deletedHere) {
    // The item passed in is marked and returned, not a copy of it, which lets a call stand
    // directly inside a collection's list.
    ConflictMark mark;
    mark.kind = deletedHere ? ConflictMark::ChangedAndDeleted : ConflictMark::BothChanged;
    mark.winner = 1;
    // The fields are path, whether the file exists, date and size. A deleted file gets date 0. In
    // 46379.4375 the fraction is the time of day: 0.4375 of 24 hours is 10:30. The other side's
    // 0.37594 is about 09:01, so dir1 holds the later version.
    mark.dir1 = ConflictVersion{item->File(), !deletedHere, deletedHere ? 0 : 46379.4375, 18244};
    mark.dir2 = ConflictVersion{other, true, 46379.37594, 17901};
    item->SetConflict(std::make_shared<const ConflictMark>(mark));
    return item;
}

// Builds new records at every call, so overrides written by one dialog do not reach another test.
// The view of dir2 gets five additions, two modifications and two deletions from them; CV.odt has
// no change and gets no row. Item's third argument, true, is an override set beforehand, which
// brings the row up unticked.
CollectionPtr Side1Files() {
    // Order matters: rows follow the collection, and Notes.txt must stay the first modified record
    // because the tooltip picture takes row 0 of that list as its conflict row.
    return Collection({
        Item(d1 + "\\Budget 2027.ods", SyncLibItem_Added),
        Item(d1 + "\\Letters\\To the landlord.odt", SyncLibItem_Added),
        Item(d1 + "\\Photos\\Holiday\\IMG_0412.jpg", SyncLibItem_Added),
        Item(d1 + "\\Photos\\Holiday\\IMG_0413.jpg", SyncLibItem_Added, true),
        Item(d1 + "\\Taxes\\2026\\Receipts.pdf", SyncLibItem_Added),
        Conflicted(Item(d1 + "\\Notes.txt", SyncLibItem_Modified), d2 + "\\Notes.txt", false),
        Item(d1 + "\\Recipes\\Bread.md", SyncLibItem_Modified),
        Item(d1 + "\\CV.odt", SyncLibItem_OK),
        Conflicted(Item(d1 + "\\Old drafts\\Chapter 1.odt", SyncLibItem_Deleted),
                   d2 + "\\Old drafts\\Chapter 1.odt", true),
        Item(d1 + "\\Old drafts\\Chapter 2.odt", SyncLibItem_Deleted, true),
    });
}

// One record for each of the three lists, so that no list is empty in the view of dir1.
CollectionPtr Side2Files() {
    return Collection({
        Item(d2 + "\\Scans\\Passport.pdf", SyncLibItem_Added),
        Item(d2 + "\\Music\\Playlist.m3u", SyncLibItem_Modified),
        Item(d2 + "\\Desktop.ini", SyncLibItem_Deleted),
    });
}

}  // namespace

TEST(Pictures, SynchronizationConfirmation) {
    CollectionPtr c1 = Side1Files(), c2 = Side2Files();
    {
        frmSynchConfirm dlg;
        dlg.LoadData(d1, d2, c1, c2);
        dlg.show();
        // The window has to be on screen before its texts are measured and its picture is taken.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        ExpectTextsFit(&dlg);
        Save(&dlg, "frmSynchConfirm-dir2");
        {
            // A conflict row with its tooltip, as the user sees it when the
            // pointer rests on the row.
            QListWidgetItem* row = dlg.lstMods->item(0);
            ASSERT_NE(row, nullptr);
            EXPECT_FALSE(row->icon().isNull());
            const QRect rect = dlg.lstMods->visualItemRect(row);
            // showText wants a point on the screen, while visualItemRect answers in coordinates of
            // the list's viewport.
            QToolTip::showText(dlg.lstMods->viewport()->mapToGlobal(rect.center()), row->toolTip(),
                               dlg.lstMods->viewport());
            QApplication::processEvents();
            // The tooltip is a window of its own: it is drawn over the
            // dialog's picture where the screen shows it, on a canvas large
            // enough for both.
            const QPixmap form = dlg.grab();
            QWidget* tip = nullptr;
            // Qt offers no public access to its tooltip window, so it is found among the top-level
            // widgets by its class name.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
            }
            ASSERT_NE(tip, nullptr);
            const QPoint at = tip->geometry().topLeft() - dlg.mapToGlobal(QPoint(0, 0));
            // The tooltip may reach past the left or top edge of the form, which makes its offset
            // negative. With an offset of -20 across, the united rectangle starts at -20; taking
            // that away draws the form at 20 and the tooltip at 0.
            const QRect both = QRect(QPoint(0, 0), form.size()) | QRect(at, tip->size());
            QPixmap shot(both.size());
            shot.fill(Qt::white);
            QPainter painter(&shot);
            painter.drawPixmap(-both.topLeft(), form);
            painter.drawPixmap(at - both.topLeft(), tip->grab());
            painter.end();
            const QString path = ShotDir() + "/frmSynchConfirm-conflict-tooltip.png";
            ASSERT_TRUE(shot.save(path));
            std::cout << "picture: " << path.toStdString() << "\n";
            QToolTip::hideText();
        }
        // The edit buttons appear when a list gets the focus, and a widget gets it only in the
        // active window.
        QApplication::setActiveWindow(&dlg);
        dlg.lstAdds->setFocus(Qt::TabFocusReason);
        dlg.lstAdds->setCurrentRow(1);
        Save(&dlg, "frmSynchConfirm-dir2-editbuttons");
        // Leaving the view of dir2 writes its ticks to the records before the lists are filled for
        // dir1.
        dlg.cmbDir->setCurrentIndex(0);
        dlg.lstDels->setFocus(Qt::TabFocusReason);
        Save(&dlg, "frmSynchConfirm-dir1");
        // The sizes are twips. Against the design size of 6975 by 6555 the height grows by 1445,
        // of which each list takes about 481.
        dlg.resize(dlg.PxX(9000), dlg.PxY(8000));
        Save(&dlg, "frmSynchConfirm-dir1-enlarged");
        dlg.reject();
    }
}

TEST(Pictures, FolderConfirmationBothModes) {
    CollectionPtr r1 = Collection({
        Item(d1 + "\\Photos\\2025", SyncLibItem_RenamedFolder, false, d1 + "\\Photos\\2025 Italy"),
        Item(d1 + "\\Work\\Clients", SyncLibItem_RenamedFolder, true, d1 + "\\Work\\Customers"),
        Item(d1 + "\\Scratch", SyncLibItem_DeletedFolder),
        Item(d1 + "\\Old drafts", SyncLibItem_DeletedFolder),
    });
    CollectionPtr r2 = Collection({
        Item(d2 + "\\Music\\Live", SyncLibItem_DeletedFolder, true),
    });
    // Declared outside the loop so that it outlives the dialogs that are handed it.
    kvdlg::RecordingUI ui;
    for (int16_t mode : {0, 1}) {
        frmFolderRenamesConfirm dlg(ui, platform::RealFileSystem());
        dlg.SetMode(mode);
        dlg.LoadData(d1, d2, r1, r2);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        ExpectTextsFit(&dlg);
        Save(&dlg, mode == 0 ? "frmFolderRenamesConfirm-mode0" : "frmFolderRenamesConfirm-mode1");
        // r2 holds a deletion and no rename, so the view of dir1 has a row to show in mode 1 only.
        if (mode == 1) {
            dlg.cmbDir->setCurrentIndex(0);
            Save(&dlg, "frmFolderRenamesConfirm-mode1-dir1");
            dlg.resize(dlg.PxX(9000), dlg.PxY(5000));
            Save(&dlg, "frmFolderRenamesConfirm-mode1-enlarged");
        }
        dlg.reject();
    }
}

// Long folders and a deep row: the rows stay relative to their folder,
// shortened in their middle so that the file name shows; the direction box
// keeps its counts.
TEST(Pictures, LongPaths) {
    std::string l1 = "\\home\\ann\\Documents\\Projects\\2026\\Customer accounts and invoices";
    std::string l2 =
        "\\media\\ann\\BACKUP-DISK-2TB\\Documents\\Projects\\2026\\Customer accounts "
        "and invoices";
    const std::string deep =
        "\\Northwind Traders\\Quarterly reports\\Third quarter\\Drafts sent for review\\"
        "Invoice summary for September with corrections - final version (2).ods";
    CollectionPtr c1 = Collection({
        Item(l1 + deep, SyncLibItem_Added),
        // Changed on both sides: its row carries the conflict.
        Conflicted(Item(l1 + "\\Notes.txt", SyncLibItem_Modified), l2 + "\\Notes.txt", false),
        Item(l1 + "\\Old\\Ledger 2019.ods", SyncLibItem_Deleted),
    });
    CollectionPtr c2 = Collection({});
    {
        frmSynchConfirm dlg;
        dlg.LoadData(l1, l2, c1, c2);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        // One addition, one modification and one deletion make three. At the designed width the
        // counts are shown as a total, and the tail must survive the shortening of the long
        // folder.
        EXPECT_TRUE(dlg.cmbDir->currentText().endsWith("(3 changes)"))
            << dlg.cmbDir->currentText().toStdString();
        ExpectTextsFit(&dlg);
        Save(&dlg, "frmSynchConfirm-long-paths");
        dlg.reject();
    }
    CollectionPtr r1 = Collection({
        Item(l1 + "\\Northwind Traders\\Quarterly reports", SyncLibItem_RenamedFolder, false,
             l1 + "\\Northwind Traders\\Quarterly reports (archived in 2026)"),
    });
    CollectionPtr r2 = Collection({});
    kvdlg::RecordingUI ui;
    frmFolderRenamesConfirm dlg(ui, platform::RealFileSystem());
    dlg.SetMode(0);
    dlg.LoadData(l1, l2, r1, r2);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_TRUE(dlg.cmbDir->currentText().endsWith("(1 renamed)"));
    ASSERT_EQ(dlg.lstRenamedFolders->count(), 1);
    Save(&dlg, "frmFolderRenamesConfirm-long-paths");
    dlg.reject();

    // Mode 1 lists deleted folders where mode 0 lists renamed ones, so it needs records of its
    // own. The empty r2 serves for both dialogs.
    CollectionPtr d1Removals = Collection({
        Item(l1 + "\\Northwind Traders\\Quarterly reports\\Third quarter\\Drafts sent for "
                  "review",
             SyncLibItem_DeletedFolder),
        Item(l1 + "\\Old", SyncLibItem_DeletedFolder),
    });
    frmFolderRenamesConfirm removals(ui, platform::RealFileSystem());
    removals.SetMode(1);
    removals.LoadData(l1, l2, d1Removals, r2);
    removals.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&removals));
    EXPECT_TRUE(removals.cmbDir->currentText().endsWith("(2 deleted)"))
        << removals.cmbDir->currentText().toStdString();
    ExpectTextsFit(&removals);
    Save(&removals, "frmFolderRenamesConfirm-mode1-long-paths");
    removals.reject();

    // This form loads no plan; the test fills its title, message and text itself. The slashes are
    // turned to give the path its host form.
    frmAddProgram entry;
    entry.setWindowTitle("Change Folder");
    entry.lblMessage->setText("Specify what the selected folder has been renamed to:");
    entry.txtCommandLine->setText(
        QString::fromStdString(l1 + "\\Northwind Traders\\Quarterly reports (archived in 2026)")
            .replace('\\', '/'));
    entry.BrowseMode = 1;
    entry.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&entry));
    ExpectTextsFit(&entry);
    Save(&entry, "frmAddProgram-long-path");
    entry.reject();
}

TEST(Pictures, FolderEntry) {
    frmAddProgram dlg;
    dlg.setWindowTitle("Change Folder");
    dlg.lblMessage->setText("Specify what the selected folder has been renamed to:");
    dlg.txtCommandLine->setText(QString::fromStdString(d1 + "\\Photos\\2025 Italy"));
    dlg.BrowseMode = 1;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    ExpectTextsFit(&dlg);
    Save(&dlg, "frmAddProgram");
    dlg.reject();
}

// The label has no parent and so is a window of its own. Its size equals that of the pixmap, which
// leaves no border around the icon in the picture.
TEST(Pictures, Icon) {
    QLabel big;
    big.setPixmap(kelvo::dialogs::SynchIconPixmap(128));
    big.resize(128, 128);
    big.show();
    Save(&big, "synch-icon-128");
}
