// The one place of the host that starts Qt: it owns the QApplication that
// the Qt backend of the user-interface seam needs, for as long as the
// program runs. Built only together with the Qt dialogs.
#include <QApplication>
#include <memory>

#include "GuiSession.h"
#include "kelvo/dialogs/QtUserInterface.h"
#include "kelvo/platform/Error.h"

namespace kvhost {

namespace {
int g_argc = 1;
char g_name[] = "kelvosync";
char* g_argv[] = {g_name, nullptr};
std::unique_ptr<QApplication> app;
}  // namespace

void StopGui() {
    app.reset();
}

std::shared_ptr<kelvo::UserInterface> StartGui(std::string& reason) {
    try {
        if (!app) app = std::make_unique<QApplication>(g_argc, g_argv);
        return kelvo::CreateQtUserInterface();
    } catch (const kelvo::Error& e) {
        reason = e.Description();
    } catch (const std::exception& e) {
        reason = e.what();
    }
    return nullptr;
}

}  // namespace kvhost
