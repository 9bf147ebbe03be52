// The Qt backend of the host user-interface seam: message boxes, pending
// events, the busy pointer, dialog creation, and a whole run in which a user
// refuses changes in the real dialog.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "DialogTestSupport.h"
#include "RowDisplay.h"
#include "TempDir.h"
#include "frmFolderRenamesConfirm.h"
#include "frmSynchConfirm.h"
#include "kelvo/CSyncEngine.h"
#include "kelvo/dialogs/QtUserInterface.h"
#include "support/PathProcs.h"

using namespace kelvo;
using kelvo::dialogs::frmFolderRenamesConfirm;
using kelvo::dialogs::frmSynchConfirm;
using platform::MsgButtons;
using platform::MsgIcon;
using platform::MsgResult;

namespace {

// Answers the next message box with `answer` after checking how it looks.
void AnswerMessageBox(QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                      const QString& title, const QString& text,
                      QMessageBox::StandardButton answer) {
    // Call this before the code that opens the box, which blocks until it is answered. The handler
    // runs after this function has returned, so it copies the parameters; references to them would
    // dangle.
    kvdlg::OnModal(QString(), [=](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // A failed ASSERT leaves only this handler, not the test that registered it.
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->icon(), icon);
        EXPECT_EQ(box->standardButtons(), buttons);
        EXPECT_EQ(box->windowTitle(), title);
        EXPECT_EQ(box->text(), text);
        // NoButton is not a button to press here: it asks for the box to be closed by its window.
        // With Ok and Cancel shown, Qt then reports Cancel as the escape button.
        if (answer == QMessageBox::NoButton) {
            box->close();
        } else {
            box->button(answer)->click();
        }
    });
}

}  // namespace

TEST(QtUserInterface, MessageBoxesShowTheIconAndButtonsAsked) {
    auto ui = CreateQtUserInterface();
    struct Case {
        MsgIcon icon;
        MsgButtons buttons;
        QMessageBox::Icon qtIcon;
        QMessageBox::StandardButtons qtButtons;
        QMessageBox::StandardButton press;
        MsgResult result;
    };
    // Each row pairs what the engine asks for with what Qt must show, then the button pressed with
    // the result handed back. Exclamation, for instance, appears as Qt's Warning icon.
    const Case cases[] = {
        {MsgIcon::Critical, MsgButtons::OkCancel, QMessageBox::Critical,
         QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, MsgResult::Cancel},
        {MsgIcon::Critical, MsgButtons::OkCancel, QMessageBox::Critical,
         QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, MsgResult::Ok},
        {MsgIcon::Exclamation, MsgButtons::Ok, QMessageBox::Warning, QMessageBox::Ok,
         QMessageBox::Ok, MsgResult::Ok},
        {MsgIcon::Information, MsgButtons::Ok, QMessageBox::Information, QMessageBox::Ok,
         QMessageBox::Ok, MsgResult::Ok},
        {MsgIcon::Question, MsgButtons::YesNo, QMessageBox::Question,
         QMessageBox::Yes | QMessageBox::No, QMessageBox::No, MsgResult::No},
        {MsgIcon::None, MsgButtons::YesNo, QMessageBox::NoIcon, QMessageBox::Yes | QMessageBox::No,
         QMessageBox::Yes, MsgResult::Yes},
        // Closed without a button: the escape answer.
        {MsgIcon::Critical, MsgButtons::OkCancel, QMessageBox::Critical,
         QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton, MsgResult::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.icon) * 100 + static_cast<int>(c.press));
        // The answer is queued afresh for each row, before the blocking call that uses it up.
        AnswerMessageBox(c.qtIcon, c.qtButtons, "Caption", "Text", c.press);
        EXPECT_EQ(ui->MessageBox("Text", "Caption", c.icon, c.buttons), c.result);
    }
    // No caption: the library's own title.
    AnswerMessageBox(QMessageBox::Information, QMessageBox::Ok, "KelvoSync", "Hello",
                     QMessageBox::Ok);
    ui->MessageBox("Hello", "", MsgIcon::Information, MsgButtons::Ok);
}

// The two calls show how the text is put together: the message, a line break, the module if there
// is one, then the error number and description. An empty message becomes "An error has occurred."
// and an empty module drops its bracket.
TEST(QtUserInterface, ErrorMessagesGoThroughTheSameBoxes) {
    auto ui = CreateQtUserInterface();
    support::CurrentError error{76, "Path not found"};
    AnswerMessageBox(QMessageBox::Critical, QMessageBox::Ok | QMessageBox::Cancel, "KelvoSync",
                     "Could not copy.\r\n(Module: basProcs) (Error 76) Path not found",
                     QMessageBox::Cancel);
    // Passing false here goes with OK and Cancel, and Cancel returns false. The second call passes
    // true, offers OK alone and returns true.
    EXPECT_FALSE(support::ShowErrorMessage(*ui, "basProcs", "Could not copy.", "", false, error));
    AnswerMessageBox(QMessageBox::Critical, QMessageBox::Ok, "KelvoSync",
                     "An error has occurred.\r\n(Error 76) Path not found", QMessageBox::Ok);
    EXPECT_TRUE(support::ShowErrorMessage(*ui, "", "", "", true, error));
}

TEST(QtUserInterface, PendingEventsAndTheBusyPointer) {
    auto ui = CreateQtUserInterface();
    bool ran = false;
    // A zero timer fires only when events are processed, so `ran` stays false unless DoEvents()
    // really runs the queue.
    QTimer::singleShot(0, [&] { ran = true; });
    ui->DoEvents();
    EXPECT_TRUE(ran);

    // Override cursors form one stack for the whole application. One left over from earlier would
    // spoil the null checks below, so the test stops here if it finds any.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    ui->SetBusyPointer(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ui->SetBusyPointer(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ui->SetBusyPointer(false);  // not busy: nothing to undo, nothing popped
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A message box asked while busy is answered with the arrow, and the
    // hourglass comes back afterwards.
    ui->SetBusyPointer(true);
    // These checks run inside the MessageBox() call below, while the box is open, which is the
    // only time the arrow can be seen.
    kvdlg::OnModal(QString(), [](QWidget* w) {
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
    });
    ui->MessageBox("Busy", "", MsgIcon::Information, MsgButtons::Ok);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // A backend that goes while busy gives the pointer back.
    ui.reset();
    // Null means that no override is left on the stack, neither the hourglass nor the arrow from
    // the box.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(QtUserInterface, CreatesTheRealDialogs) {
    auto ui = CreateQtUserInterface();
    auto synch = ui->CreateSynchConfirm();
    // The factory returns the dialog behind an interface, so the cast checks which class was
    // really created. For the folder dialog it is an ASSERT, because its methods are called next.
    EXPECT_NE(dynamic_cast<frmSynchConfirm*>(synch.get()), nullptr);
    auto folders = ui->CreateFolderRenamesConfirm();
    ASSERT_NE(dynamic_cast<frmFolderRenamesConfirm*>(folders.get()), nullptr);
    EXPECT_EQ(folders->Mode(), 0);
    folders->SetMode(1);
    EXPECT_EQ(folders->Mode(), 1);
}

namespace {

// Two empty folders and an engine set to synchronise them. The engine is declared after tmp, so it
// is destroyed first, while the TempDir object still exists.
struct SyncRun {
    kvtest::TempDir tmp;
    CSyncEngine engine;

    SyncRun() {
        tmp.MakeDir("one");
        tmp.MakeDir("two");
        engine.SetPath1(tmp.Engine("one"));
        engine.SetPath2(tmp.Engine("two"));
        engine.SetLibName(".kvdialogs.lib");
        // Copying and deleting are allowed in both directions, so a change that does not happen in
        // a test cannot be put down to a missing permission.
        engine.SetAllowCopyToDir1(true);
        engine.SetAllowCopyToDir2(true);
        engine.SetAllowDeleteFromDir1(true);
        engine.SetAllowDeleteFromDir2(true);
    }
    // One complete run in the order the engine's steps are used here. The tests call it twice on
    // the same engine and change the disk in between, so both loads are repeated each time.
    bool Sync() {
        engine.LoadLibs();
        engine.LoadPhysicalDirs();
        // A false from either preliminary step ends the run before Synchronize(), with no
        // deletions carried out and no libraries saved by this function.
        if (!engine.FixForRenamedFolders()) return false;
        if (!engine.FixForDeletedFoldersPrelim()) return false;
        const bool result = engine.Synchronize();
        // Deletions and saving follow only a successful synchronisation, and the libraries are
        // saved last, after the deletions.
        if (result) {
            engine.FixForDeletedFoldersCarryOut();
            engine.SaveLibs();
        }
        return result;
    }
};

// Finds a row by the path stored in its data, not by the text on show. The match is exact, the
// first hit wins, and -1 means there is none, so callers check the result before using it as an
// index.
int RowOf(QListWidget* list, const std::string& text) {
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(kelvo::dialogs::kRowPathRole).toString().toStdString() == text)
            return i;
    }
    return -1;
}

}  // namespace

TEST(QtUserInterface, AFileTheUserUntickedIsNeitherCopiedNorDeleted) {
    SyncRun run;
    run.tmp.Write("one/old.txt", "old", 1700000000);
    run.tmp.Write("one/Sub/kept.txt", "kept", 1700000000);
    // Without this run there would be no two/old.txt, and so nothing for the second run to offer
    // for deletion.
    ASSERT_TRUE(run.Sync());  // first run: both sides hold both files
    ASSERT_TRUE(run.tmp.Exists("two/old.txt"));

    // Then side one gains two files and loses one.
    run.tmp.Write("one/new.txt", "refused", 1700001000);
    run.tmp.Write("one/Sub/wanted.txt", "wanted", 1700001000);
    ASSERT_EQ(::remove(run.tmp.Native("one/old.txt").c_str()), 0);

    // The interface is attached only now, so the first run goes through without a dialog to
    // answer.
    run.engine.SetUserInterface(CreateQtUserInterface());
    run.engine.SetShowUI(true);
    bool shown = false;
    kvdlg::OnModal("frmSynchConfirm", [&](QWidget* w) {
        // The checks in this handler would be skipped silently if the dialog never opened. The
        // flag, tested after the run, rules that out.
        shown = true;
        auto* dlg = static_cast<frmSynchConfirm*>(w);
        EXPECT_EQ(dlg->cmbDir->currentIndex(), 1);
        // Rows are looked up by the path on side two, where the change would be made, even though
        // the new files were written on side one.
        const int add = RowOf(dlg->lstAdds, run.tmp.Engine("two/new.txt"));
        const int wanted = RowOf(dlg->lstAdds, run.tmp.Engine("two/Sub/wanted.txt"));
        const int del = RowOf(dlg->lstDels, run.tmp.Engine("two/old.txt"));
        // A missing row must stop the handler here, because item(-1) returns null and is
        // dereferenced below.
        ASSERT_GE(add, 0);
        ASSERT_GE(wanted, 0);
        ASSERT_GE(del, 0);
        // The user unticks with the mouse, on the rows' check boxes.
        for (auto [list, row] : {std::pair{dlg->lstAdds, add}, std::pair{dlg->lstDels, del}}) {
            // visualItemRect() gives viewport coordinates, so the click goes to the viewport. The
            // x position assumes a check box about as wide as the row is high: a row starting at 0
            // and 20 high is clicked at 10.
            QRect r = list->visualItemRect(list->item(row));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              QPoint(r.left() + r.height() / 2, r.center().y()));
            EXPECT_EQ(list->item(row)->checkState(), Qt::Unchecked) << "the click on the box";
        }
        // wanted.txt was left ticked, so accepting the dialog must still copy it while the two
        // unticked rows are passed over.
        dlg->cmdOK->click();
    });
    ASSERT_TRUE(run.Sync());
    EXPECT_TRUE(shown);
    EXPECT_TRUE(ConfirmAccepted());
    EXPECT_FALSE(run.tmp.Exists("two/new.txt")) << "unticked: not copied";
    EXPECT_TRUE(run.tmp.Exists("two/old.txt")) << "unticked: not deleted";
    EXPECT_EQ(run.tmp.Read("two/old.txt"), "old");
    EXPECT_EQ(run.tmp.Read("two/Sub/wanted.txt"), "wanted") << "ticked rows were carried out";
    // Refusing the copy must not cost the user the source file.
    EXPECT_TRUE(run.tmp.Exists("one/new.txt"));
}

TEST(QtUserInterface, ARenamedFolderConfirmedInTheRealDialog) {
    SyncRun run;
    run.tmp.Write("one/Photos/a.jpg", "a", 1700000000);
    run.tmp.Write("one/Photos/b.jpg", "b", 1700000000);
    ASSERT_TRUE(run.Sync());
    // Only side one is renamed, directly on disk. Side two still has Photos from the first run,
    // which gives the engine a rename to find.
    ASSERT_EQ(
        ::rename(run.tmp.Native("one/Photos").c_str(), run.tmp.Native("one/Pictures").c_str()), 0);

    run.engine.SetUserInterface(CreateQtUserInterface());
    run.engine.SetShowUI(true);
    std::vector<std::string> rows;
    kvdlg::OnModal("frmFolderRenamesConfirm", [&](QWidget* w) {
        auto* dlg = static_cast<frmFolderRenamesConfirm*>(w);
        EXPECT_EQ(dlg->Mode(), 0);
        for (int i = 0; i < dlg->lstRenamedFolders->count(); ++i) {
            // Text and tooltip are joined into one string so that a single comparison covers both.
            // They are copied out here and compared after the run, when the dialog is no longer
            // needed.
            rows.push_back(dlg->lstRenamedFolders->item(i)->text().toStdString() + " = " +
                           dlg->lstRenamedFolders->item(i)->toolTip().toStdString());
        }
        dlg->cmdOK->click();
    });
    ASSERT_TRUE(run.Sync());
    // Guards rows[0] below. It also proves that the dialog opened, since an unused handler would
    // leave the list empty.
    ASSERT_EQ(rows.size(), 1u);
    // Shown relative to the folder it occurs in, the whole host paths in the tooltip.
    EXPECT_EQ(rows[0], "Photos | to | Pictures = " + run.tmp.Native("two/Photos") + " | to | " +
                           run.tmp.Native("two/Pictures"));
    // The files must be under the new name and the old folder gone. Without the last check, a copy
    // that left Photos behind would pass too.
    EXPECT_TRUE(run.tmp.Exists("two/Pictures/a.jpg"));
    EXPECT_TRUE(run.tmp.Exists("two/Pictures/b.jpg"));
    EXPECT_FALSE(run.tmp.Exists("two/Photos"));
}
