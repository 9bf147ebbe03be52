#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <cstdint>
#include <functional>

#include "FormSupport.h"

namespace kelvo::dialogs {

// Asks a folder browser for a folder: the owner window, the browser's title
// and the host folder it starts in ("" for the desktop); returns the chosen
// folder as a host path, or "" when the user cancelled.
using FolderBrowser =
    std::function<QString(QWidget* owner, const QString& title, const QString& start)>;
// The desktop's folder chooser, folders only, opened on `start` where that
// exists, otherwise on the desktop folder (the home folder where there is
// none).
QString BrowseForFolderWithQt(QWidget* owner, const QString& title, const QString& start);

// The folder entry dialog: one line of text with a browse button beside it.
// The caller sets the caption, lblMessage, txtCommandLine and BrowseMode,
// shows it modally (exec), reads Status and txtCommandLine once the modal
// call returned (the dialog is then hidden, not destroyed) and destroys it.
class frmAddProgram : public TwipForm {
  public:
    explicit frmAddProgram(QWidget* parent = nullptr);

    // What the browse button picks: 1 = a folder. 0 after load.
    int16_t BrowseMode = 0;
    // True when the user confirmed a text that is not blank.
    bool Status = false;
    // The folder browser used by the browse button (tests replace it).
    FolderBrowser browseForFolder = BrowseForFolderWithQt;
    // The host folder the browser starts in; "" for the desktop.
    QString browseStart;

    QLabel* lblMessage;
    QLineEdit* txtCommandLine;
    QPushButton* cmdCommandLine;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    void reject() override;  // Cancel and Esc

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void OnBrowse();
    void OnOK();
};

}  // namespace kelvo::dialogs
