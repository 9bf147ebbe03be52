/*
 * Shows the planned file changes of a run as three tick lists (added, modified, deleted) and turns
 * the ticks into StatusOverride on the records. LoadData stores the collections and fills the
 * direction box; a change of its index runs UpdateDataDisplay, which first saves the ticks on show
 * through UpdateData and then refills the lists from the chosen view. Rows and records are paired
 * by position in rows_, so both must be filled and cleared together. Focus changes move one shared
 * pair of Select All and Clear All buttons from list to list. Layout works by differences from
 * lastLayout_, so that size must match the positions the controls have now.
 */
#include "frmSynchConfirm.h"

#include <QApplication>
#include <QResizeEvent>
#include <QStyle>
#include <cmath>

#include "RowDisplay.h"
#include "kelvo/EnginePath.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileTime.h"

namespace kelvo::dialogs {

namespace {

// Design client area and the smallest outer size that still lays out.
constexpr int kDesignWidth = 6975;
constexpr int kDesignHeight = 6555;
// Compared with the outer size, frame included, whereas the design size above is the client area.
// Layout leaves everything but the size grip in place below these two values.
constexpr int kMinOuterWidth = 4890;
constexpr int kMinOuterHeight = 4620;

// The parent owns the list, so nothing here deletes it. SingleSelection affects only the
// highlight; the ticks are independent of it, so many rows can be ticked at once.
QListWidget* MakeList(QWidget* parent, const char* name) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformItemSizes(true);
    ElideRowsInTheMiddle(list);
    return list;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Works on a copy of the widget's palette and changes only the WindowText role, so the other
// colours stay as they were.
void SetColour(QWidget* w, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    w->setPalette(pal);
}

// The row path of a record: its path re-based from the view's source folder
// to its target folder. A path that does not reach past the source folder
// (it cannot be re-based) is shown as it stands, so that the user still sees
// and can refuse the change.
std::string RowPath(const std::string& file, const std::string& source, const std::string& target) {
    try {
        return path::RebasePath(file, source, target);
    } catch (const Error&) {
        return file;
    }
}

// One side's version of a conflicted file, for the row's tooltip.
QString VersionLine(const char* side, const ConflictVersion& v) {
    QString line = QString::fromLatin1(side) + QStringLiteral(": ");
    // An absent version is reported without reading its date or size.
    if (!v.present) return line + QStringLiteral("deleted");
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    platform::SplitDate(v.date, y, mo, d, h, mi, s);
    // Fields are padded with zeros to fixed widths: 5 March 2024, 9:07:02 with 1200 bytes reads
    // "modified 2024-03-05 09:07:02, 1200 bytes".
    return line + QStringLiteral("modified %1-%2-%3 %4:%5:%6, %7 bytes")
                      .arg(y, 4, 10, QLatin1Char('0'))
                      .arg(mo, 2, 10, QLatin1Char('0'))
                      .arg(d, 2, 10, QLatin1Char('0'))
                      .arg(h, 2, 10, QLatin1Char('0'))
                      .arg(mi, 2, 10, QLatin1Char('0'))
                      .arg(s, 2, 10, QLatin1Char('0'))
                      .arg(v.size);
}

// What the run does with the two versions of a conflicted file.
QString OutcomeLine(const ConflictMark& mark) {
    // Any winner value other than 1 counts as dir2, here and in the loser's line below, so the two
    // names always differ.
    const QString winner = QString::fromLatin1(mark.winner == 1 ? "dir1" : "dir2");
    const QString loser = QString::fromLatin1(mark.winner == 1 ? "dir2" : "dir1");
    if (mark.mode == ConflictMode::KeepBoth) {
        // Only the file name of keepAs is shown: "docs\a-copy.txt" gives "a-copy.txt". Without a
        // backslash rfind returns npos, adding 1 wraps to 0, and the whole string is used.
        return loser + QStringLiteral("'s version is kept in both folders as ") +
               QString::fromStdString(mark.keepAs.substr(mark.keepAs.rfind('\\') + 1)) +
               QStringLiteral(".");
    }
    return loser +
           QStringLiteral(
               "'s version goes to the trash\n(or, where no trash can be used, "
               "stays beside ") +
           winner + QStringLiteral("'s as a conflict copy).");
}

// A row whose change settles a conflict stands out: a warning marker, and
// a tooltip with both sides' dates and sizes and what becomes of the loser.
void MarkConflictRow(QListWidgetItem& row, const ConflictMark& mark, const QStyle& style) {
    // The style is passed in because the row is marked before it is added to a list and so has no
    // widget to ask for one.
    row.setIcon(style.standardIcon(QStyle::SP_MessageBoxWarning));
    row.setForeground(QColor(160, 80, 0));
    const QString what = mark.kind == ConflictMark::ChangedAndDeleted
                             ? QStringLiteral(
                                   "Conflict: changed on one side and deleted on the "
                                   "other since the last synchronization.")
                             : QStringLiteral(
                                   "Conflict: changed on both sides since the last "
                                   "synchronization.");
    // After the row's whole path, which its tooltip shows first.
    const QString path = row.toolTip();
    // The line break after the path is added only when there is a path, so the tooltip never
    // starts with an empty line.
    row.setToolTip((path.isEmpty() ? QString() : path + QStringLiteral("\n")) + what +
                   QStringLiteral("\n") + VersionLine("dir1", mark.dir1) + QStringLiteral("\n") +
                   VersionLine("dir2", mark.dir2) + QStringLiteral("\n") + OutcomeLine(mark));
}

}  // namespace

frmSynchConfirm::frmSynchConfirm(QWidget* parent) : ConfirmForm(parent) {
    setObjectName(QStringLiteral("frmSynchConfirm"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("Confirm Synchronization"));
    setWindowIcon(SynchIcon());
    setSizeGripEnabled(false);

    imgSynch = MakeLabel(this, "imgSynch", QString());
    imgSynch->setPixmap(SynchIconPixmap(32));
    Place(imgSynch, 45, 0, 480, 480);

    lblDir = MakeLabel(this, "lblDir", QStringLiteral("The following changes will occur to:"));
    Place(lblDir, 675, 90, 2580, 240);

    cmbDir = new QComboBox(this);
    cmbDir->setObjectName(QStringLiteral("cmbDir"));
    cmbDir->setEditable(false);
    Place(cmbDir, 3285, 45, 3570, 315);

    lblAddsSymbol = MakeLabel(this, "lblAddsSymbol", QStringLiteral("+"));
    lblAddsSymbol->setFont(ResolveFont(QStringLiteral("Arial"), 14.25, true));
    SetColour(lblAddsSymbol, kBlue);
    Place(lblAddsSymbol, 90, 585, 240, 285);
    lblAdds = MakeLabel(this, "lblAdds", QStringLiteral("The following files will be added:"));
    Place(lblAdds, 360, 630, 3660, 240);
    lstAdds = MakeList(this, "lstAdds");
    Place(lstAdds, 90, 855, 6765, 1410);

    lblModsSymbol = new GlyphLabel(GlyphLabel::Glyph::CheckMark, 14.25, this);
    lblModsSymbol->setObjectName(QStringLiteral("lblModsSymbol"));
    SetColour(lblModsSymbol, kGreen);
    Place(lblModsSymbol, 90, 2385, 240, 240);
    lblMods = MakeLabel(this, "lblMods", QStringLiteral("The following files will be modified:"));
    Place(lblMods, 360, 2385, 3660, 240);
    lstMods = MakeList(this, "lstMods");
    Place(lstMods, 90, 2610, 6765, 1410);

    lblDelsSymbol = new GlyphLabel(GlyphLabel::Glyph::Cross, 9.75, this);
    lblDelsSymbol->setObjectName(QStringLiteral("lblDelsSymbol"));
    SetColour(lblDelsSymbol, kDarkRed);
    Place(lblDelsSymbol, 90, 4140, 240, 195);
    lblDels = MakeLabel(this, "lblDels", QStringLiteral("The following files will be deleted:"));
    Place(lblDels, 360, 4140, 3660, 240);
    lstDels = MakeList(this, "lstDels");
    Place(lstDels, 90, 4365, 6765, 1410);

    // Access keys (Alt+S, Alt+C) reach the buttons from any list, where
    // they show while a list has the focus.
    const char* editTexts[2] = {"&Select All", "&Clear All"};
    // Starting places only. ShowEditButtons moves both buttons to the list in focus before they
    // are first shown.
    const int editLefts[2] = {4815, 5850};
    for (int i = 0; i < 2; ++i) {
        cmdEdit[i] = new QPushButton(QString::fromLatin1(editTexts[i]), this);
        cmdEdit[i]->setObjectName(QStringLiteral("cmdEdit"));
        cmdEdit[i]->setProperty("index", i);
        // Qt would otherwise make a focused push button the dialog's default. With this off, Enter
        // keeps meaning OK even while one of these buttons has the focus.
        cmdEdit[i]->setAutoDefault(false);
        Place(cmdEdit[i], editLefts[i], 4095, 1005, 240);
        cmdEdit[i]->hide();
        // The index is captured by value because the loop variable is gone by the time a click
        // arrives.
        connect(cmdEdit[i], &QPushButton::clicked, this, [this, i] { OnEditClick(i); });
    }

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    Place(cmdOK, 4500, 6030, 1140, 375);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    Place(cmdCancel, 5715, 6030, 1140, 375);
    connect(cmdOK, &QPushButton::clicked, this, [this] { OnOK(); });
    // Cancel, Esc and the close box all end in reject(): unload, write nothing.
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    lblResize = new GlyphLabel(GlyphLabel::Glyph::SizeGrip, 9.75, this);
    lblResize->setObjectName(QStringLiteral("lblResize"));
    Place(lblResize, 6795, 6345, 195, 195);

    // The order is fixed: UpdateDataDisplay files added records under 0, modified under 1 and
    // deleted under 2. The lists must be set before the connections below, whose handlers go
    // through rows_.
    rows_[0].list = lstAdds;
    rows_[1].list = lstMods;
    rows_[2].list = lstDels;

    setTabOrder(cmbDir, lstAdds);
    setTabOrder(lstAdds, lstMods);
    setTabOrder(lstMods, lstDels);
    setTabOrder(lstDels, cmdEdit[0]);
    setTabOrder(cmdEdit[0], cmdEdit[1]);
    setTabOrder(cmdEdit[1], cmdOK);
    setTabOrder(cmdOK, cmdCancel);
    // The dialog opens with the focus on OK, so the edit buttons appear only
    // once the user goes into a list.
    cmdOK->setFocus();

    connect(cmbDir, &QComboBox::currentIndexChanged, this, [this](int) { UpdateDataDisplay(); });
    // This signal reports every focus change in the application, not just those of this form, so
    // OnFocusChanged has to pick out its own widgets. The connection is kept so that the
    // destructor can cut it.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                          [this](QWidget* old, QWidget* now) { OnFocusChanged(old, now); });

    for (QWidget* w : {static_cast<QWidget*>(lblDir), static_cast<QWidget*>(lblAdds),
                       static_cast<QWidget*>(lblMods), static_cast<QWidget*>(lblDels),
                       static_cast<QWidget*>(cmdEdit[0]), static_cast<QWidget*>(cmdEdit[1]),
                       static_cast<QWidget*>(cmdOK), static_cast<QWidget*>(cmdCancel)}) {
        FitText(w);
    }

    // Load. The window cannot be made smaller than the size below which the
    // layout stops following it: OK and Cancel would leave the window.
    SetSmallestSize(kMinOuterWidth, kMinOuterHeight, kDesignWidth, kDesignHeight);
    SetClientSizeTwips(kDesignWidth, kDesignHeight);
    CentreOnScreen();
    // The baseline for Layout: the controls were placed for this client size, and later resizes
    // are measured from it.
    lastLayout_ = ClientSizeTwips();
    LoadState();
}

frmSynchConfirm::~frmSynchConfirm() {
    // Hiding and deleting the lists moves the focus: those changes must not
    // reach a form that is half gone.
    disconnect(focusWatch_);
    Unload();
}

void frmSynchConfirm::LoadData(std::string& sDir1, std::string& sDir2, CollectionPtr& colLib1,
                               CollectionPtr& colLib2) {
    StoreData(sDir1, sDir2, colLib1, colLib2);
    UpdateSourcesDisplay();
}

void frmSynchConfirm::Show() {
    // Blocks in a nested event loop until the dialog is closed, so LoadData has to come first.
    exec();
}

void frmSynchConfirm::UpdateSourcesDisplay() {
    FillDirectionBox(cmbDir);
}

void frmSynchConfirm::UpdateDataDisplay() {
    SetScreenPointer(Qt::WaitCursor);
    // Must run before ChooseView: the rows still belong to the old view, and their ticks would be
    // lost once the lists are cleared.
    UpdateData();

    ChooseView(cmbDir->currentIndex());

    // Filling is done with painting held back rather than with the lists
    // hidden, so that a list keeps the keyboard focus across a refill.
    for (ListRows& rows : rows_) {
        // Updates are switched back on after the fill; leaving the method in between would leave
        // the lists unpainted.
        rows.list->setUpdatesEnabled(false);
        rows.list->clear();
        rows.items.clear();
    }
    // With no view the lists simply stay empty.
    if (view_) {
        for (const LibItemPtr& item : *view_) {
            ListRows* rows = nullptr;
            switch (item->StatusTested()) {
                case SyncLibItem_Added:
                    rows = &rows_[0];
                    break;
                case SyncLibItem_Modified:
                    rows = &rows_[1];
                    break;
                case SyncLibItem_Deleted:
                    rows = &rows_[2];
                    break;
                default:
                    break;
            }
            // A record with any other status gets no row, so this form never writes its override.
            if (rows == nullptr) continue;
            auto* row = MakeRow(RowPath(item->File(), viewSource_, viewTarget_), viewTarget_);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            // The tick is the inverse of the override: a ticked row means the change goes ahead,
            // an unticked one that the user refused it. UpdateData applies the same inversion on
            // the way back.
            row->setCheckState(item->StatusOverride() ? Qt::Unchecked : Qt::Checked);
            if (const std::shared_ptr<const ConflictMark>& mark = item->Conflict())
                MarkConflictRow(*row, *mark, *style());
            // The row and its record are appended together, which keeps row i of the list and
            // items[i] the same change. Sorting the list or skipping one of the two would write
            // ticks to the wrong records.
            rows->list->addItem(row);
            rows->items.push_back(item);
        }
    }
    for (ListRows& rows : rows_) rows.list->setUpdatesEnabled(true);
    SetScreenPointer(std::nullopt);
}

void frmSynchConfirm::UpdateData() {
    if (!view_) return;
    // Each row is written to the record it was made from; a row is never
    // matched to a record by its text, which two records could share once
    // re-based.
    for (ListRows& rows : rows_) {
        // Taking the smaller count keeps both lookups in range should the list and the records
        // ever differ in length.
        const int count = std::min<int>(rows.list->count(), static_cast<int>(rows.items.size()));
        for (int i = 0; i < count; ++i) {
            rows.items[i]->SetStatusOverride(rows.list->item(i)->checkState() != Qt::Checked);
        }
    }
}

// Tallies a view by StatusTested and names only the kinds that occur: three additions and one
// deletion give "3 added, 1 deleted". A null view or one without changes gives an empty string.
QString frmSynchConfirm::ChangesText(const CollectionPtr& view) const {
    if (!view) return QString();
    long added = 0, modified = 0, deleted = 0;
    for (const LibItemPtr& item : *view) {
        switch (item->StatusTested()) {
            case SyncLibItem_Added:
                ++added;
                break;
            case SyncLibItem_Modified:
                ++modified;
                break;
            case SyncLibItem_Deleted:
                ++deleted;
                break;
            default:
                break;
        }
    }
    QStringList parts;
    if (added > 0) parts << QString::number(added) + " added";
    if (modified > 0) parts << QString::number(modified) + " modified";
    if (deleted > 0) parts << QString::number(deleted) + " deleted";
    return parts.join(", ");
}

long frmSynchConfirm::ChangeCount(const CollectionPtr& view) const {
    long count = 0;
    if (!view) return count;
    for (const LibItemPtr& item : *view) {
        const int tested = item->StatusTested();
        // These are the three statuses that ChangesText counts and UpdateDataDisplay shows; a new
        // kind has to be added in all three places.
        if (tested == SyncLibItem_Added || tested == SyncLibItem_Modified ||
            tested == SyncLibItem_Deleted)
            ++count;
    }
    return count;
}

// Also serves as the test for whether a list is one of this form's three. A failed cast arrives as
// null and matches none of them.
frmSynchConfirm::ListRows* frmSynchConfirm::RowsOf(QListWidget* list) {
    for (ListRows& rows : rows_) {
        if (rows.list == list) return &rows;
    }
    return nullptr;
}

// Handles the widget losing focus first and the one gaining it second. Going from one list to
// another therefore hides the buttons and then shows them again at the new list. When the focus
// leaves the application, now is null and the buttons are hidden.
void frmSynchConfirm::OnFocusChanged(QWidget* old, QWidget* now) {
    const bool nowIsEdit = now == cmdEdit[0] || now == cmdEdit[1];
    if (old != nullptr && RowsOf(qobject_cast<QListWidget*>(old)) != nullptr) {
        if (!nowIsEdit) HideEditButtons();
    }
    if (old == cmdEdit[0] || old == cmdEdit[1]) {
        // Moving between the two buttons keeps them: they stay visible while
        // the focus is on a list or on one of them.
        if (now != lastFocusedList_ && !nowIsEdit) HideEditButtons();
    }
    if (now != nullptr) {
        auto* list = qobject_cast<QListWidget*>(now);
        if (list != nullptr && RowsOf(list) != nullptr) {
            lastFocusedList_ = list;
            ShowEditButtons(list);
        }
    }
}

void frmSynchConfirm::ShowEditButtons(QListWidget* list) {
    const QRect l = TwipRect(list);
    QRect selectAll = TwipRect(cmdEdit[0]);
    // Select All sits at the right end just above the list, with Clear All to its left. For
    // lstAdds at its design place and a button of 1005 by 240, Select All goes to left 90 + 6765 -
    // 1005 = 5850 and top 855 - 240 = 615, and Clear All to left 4845.
    selectAll.moveTo(l.left() + l.width() - selectAll.width(), l.top() - selectAll.height());
    Place(cmdEdit[0], selectAll);
    QRect clearAll = TwipRect(cmdEdit[1]);
    clearAll.moveTo(selectAll.left() - selectAll.width(), l.top() - clearAll.height());
    Place(cmdEdit[1], clearAll);
    cmdEdit[0]->show();
    cmdEdit[1]->show();
    cmdEdit[0]->raise();
    cmdEdit[1]->raise();
}

void frmSynchConfirm::HideEditButtons() {
    QWidget* focus = QApplication::focusWidget();
    // A button that holds the focus is not hidden, since hiding it would make Qt move the focus
    // elsewhere.
    if (focus == cmdEdit[0] || focus == cmdEdit[1]) return;
    cmdEdit[0]->hide();
    cmdEdit[1]->hide();
}

// Changes only the ticks on screen, in the list that last had the focus; the records follow at the
// next UpdateData.
void frmSynchConfirm::OnEditClick(int index) {
    QListWidget* list = lastFocusedList_;
    if (list == nullptr) return;
    if (list->count() > 0) {
        const Qt::CheckState state = index == 0 ? Qt::Checked : Qt::Unchecked;
        for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(state);
    }
    // Handing the focus back makes OnFocusChanged see lastFocusedList_ again, so the buttons stay
    // visible.
    if (list->isVisible()) list->setFocus(Qt::OtherFocusReason);
}

// Repeats the placing of ShowEditButtons after a resize, but only for buttons on show. isVisibleTo
// asks whether a button would be visible with the form, so it also works while the form itself is
// not shown.
void frmSynchConfirm::PlaceEditButtons() {
    if (lastFocusedList_ == nullptr) return;
    const QRect l = TwipRect(lastFocusedList_);
    QRect selectAll = TwipRect(cmdEdit[0]);
    if (cmdEdit[0]->isVisibleTo(this)) {
        selectAll.moveTo(l.left() + l.width() - selectAll.width(), l.top() - selectAll.height());
        Place(cmdEdit[0], selectAll);
    }
    if (cmdEdit[1]->isVisibleTo(this)) {
        QRect clearAll = TwipRect(cmdEdit[1]);
        clearAll.moveTo(selectAll.left() - selectAll.width(), l.top() - clearAll.height());
        Place(cmdEdit[1], clearAll);
    }
}

void frmSynchConfirm::Layout() {
    const QSize client = ClientSizeTwips();
    QRect grip = TwipRect(lblResize);
    grip.moveTo(client.width() - grip.width(), client.height() - grip.height());
    Place(lblResize, grip);

    const QSize outer = OuterSizeTwips();
    // Leaving here keeps lastLayout_ unchanged, so the next full layout catches up with the whole
    // difference at once. The grip has already been moved and follows every size.
    if (isMinimized() || outer.width() < kMinOuterWidth || outer.height() < kMinOuterHeight) return;

    const int dW = client.width() - lastLayout_.width();
    const int dH = client.height() - lastLayout_.height();
    // Each list takes a third of the added height. If the client grows by 600, each list grows by
    // 200, the second block moves down 200, the third 400 and OK and Cancel 600. Rounding can
    // leave a twip over: for 100 the lists take 99 while the buttons move 100.
    const int dT = static_cast<int>(std::lround(dH / 3.0));

    // Shifts and stretches a control relative to where it is now, so running it twice for the same
    // resize would apply the change twice.
    auto grow = [this](QWidget* w, int dx, int dy, int dw, int dh) {
        const QRect r = TwipRect(w);
        Place(w, r.left() + dx, r.top() + dy, r.width() + dw, r.height() + dh);
    };
    grow(cmbDir, 0, 0, dW, 0);
    grow(lstAdds, 0, 0, dW, dT);
    grow(lblMods, 0, dT, 0, 0);
    grow(lblModsSymbol, 0, dT, 0, 0);
    grow(lstMods, 0, dT, dW, dT);
    grow(lblDels, 0, 2 * dT, 0, 0);
    grow(lblDelsSymbol, 0, 2 * dT, 0, 0);
    grow(lstDels, 0, 2 * dT, dW, dT);
    // Has to follow the moves above, because it reads the list's new rectangle.
    PlaceEditButtons();
    grow(cmdOK, dW, dH, 0, 0);
    grow(cmdCancel, dW, dH, 0, 0);
    lastLayout_ = client;
}

}  // namespace kelvo::dialogs
