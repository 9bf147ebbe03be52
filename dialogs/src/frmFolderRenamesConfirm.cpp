/*
 * Shows the folders that a synchronization will rename or delete, one direction at a time, and
 * lets the user untick rows or correct a new folder name. LoadData stores the collections and
 * fills the direction box; a change of direction saves the ticks of the old rows and builds new
 * ones from view_. Row i of the list belongs to rowItems_[i], which is how ticks and corrected
 * names get back to the items. The mode decides which items are listed, so SetMode must come
 * before LoadData. Resizing moves the controls by the difference from the last size laid out.
 */
#include "frmFolderRenamesConfirm.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTextLayout>
#include <QtMath>

#include "RowDisplay.h"
#include "kelvo/EnginePath.h"
#include "kelvo/FolderProbe.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/Paths.h"

namespace kelvo::dialogs {

namespace {

// The design sizes are the client area and the minimum sizes are the whole window with its frame,
// so the two pairs cannot be compared directly.
constexpr int kDesignWidth = 6930;
constexpr int kDesignHeight = 3435;
constexpr int kMinOuterWidth = 6405;
constexpr int kMinOuterHeight = 3450;
constexpr int kStatusMsgInformationSmall = 123;

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Enter stays with the OK button even while one of these buttons has the focus.
    button->setAutoDefault(false);
    return button;
}

void SetColour(QWidget* w, const QColor& colour) {
    // Changes a copy of the widget's own palette, so its other colours stay as they were.
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    w->setPalette(pal);
}

std::string Rebased(const std::string& path, const std::string& source, const std::string& target) {
    try {
        // The catch stays around this one path, so a single path that cannot be moved to the other
        // side does not stop the list from being filled.
        return path::RebasePath(path, source, target);
    } catch (const Error&) {
        return path;  // cannot be re-based: shown as it stands
    }
}

// True when `path` names a folder strictly inside `root` (both engine form),
// compared without regard to case.
bool IsInside(const std::string& path, const std::string& root) {
    // Both sides are trimmed first, so stray spaces at the ends do not decide the answer.
    return path::IsInside(path::Trim(path), path::Trim(root));
}

}  // namespace

// The dialog keeps a reference to `ui` for its messages, so that object must live longer than the
// dialog. The controls are made before the sizes and the mode are set, since those steps read and
// change them.
frmFolderRenamesConfirm::frmFolderRenamesConfirm(platform::HostUI& ui,
                                                 std::shared_ptr<platform::FileSystem> fs,
                                                 QWidget* parent)
    : ConfirmForm(parent), ui_(ui), fs_(std::move(fs)) {
    setObjectName(QStringLiteral("frmFolderRenamesConfirm"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    setWindowIcon(SynchIcon());

    imgSynch = MakeLabel(this, "imgSynch", QString());
    imgSynch->setPixmap(SynchIconPixmap(32));
    Place(imgSynch, 45, 0, 480, 480);

    lblDir = MakeLabel(this, "lblDir", QStringLiteral("The following changes will occur to:"));
    Place(lblDir, 675, 90, 2580, 240);

    cmbDir = new QComboBox(this);
    cmbDir->setObjectName(QStringLiteral("cmbDir"));
    cmbDir->setEditable(false);
    Place(cmbDir, 3285, 45, 3570, 315);

    lblModsSymbol = new GlyphLabel(GlyphLabel::Glyph::CheckMark, 14.25, this);
    lblModsSymbol->setObjectName(QStringLiteral("lblModsSymbol"));
    SetColour(lblModsSymbol, kGreen);
    Place(lblModsSymbol, 90, 630, 240, 240);

    lblDelsSymbol = new GlyphLabel(GlyphLabel::Glyph::Cross, 9.75, this);
    lblDelsSymbol->setObjectName(QStringLiteral("lblDelsSymbol"));
    SetColour(lblDelsSymbol, kDarkRed);
    // Sits on the same spot as the check mark; SetMode shows one of the two and hides the other.
    Place(lblDelsSymbol, 90, 630, 240, 195);

    lblRenamedFolders = MakeLabel(this, "lblRenamedFolders", QString());
    Place(lblRenamedFolders, 360, 630, 2940, 285);

    cmdChangeFolder = MakeButton(this, "cmdChangeFolder", QStringLiteral("C&hange Folder..."));
    // It acts on the row in hand: without one there is nothing to change.
    cmdChangeFolder->setEnabled(false);
    Place(cmdChangeFolder, 3330, 630, 1410, 240);
    connect(cmdChangeFolder, &QPushButton::clicked, this, [this] { OnChangeFolder(); });

    // Access keys (Alt+S, Alt+C, Alt+H) reach the buttons from the list.
    const char* editTexts[2] = {"&Select All", "&Clear All"};
    const int editLefts[2] = {4770, 5805};
    // The lambda captures `i` by value, so each button keeps its own index: 0 ticks the rows, 1
    // unticks them. The second button ends at 5805 + 1005 = 6810, flush with the list's right edge
    // at 90 + 6720.
    for (int i = 0; i < 2; ++i) {
        cmdEdit[i] = MakeButton(this, "cmdEdit", QString::fromLatin1(editTexts[i]));
        cmdEdit[i]->setProperty("index", i);
        Place(cmdEdit[i], editLefts[i], 630, 1005, 240);
        connect(cmdEdit[i], &QPushButton::clicked, this, [this, i] { OnEditClick(i); });
    }

    lstRenamedFolders = new QListWidget(this);
    lstRenamedFolders->setObjectName(QStringLiteral("lstRenamedFolders"));
    lstRenamedFolders->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the list measure one row and use that height for the rest, which helps with long lists.
    lstRenamedFolders->setUniformItemSizes(true);
    ElideRowsInTheMiddle(lstRenamedFolders);
    Place(lstRenamedFolders, 90, 900, 6720, 1815);
    // The row is -1 when nothing is current, for instance after the list was emptied, and the
    // button goes grey again.
    connect(lstRenamedFolders, &QListWidget::currentRowChanged, this,
            [this](int row) { cmdChangeFolder->setEnabled(row >= 0); });

    // SetMode and PlaceMoreInfo both use the note, so it has to exist before either runs.
    CreateNote();

    lblMoreInfo = MakeLabel(this, "lblMoreInfo", QStringLiteral("More info"));
    lblMoreInfo->setFont(ResolveFont(QString::fromLatin1(kDialogFontFamily), 8.25, false, true));
    SetColour(lblMoreInfo, kBlue);
    lblMoreInfo->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter watches its mouse events.
    lblMoreInfo->installEventFilter(this);
    Place(lblMoreInfo, 2610, 3150, 735, 195);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    Place(cmdOK, 4455, 2925, 1140, 375);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    Place(cmdCancel, 5670, 2925, 1140, 375);
    connect(cmdOK, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    lblResize = new GlyphLabel(GlyphLabel::Glyph::SizeGrip, 9.75, this);
    lblResize->setObjectName(QStringLiteral("lblResize"));
    Place(lblResize, 6705, 3240, 195, 195);

    setTabOrder(cmbDir, lstRenamedFolders);
    setTabOrder(lstRenamedFolders, cmdChangeFolder);
    setTabOrder(cmdChangeFolder, cmdEdit[0]);
    setTabOrder(cmdEdit[0], cmdEdit[1]);
    setTabOrder(cmdEdit[1], cmdOK);
    setTabOrder(cmdOK, cmdCancel);
    cmdOK->setFocus();

    // Connected after the list and the buttons exist, because the slot works on them at once.
    connect(cmbDir, &QComboBox::currentIndexChanged, this, [this](int) { UpdateDataDisplay(); });

    for (QWidget* w : {static_cast<QWidget*>(lblDir), static_cast<QWidget*>(lblMoreInfo),
                       static_cast<QWidget*>(cmdChangeFolder), static_cast<QWidget*>(cmdEdit[0]),
                       static_cast<QWidget*>(cmdEdit[1]), static_cast<QWidget*>(cmdOK),
                       static_cast<QWidget*>(cmdCancel)}) {
        FitText(w);
    }
    // Needs the OK button in its place, since that button's left edge limits how far the link may
    // reach.
    PlaceMoreInfo();

    // Load. The window cannot be made smaller than the size below which the
    // layout stops following it: OK and Cancel would leave the window.
    SetSmallestSize(kMinOuterWidth, kMinOuterHeight, kDesignWidth, kDesignHeight);
    SetClientSizeTwips(kDesignWidth, kDesignHeight);
    CentreOnScreen();
    // The starting point for Layout, which moves the controls by the change since this size. It is
    // taken after the designed size is set, so the first layout does not count that step as
    // growth.
    lastLayout_ = ClientSizeTwips();
    SetMode(0);
    LoadState();
}

frmFolderRenamesConfirm::~frmFolderRenamesConfirm() {
    Unload();
    // The note's widget comes from the control library: it goes before the
    // reference to its control is given up, while that library's code is
    // certainly still loaded.
    delete lblFolderDeleteNote;
    // The note was a child of this window. Deleting it removed it from the child list, so the base
    // destructor will not delete it a second time.
    lblFolderDeleteNote = nullptr;
    noteControl_.reset();
}

// Asks for the status control and falls back to a plain label when creation throws, gives nothing
// or yields no widget. Either way lblFolderDeleteNote ends up set, so the other methods need no
// null test. The reason for a failure stays in noteFailure_.
void frmFolderRenamesConfirm::CreateNote() {
    const QString caption = QString::fromLatin1(kFolderDeleteNote);
    QWidget* note = nullptr;
    try {
        noteControl_ = component::CreateObject<component::Control>(statusControlProgId,
                                                                   component::kIidControl);
        note = noteControl_ ? static_cast<QWidget*>(noteControl_->Widget()) : nullptr;
        if (note == nullptr) {
            // Dropped here as in the catch below, so noteControl_ is set only when the note really
            // came from the control.
            noteControl_.reset();
            noteFailure_ = "the status message control gave no widget";
        }
    } catch (const Error& e) {
        noteControl_.reset();
        noteFailure_ = e.Description();
    }
    if (note != nullptr) {
        // setParent hands the widget to this form and also hides it; it appears when SetMode(1)
        // shows it.
        note->setParent(this);
        // Properties are set by name, so this form needs no header for the control's widget class.
        note->setProperty("Font", DialogFont());
        note->setProperty("StatusIcon", kStatusMsgInformationSmall);
        note->setProperty("Caption", caption);
    } else {
        // Without the control library the note is still shown, as text.
        auto* label = new QLabel(caption, this);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        note = label;
    }
    note->setObjectName(QStringLiteral("lblFolderDeleteNote"));
    lblFolderDeleteNote = note;
    // The control and the plain label get the same rectangle, so Layout can treat them alike.
    Place(lblFolderDeleteNote, 120, 2760, 4215, 615);
}

void frmFolderRenamesConfirm::PlaceMoreInfo() {
    // The link reads as the end of the note: it follows the note's last line
    // of text, or starts the next line when that line is full. The designed
    // position assumed the designed font; the font standing in for it wraps
    // the note elsewhere.
    const QRect note = TwipRect(lblFolderDeleteNote);
    const bool control = NoteIsStatusControl();
    // The status control sets its text 20 pixels in, beside its small icon.
    const int textLeft = control ? 20 : 0;
    // The width in pixels that is left for the text, which must match what the note really uses or
    // the lines would break at other words.
    const int textWidth = PxX(note.width()) - textLeft;
    QFont font = lblFolderDeleteNote->font();
    // The status control is given its font through its "Font" property, so the measuring font is
    // read from there. The widget's own font serves when that property holds no font.
    if (control) {
        const QVariant f = lblFolderDeleteNote->property("Font");
        if (f.canConvert<QFont>()) font = f.value<QFont>();
    }
    QTextLayout text(QString::fromLatin1(kFolderDeleteNote), font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    text.setTextOption(option);
    text.beginLayout();
    qreal y = 0, lastWidth = 0, lastTop = 0, lastHeight = 0;
    // Lays the note out a second time, off screen, just to learn where its last line starts and
    // how wide it is. The variables keep the values of the last valid line when the loop ends.
    for (QTextLine line = text.createLine(); line.isValid(); line = text.createLine()) {
        line.setLineWidth(textWidth);
        line.setPosition(QPointF(0, y));
        lastTop = y;
        lastWidth = line.naturalTextWidth();
        lastHeight = line.height();
        y += line.height();
    }
    text.endLayout();
    const int link = QFontMetrics(lblMoreInfo->font()).horizontalAdvance(lblMoreInfo->text());
    int x = textLeft + qCeil(lastWidth) + QFontMetrics(font).horizontalAdvance(QLatin1Char(' '));
    int top = qRound(lastTop);
    // The link may run past the note's right edge up to the OK button.
    const int room = PxX(TwipRect(cmdOK).left() - note.left()) - 4;
    if (x + link > room) {
        x = textLeft;
        top = qRound(lastTop + lastHeight);
    }
    QRect r = TwipRect(lblMoreInfo);
    // Measured in pixels but placed in twips, so the offsets are converted back. The link keeps
    // its size.
    r.moveTo(note.left() + TwipsX(x), note.top() + TwipsY(top));
    Place(lblMoreInfo, r);
}

// Switches the title, the heading, the symbol and the controls that belong to one mode. It does
// not refill the list, so rows already shown stay as they were. Another value is stored but
// changes no control, and with it the list fills with no rows and ChangeCount gives 0.
void frmFolderRenamesConfirm::SetMode(int16_t iMode) {
    mode_ = iMode;
    switch (iMode) {
        case 0:
            setWindowTitle(QStringLiteral("Confirm Renamed Folders"));
            lblRenamedFolders->setText(QStringLiteral("The following folders will be renamed:"));
            lblModsSymbol->show();
            cmdChangeFolder->show();
            lblDelsSymbol->hide();
            lblFolderDeleteNote->hide();
            lblMoreInfo->hide();
            break;
        case 1:
            setWindowTitle(QStringLiteral("Confirm Deleted Folders"));
            lblRenamedFolders->setText(QStringLiteral("The following folders will be deleted:"));
            lblDelsSymbol->show();
            lblFolderDeleteNote->show();
            lblMoreInfo->show();
            lblModsSymbol->hide();
            cmdChangeFolder->hide();
            break;
        default:
            return;
    }
    lblRenamedFolders->setFont(DialogFont());
    // The two headings differ in length, so the label is fitted again after its text and font are
    // set.
    FitText(lblRenamedFolders);
}

void frmFolderRenamesConfirm::LoadData(std::string& sDir1, std::string& sDir2,
                                       CollectionPtr& colLib1, CollectionPtr& colLib2) {
    StoreData(sDir1, sDir2, colLib1, colLib2);
    // Comes after StoreData, because filling the box can change its index and so start
    // UpdateDataDisplay, which needs the new collections.
    UpdateSourcesDisplay();
}

void frmFolderRenamesConfirm::Show() {
    // Blocks until the user closes the dialog.
    exec();
}

void frmFolderRenamesConfirm::UpdateSourcesDisplay() {
    FillDirectionBox(cmbDir);
}

void frmFolderRenamesConfirm::UpdateDataDisplay() {
    // Must come first: it writes the ticks to the items of the rows still shown, and those rows
    // are cleared a few lines below.
    UpdateData();
    ChooseView(cmbDir->currentIndex());
    lstRenamedFolders->clear();
    // Emptied together with the list. If one were cleared without the other, ticks would be
    // written to the wrong items.
    rowItems_.clear();
    if (!view_) return;
    for (const LibItemPtr& item : *view_) {
        QListWidgetItem* row = nullptr;
        if (mode_ == 0 && item->StatusTested() == SyncLibItem_RenamedFolder) {
            // The item holds both names on the source side. They are moved to the target side,
            // where the rename will take place, and shown relative to that folder.
            row = MakeRow(Rebased(item->File(), viewSource_, viewTarget_),
                          Rebased(item->RenamedFolder(), viewSource_, viewTarget_), " | to | ",
                          viewTarget_);
        } else if (mode_ == 1 && item->StatusTested() == SyncLibItem_DeletedFolder) {
            row = MakeRow(Rebased(item->File(), viewSource_, viewTarget_), viewTarget_);
        } else {
            // Adds neither a row nor an entry in rowItems_, so the two stay in step when items of
            // other kinds are passed over.
            continue;
        }
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // The override is the opposite of the tick: an item with StatusOverride true, which the
        // user has turned down, appears unticked.
        row->setCheckState(item->StatusOverride() ? Qt::Unchecked : Qt::Checked);
        lstRenamedFolders->addItem(row);
        rowItems_.push_back(item);
    }
}

void frmFolderRenamesConfirm::UpdateData() {
    // Before the first fill there are no rows, and the items keep the overrides they came with.
    if (!view_ || lstRenamedFolders->count() == 0) return;
    // The smaller of the two counts keeps the index valid in both the list and rowItems_.
    const int count = std::min<int>(lstRenamedFolders->count(), static_cast<int>(rowItems_.size()));
    for (int i = 0; i < count; ++i) {
        // Goes straight to the item that the row was built from, so the choice is still there when
        // the user comes back to this direction.
        rowItems_[i]->SetStatusOverride(lstRenamedFolders->item(i)->checkState() != Qt::Checked);
    }
}

long frmFolderRenamesConfirm::ChangeCount(const CollectionPtr& view) const {
    if (!view || (mode_ != 0 && mode_ != 1)) return 0;
    const int wanted = mode_ == 0 ? SyncLibItem_RenamedFolder : SyncLibItem_DeletedFolder;
    long count = 0;
    for (const LibItemPtr& item : *view) {
        // Counts by status alone, so rows that the user has unticked are included.
        if (item->StatusTested() == wanted) ++count;
    }
    return count;
}

QString frmFolderRenamesConfirm::ChangesText(const CollectionPtr& view) const {
    const long count = ChangeCount(view);
    // No changes give an empty text instead of "0 renamed"; three renames give "3 renamed".
    if (count == 0) return QString();
    return QString::number(count) + (mode_ == 0 ? " renamed" : " deleted");
}

void frmFolderRenamesConfirm::OnEditClick(int index) {
    if (lstRenamedFolders->currentRow() < 0) return;
    // Changes just the ticks in the list. The items learn of it at the next UpdateData.
    const Qt::CheckState state = index == 0 ? Qt::Checked : Qt::Unchecked;
    for (int i = 0; i < lstRenamedFolders->count(); ++i) {
        lstRenamedFolders->item(i)->setCheckState(state);
    }
}

void frmFolderRenamesConfirm::OnChangeFolder() {
    const int current = lstRenamedFolders->currentRow();
    // Covers both the -1 of a list without a current row and a row with no matching item.
    if (current < 0 || current >= static_cast<int>(rowItems_.size())) return;
    UpdateData();
    // A copy of the pointer, because UpdateDataDisplay empties rowItems_ further down.
    const LibItemPtr item = rowItems_[current];

    // The folder browser starts where the row's folder is now (or the
    // nearest folder above it that exists).
    QString start;
    // Cuts one folder name off the end in each round: "D:\A\B" becomes "D:\A", then "D:". When
    // nothing is left to cut, `start` stays empty and the browser opens on the desktop.
    for (std::string folder = item->RenamedFolder(); !folder.empty();) {
        if (FolderExists(*fs_, folder)) {
            start = NativeText(folder);
            break;
        }
        const std::size_t cut = folder.rfind('\\');
        if (cut == std::string::npos || cut == 0) break;
        folder.erase(cut);
    }

    // The text box shows the folder in host form. After a warning the
    // dialog comes back with the text as the user typed it.
    QString typed = NativeText(item->RenamedFolder());
    // Every round builds a fresh entry dialog, while `typed` lives outside the loop and carries
    // the text over. The loop ends when the user gives up or a folder passes the checks.
    for (;;) {
        frmAddProgram entry(this);
        const QPoint at = PositionTwips();
        entry.MoveTwips(at.x() + 300, at.y() + 300);
        entry.setWindowTitle(QStringLiteral("Change Folder"));
        entry.lblMessage->setText(
            QStringLiteral("Specify what the selected folder has been renamed to:"));
        entry.txtCommandLine->setText(typed);
        // Without this the browse button of the entry dialog does nothing.
        entry.BrowseMode = 1;
        entry.browseForFolder = browseForFolder;
        entry.browseStart = start;
        entry.exec();
        // Also false when the user pressed OK on a blank text, so that leaves the item as it was,
        // just like Cancel.
        if (!entry.Status) return;
        typed = entry.txtCommandLine->text();

        // The text as the user left it, trimmed (a name padded with spaces
        // is not the folder meant), a host path taken into engine form,
        // without its trailing backslash (a drive root keeps it).
        std::string folder = path::Trim(typed.toStdString());
        bool valid = true;
        // A leading slash marks a host path; anything else is taken to be in engine form already.
        // A host path that cannot be converted gets the same message as a folder that does not
        // exist.
        if (!folder.empty() && folder.front() == '/') {
            try {
                folder = platform::NativeToEngine(folder);
            } catch (const Error&) {
                valid = false;
            }
        }
        folder = path::RemoveTrailingBackslash(folder);
        std::string problem;
        // `valid` is tested first, so a text that could not be converted is never looked up. The
        // folder is then checked against viewSource_ and not the target shown in the list, because
        // the item keeps its names on the source side.
        if (!valid || !FolderExists(*fs_, folder)) {
            problem = kFolderMissingText;
        } else if (!IsInside(folder, viewSource_)) {
            // The new name must lie inside the synchronized folder of its
            // side: a rename carried to the other side is re-based from it.
            problem = "That folder is not inside " + NativeText(viewSource_).toStdString() +
                      ". A renamed folder must stay inside the folder being synchronized.";
        }
        if (!problem.empty()) {
            ui_.MessageBox(problem, "", platform::MsgIcon::Exclamation, platform::MsgButtons::Ok);
            continue;
        }
        // Reached only after both checks, so a refused text never gets into the item.
        item->SetRenamedFolder(folder);
        // Builds the row again from the item, so the list shows the new name on the target side.
        UpdateDataDisplay();
        return;
    }
}

void frmFolderRenamesConfirm::OnMoreInfo() {
    ui_.MessageBox(kMoreInfoText, "", platform::MsgIcon::Information, platform::MsgButtons::Ok);
}

bool frmFolderRenamesConfirm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lblMoreInfo && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Acts on release and only over the label, so a user can press, drag away and let go
        // without opening the message.
        if (mouse->button() == Qt::LeftButton && lblMoreInfo->rect().contains(mouse->pos())) {
            OnMoreInfo();
            return true;
        }
    }
    return ConfirmForm::eventFilter(watched, event);
}

// The size grip follows the corner at every size. The other controls move only when the window is
// large enough, by the change since lastLayout_. A skipped pass leaves lastLayout_ alone: if the
// width goes from 6930 to a skipped size and then to 7130, the next pass adds the full 200.
void frmFolderRenamesConfirm::Layout() {
    const QSize client = ClientSizeTwips();
    QRect grip = TwipRect(lblResize);
    grip.moveTo(client.width() - grip.width(), client.height() - grip.height());
    Place(lblResize, grip);

    const QSize outer = OuterSizeTwips();
    if (isMinimized() || outer.width() < kMinOuterWidth || outer.height() < kMinOuterHeight) return;

    const int dW = client.width() - lastLayout_.width();
    const int dH = client.height() - lastLayout_.height();
    auto grow = [this](QWidget* w, int dx, int dy, int dw, int dh) {
        const QRect r = TwipRect(w);
        Place(w, r.left() + dx, r.top() + dy, r.width() + dw, r.height() + dh);
    };
    // The direction box just gets wider, while the list takes up the growth in both directions.
    grow(cmbDir, 0, 0, dW, 0);
    grow(lstRenamedFolders, 0, 0, dW, dH);

    // The button row above the list, right-aligned edge to edge.
    const QRect list = TwipRect(lstRenamedFolders);
    // Placed from the list's new right edge, so the list has to be resized first. With the
    // designed widths the edge is at 6810, which puts the three buttons at 5805, 4800 and 3390,
    // each touching the next.
    QRect clearAll = TwipRect(cmdEdit[1]);
    clearAll.moveLeft(list.left() + list.width() - clearAll.width());
    Place(cmdEdit[1], clearAll);
    QRect selectAll = TwipRect(cmdEdit[0]);
    selectAll.moveLeft(clearAll.left() - selectAll.width());
    Place(cmdEdit[0], selectAll);
    QRect change = TwipRect(cmdChangeFolder);
    change.moveLeft(selectAll.left() - change.width());
    Place(cmdChangeFolder, change);

    grow(cmdOK, dW, dH, 0, 0);
    grow(cmdCancel, dW, dH, 0, 0);
    // The note and its link stay below the list, moving down with the
    // bottom edge as OK and Cancel do.
    grow(lblFolderDeleteNote, 0, dH, 0, 0);
    // Runs after the note and the OK button have moved, since it works out the link's place from
    // both.
    PlaceMoreInfo();
    // Stored last, once every control has taken up the difference; any sooner and the next pass
    // would start from a size that was not yet laid out.
    lastLayout_ = client;
}

}  // namespace kelvo::dialogs
