/*
 * Answers the program's user-interface calls with Qt widgets. The factory checks for a running
 * QApplication and falls back to the real file system before it builds the backend, which then
 * hands out message boxes, event pumping, a busy pointer and the two confirmation dialogs. The
 * busy pointer rests on Qt's stack of override cursors, so the backend counts its own pushes in
 * busyDepth_ and takes back no more than it pushed. A message box lays an arrow on that stack
 * while it waits and lifts it off again afterwards.
 */
#include "QtUserInterface.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>

#include "frmFolderRenamesConfirm.h"
#include "frmSynchConfirm.h"
#include "kelvo/dialogs/QtUserInterface.h"
#include "kelvo/platform/Error.h"

namespace kelvo {

std::shared_ptr<UserInterface> CreateQtUserInterface() {
    return CreateQtUserInterface(platform::RealFileSystem());
}

std::shared_ptr<UserInterface> CreateQtUserInterface(std::shared_ptr<platform::FileSystem> fs) {
    // The cast gives null when there is no application object and also when the host made a plain
    // QCoreApplication or QGuiApplication, neither of which can carry widgets.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        throw Error(err::kDeviceUnavailable,
                    "The Qt user interface needs a QApplication: the host creates it before it "
                    "creates the user interface");
    }
    // A caller may pass null and still gets a working backend on the real file system.
    if (!fs) fs = platform::RealFileSystem();
    return std::make_shared<dialogs::QtUserInterface>(std::move(fs));
}

namespace dialogs {

QtUserInterface::QtUserInterface(std::shared_ptr<platform::FileSystem> fs) : fs_(std::move(fs)) {}

QtUserInterface::~QtUserInterface() {
    // A busy pointer left on by a failed run must not outlive the backend.
    if (QGuiApplication::instance() != nullptr) {
        // Each restore pops one cursor, so two unmatched busy calls need two rounds. Once the
        // application object is gone there is no cursor left to restore.
        while (busyDepth_ > 0) {
            QGuiApplication::restoreOverrideCursor();
            --busyDepth_;
        }
    }
}

platform::MsgResult QtUserInterface::MessageBox(const std::string& text, const std::string& caption,
                                                platform::MsgIcon icon,
                                                platform::MsgButtons buttons) {
    // The dialog in front becomes the parent, so the box opens above it. Without a modal dialog
    // this is null and the box stands alone.
    QMessageBox box(QApplication::activeModalWidget());
    box.setWindowTitle(QString::fromStdString(caption.empty() ? kDefaultMessageTitle : caption));
    box.setText(QString::fromStdString(text));
    switch (icon) {
        case platform::MsgIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case platform::MsgIcon::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case platform::MsgIcon::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case platform::MsgIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case platform::MsgIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
    }
    switch (buttons) {
        case platform::MsgButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            box.setDefaultButton(QMessageBox::Ok);
            // Esc and the close box answer with the escape button, so each button set names one.
            box.setEscapeButton(QMessageBox::Ok);
            break;
        case platform::MsgButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        case platform::MsgButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            box.setEscapeButton(QMessageBox::No);
            break;
    }
    // The message box is asked for with whatever pointer the run had; the
    // user answers it with the arrow.
    const bool busy = QGuiApplication::overrideCursor() != nullptr;
    // The arrow goes on top of the wait cursor instead of replacing it, and busyDepth_ stays as it
    // is. The same flag guards the pop after exec, so the two stay paired.
    if (busy) QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (busy) QGuiApplication::restoreOverrideCursor();
    const QAbstractButton* clicked = box.clickedButton();
    switch (box.standardButton(const_cast<QAbstractButton*>(clicked))) {
        case QMessageBox::Ok:
            return platform::MsgResult::Ok;
        case QMessageBox::Yes:
            return platform::MsgResult::Yes;
        case QMessageBox::No:
            return platform::MsgResult::No;
        case QMessageBox::Cancel:
            return platform::MsgResult::Cancel;
        default:
            break;
    }
    // Closed without a button: the escape answer.
    switch (buttons) {
        case platform::MsgButtons::Ok:
            return platform::MsgResult::Ok;
        case platform::MsgButtons::OkCancel:
            return platform::MsgResult::Cancel;
        case platform::MsgButtons::YesNo:
            return platform::MsgResult::No;
    }
    // Reached only when `buttons` holds a value outside the three enumerators.
    return platform::MsgResult::Cancel;
}

void QtUserInterface::DoEvents() {
    // Slots and event handlers run inside this call, so the caller's own state may have changed
    // when it returns.
    QCoreApplication::processEvents();
}

void QtUserInterface::SetBusyPointer(bool busy) {
    if (busy) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        ++busyDepth_;
    } else if (busyDepth_ > 0) {
        // Calls nest: true, true, false leaves a depth of 1 and the wait cursor on. A false with
        // no open true is ignored, so cursors pushed elsewhere stay put.
        QGuiApplication::restoreOverrideCursor();
        --busyDepth_;
    }
}

std::unique_ptr<ISynchConfirmDialog> QtUserInterface::CreateSynchConfirm() {
    return std::make_unique<frmSynchConfirm>();
}

std::unique_ptr<IFolderRenamesConfirmDialog> QtUserInterface::CreateFolderRenamesConfirm() {
    // The dialog gets this object by reference for its messages, so the backend must outlive it.
    return std::make_unique<frmFolderRenamesConfirm>(*this, fs_);
}

}  // namespace dialogs
}  // namespace kelvo
