/*
 * Lets the user type a folder or pick one with a browse button, and reports through Status whether
 * there is a usable text. OK, Cancel, Esc and the close box all end the modal call but leave the
 * object alive, so the caller can still read the text box. The constructor sets BrowseMode to 0,
 * which keeps the browse button idle until the caller asks for folders.
 */
#include "frmAddProgram.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include "kelvo/EnginePath.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/Paths.h"

namespace kelvo::dialogs {

namespace {
// The client area in the same units as the Place calls; PxX and PxY turn it into pixels. The OK
// and Cancel buttons end at 3870 + 960 = 4830, which leaves 105 at the right edge.
constexpr int kClientWidth = 4935;
constexpr int kClientHeight = 1425;
}  // namespace

// Tries the given folder, then the desktop, then the home folder. The desktop is tested as well,
// because Qt can name a standard location that does not exist. An empty result means that the user
// cancelled.
QString BrowseForFolderWithQt(QWidget* owner, const QString& title, const QString& from) {
    QString start = from;
    if (start.isEmpty() || !QDir(start).exists())
        start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (start.isEmpty() || !QDir(start).exists()) start = QDir::homePath();
    return QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
}

frmAddProgram::frmAddProgram(QWidget* parent) : TwipForm(parent) {
    setObjectName(QStringLiteral("frmAddProgram"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowModality(Qt::ApplicationModal);

    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setWordWrap(true);
    lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place(lblMessage, 90, 90, 3660, 825);

    txtCommandLine = new QLineEdit(this);
    txtCommandLine->setObjectName(QStringLiteral("txtCommandLine"));
    Place(txtCommandLine, 90, 990, 3525, 330);

    cmdCommandLine = new QPushButton(QStringLiteral("..."), this);
    cmdCommandLine->setObjectName(QStringLiteral("cmdCommandLine"));
    // Keeps this button from becoming the default when it has the focus, so Enter does not open
    // the browser by accident.
    cmdCommandLine->setAutoDefault(false);
    Place(cmdCommandLine, 3645, 990, 420, 330);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    Place(cmdOK, 3870, 90, 960, 330);

    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);
    Place(cmdCancel, 3870, 450, 960, 330);

    setTabOrder(txtCommandLine, cmdCommandLine);
    setTabOrder(cmdCommandLine, cmdOK);
    setTabOrder(cmdOK, cmdCancel);
    txtCommandLine->setFocus();

    connect(cmdCommandLine, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });

    // Load: a fixed client area, centred on the screen.
    setFixedSize(PxX(kClientWidth), PxY(kClientHeight));
    // Centring needs the final size, so it follows setFixedSize.
    CentreOnScreen();
    BrowseMode = 0;
}

void frmAddProgram::OnBrowse() {
    // An empty std::function would throw when called, so a missing browser makes the button do
    // nothing, as does any mode other than 1.
    if (BrowseMode != 1 || !browseForFolder) return;
    const QString chosen = browseForFolder(this, QStringLiteral("Select a folder"), browseStart);
    if (chosen.isEmpty()) return;  // cancelled: the text stays
    // The text box shows what the user sees everywhere else: the host path.
    txtCommandLine->setText(chosen);
}

void frmAddProgram::OnOK() {
    // A blank text closes the dialog too, with Status false. The caller has to go by Status,
    // because exec returns Accepted in both cases.
    Status = !path::IsBlank(txtCommandLine->text().toStdString());
    done(Accepted);
}

void frmAddProgram::reject() {
    // Clears what an earlier OK may have left when the same dialog is shown again.
    Status = false;
    QDialog::reject();
}

void frmAddProgram::closeEvent(QCloseEvent* event) {
    // The close box does not unload the dialog: it answers like Cancel and
    // leaves the dialog to its caller.
    event->ignore();
    reject();
}

}  // namespace kelvo::dialogs
