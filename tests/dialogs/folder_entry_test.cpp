// The folder entry dialog: Status from OK, Cancel and the refused close box,
// the browse button, and its layout.
#include <QApplication>
#include <QPointer>
#include <QTest>

#include "DialogTestSupport.h"
#include "TempDir.h"
#include "frmAddProgram.h"

using kelvo::dialogs::frmAddProgram;
using kelvo::dialogs::TwipForm;

namespace {

// Shows the dialog modally and lets `play` act inside it.
void RunModal(frmAddProgram& dlg, std::function<void(frmAddProgram*)> play) {
    // The handler has to be registered before exec(), because exec() returns only once the dialog
    // is closed or hidden. The cast is unchecked and relies on the name given here belonging to a
    // frmAddProgram.
    kvdlg::OnModal("frmAddProgram", [play](QWidget* w) { play(static_cast<frmAddProgram*>(w)); });
    dlg.exec();
}

}  // namespace

// Checks a dialog that was built but never shown, so each value must already be in place after
// construction.
TEST(FolderEntry, LoadState) {
    frmAddProgram dlg;
    EXPECT_EQ(dlg.BrowseMode, 0);
    EXPECT_FALSE(dlg.Status);
    EXPECT_EQ(dlg.ClientSizeTwips(), QSize(4935, 1425));
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize()) << "fixed border";
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
    struct Row {
        QWidget* widget;
        const char* name;
        QRect twips;
    };
    // Each rectangle is left, top, width, height in twips. The browse button starts 30 twips after
    // the text box ends (90 + 3525 + 30 = 3645), and Cancel sits 30 below OK (90 + 330 + 30 =
    // 450).
    for (const Row& r : {Row{dlg.lblMessage, "lblMessage", {90, 90, 3660, 825}},
                         Row{dlg.txtCommandLine, "txtCommandLine", {90, 990, 3525, 330}},
                         Row{dlg.cmdCommandLine, "cmdCommandLine", {3645, 990, 420, 330}},
                         Row{dlg.cmdOK, "cmdOK", {3870, 90, 960, 330}},
                         Row{dlg.cmdCancel, "cmdCancel", {3870, 450, 960, 330}}}) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.widget->objectName(), r.name);
        EXPECT_EQ(TwipForm::TwipRect(r.widget), r.twips);
    }
    EXPECT_EQ(dlg.cmdCommandLine->text(), "...");
    EXPECT_TRUE(dlg.cmdOK->isDefault());
    // Tab order: text, browse, OK, Cancel.
    EXPECT_EQ(dlg.txtCommandLine->nextInFocusChain(), dlg.cmdCommandLine);
    // The focus chain also holds widgets that take no focus, so a widget created between two of
    // these fails the check even if Tab would skip it.
    EXPECT_EQ(dlg.cmdCommandLine->nextInFocusChain(), dlg.cmdOK);
    EXPECT_EQ(dlg.cmdOK->nextInFocusChain(), dlg.cmdCancel);
}

// Status ends up true only for OK or Enter with text that is not blank. Each other way out gives
// false, even with a valid path typed.
TEST(FolderEntry, StatusFollowsTheButtonAndTheText) {
    struct Case {
        const char* text;
        const char* how;
        bool status;
    };
    const Case cases[] = {
        {"\\home\\ann\\New", "ok", true},
        {"  \\home\\ann\\New ", "ok", true},
        {"", "ok", false},
        {"   ", "ok", false},
        {"\\home\\ann\\New", "enter", true},
        {"\\home\\ann\\New", "cancel", false},
        {"\\home\\ann\\New", "escape", false},
        {"\\home\\ann\\New", "close", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " '" + c.text + "'");
        frmAddProgram dlg;
        // Starts from the opposite of the expected answer, so a path that forgets to set Status
        // fails. The cancel row, for example, starts at true and must come back false.
        dlg.Status = !c.status;
        RunModal(dlg, [&](frmAddProgram* d) {
            d->txtCommandLine->setText(QString::fromLatin1(c.text));
            const std::string how = c.how;
            if (how == "ok") d->cmdOK->click();
            // Return is typed into the text box, not sent to the button, so this row depends on OK
            // being the dialog's default button.
            if (how == "enter") QTest::keyClick(d->txtCommandLine, Qt::Key_Return);
            if (how == "cancel") d->cmdCancel->click();
            if (how == "escape") QTest::keyClick(d, Qt::Key_Escape);
            if (how == "close") {
                // close() returns false when the close event is ignored. The dialog must still
                // hide itself, or exec() would not return.
                EXPECT_FALSE(d->close()) << "the close is refused";
            }
        });
        EXPECT_EQ(dlg.Status, c.status);
        EXPECT_FALSE(dlg.isVisible()) << "hidden, which ends the modal call";
        // The text comes back exactly as typed; the caller trims.
        EXPECT_EQ(dlg.txtCommandLine->text(), QString::fromLatin1(c.text));
    }
}

TEST(FolderEntry, TheCloseBoxLeavesTheDialogToItsCaller) {
    auto* dlg = new frmAddProgram;
    // A QPointer turns null when its object is destroyed, so it can tell whether closing deleted
    // the dialog without touching freed memory.
    QPointer<frmAddProgram> alive(dlg);
    dlg->txtCommandLine->setText("\\kept");
    RunModal(*dlg, [](frmAddProgram* d) { d->close(); });
    QApplication::processEvents();
    // deleteLater() works through a DeferredDelete event, which processEvents() may leave in the
    // queue. Sending that type explicitly makes a pending deletion happen now, before the pointer
    // is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // This must be an ASSERT, since the lines below use dlg again.
    ASSERT_FALSE(alive.isNull());
    EXPECT_FALSE(dlg->Status);
    EXPECT_EQ(dlg->txtCommandLine->text(), "\\kept");
    // Still loaded: the caller may show it again.
    RunModal(*dlg, [](frmAddProgram* d) { d->cmdOK->click(); });
    EXPECT_TRUE(dlg->Status);
    // The dialog was created without a parent, so the test has to delete it.
    delete dlg;
}

TEST(FolderEntry, BrowseFillsTheTextOnlyWhenAFolderWasChosen) {
    kvtest::TempDir tmp;
    tmp.MakeDir("Chosen");
    frmAddProgram dlg;
    dlg.BrowseMode = 1;
    dlg.txtCommandLine->setText("\\before");
    QString title;
    QWidget* owner = nullptr;
    QString answer, start;
    dlg.browseStart = QString::fromStdString(tmp.Native());
    // The stub replaces the real folder browser and records its arguments. It captures `answer` by
    // reference, so changing that variable between clicks changes what the next browse returns.
    dlg.browseForFolder = [&](QWidget* o, const QString& t, const QString& s) {
        owner = o;
        title = t;
        start = s;
        return answer;
    };
    dlg.cmdCommandLine->click();  // the user cancels the browser
    EXPECT_EQ(title, "Select a folder");
    EXPECT_EQ(owner, &dlg);
    EXPECT_EQ(start.toStdString(), tmp.Native()) << "the browser starts where it was told";
    EXPECT_EQ(dlg.txtCommandLine->text(), "\\before");

    // Set before the second click, because click() runs the browse handler to its end before it
    // returns.
    answer = QString::fromStdString(tmp.Native("Chosen"));
    dlg.cmdCommandLine->click();
    EXPECT_EQ(dlg.txtCommandLine->text().toStdString(), tmp.Native("Chosen"))
        << "the chosen folder is shown as the user knows it";

    // Only the folder mode browses.
    dlg.BrowseMode = 0;
    // The earlier clicks left "Select a folder" in title. Once it is cleared, an empty title
    // proves that the stub was not called.
    title.clear();
    dlg.cmdCommandLine->click();
    EXPECT_TRUE(title.isEmpty());
}
