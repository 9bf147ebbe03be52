// The one place of the host that starts Qt, built as the module
// kelvosync-gui that kelvosync loads for --gui: it owns the QApplication that
// the Qt backend of the user-interface seam needs, for as long as the
// program runs.
#include <QApplication>
#include <memory>
#include <string>

#include "kelvo/dialogs/QtUserInterface.h"
#include "kelvo/platform/Error.h"

namespace {
int g_argc = 1;
char g_name[] = "kelvosync";
char* g_argv[] = {g_name, nullptr};
std::unique_ptr<QApplication> app;
}  // namespace

// Starts the window system (once) and gives the windowed user interface;
// false with `reason` set when the windows cannot start.
extern "C" __attribute__((visibility("default"))) bool kelvosync_gui_start(
    std::shared_ptr<kelvo::UserInterface>* ui, std::string* reason) {
    try {
        if (!app) app = std::make_unique<QApplication>(g_argc, g_argv);
        *ui = kelvo::CreateQtUserInterface();
        return true;
    } catch (const kelvo::Error& e) {
        *reason = e.Description();
    } catch (const std::exception& e) {
        *reason = e.what();
    }
    return false;
}

// Ends the window system, after every user of the interface has gone.
extern "C" __attribute__((visibility("default"))) void kelvosync_gui_stop() {
    app.reset();
}
