// Builds without the Qt dialogs (the sanitizer build) have no windows.
#include "GuiSession.h"

namespace kvhost {

std::shared_ptr<kelvo::UserInterface> StartGui(std::string& reason) {
    reason = "this build of kelvosync has no windows (it was built without Qt)";
    return nullptr;
}

void StopGui() {}

}  // namespace kvhost
