#pragma once

#include <memory>

#include "kelvo/Export.h"
#include "kelvo/UserInterface.h"
#include "kelvo/platform/FileSystem.h"

namespace kelvo {

// The Qt backend of the host user-interface seam: real modal windows for the
// synchronization confirmation (frmSynchConfirm), the folder rename and
// delete confirmation (frmFolderRenamesConfirm, with the folder entry dialog
// frmAddProgram behind its Change Folder button), QMessageBox message boxes,
// QCoreApplication::processEvents() for pending events and the wait cursor
// as the busy pointer.
//
// The host creates the QApplication before it creates this backend, keeps it
// alive while the backend is used, and calls the engine on the thread that
// owns the QApplication (the dialogs are modal on that thread). Without a
// QApplication the creation throws kelvo::Error 68 (device unavailable).
//
// Example:
//   QApplication app(argc, argv);
//   engine.SetUserInterface(kelvo::CreateQtUserInterface());
//   engine.SetShowUI(true);
KELVO_API std::shared_ptr<UserInterface> CreateQtUserInterface();

// The same backend, with the file system through which the folder dialog
// checks a folder typed into Change Folder (tests pass a wrapped one).
KELVO_API std::shared_ptr<UserInterface> CreateQtUserInterface(
    std::shared_ptr<platform::FileSystem> fs);

}  // namespace kelvo
