// The windows of --gui live in a module of their own (kelvosync-gui, which
// links the dialogs and Qt), loaded only when --gui asks for them: a
// headless run never loads Qt.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "GuiModule.h"
#include "GuiSession.h"
#include "Interrupt.h"

namespace kvhost {

namespace {

void* g_module = nullptr;
GuiOpenFunction g_start = nullptr;
GuiStopFunction g_stop = nullptr;

// The module beside the libraries of this program: <bin>/../lib in the
// build tree, the library folder of the installed tree (the same folder
// when the library folder is "lib").
std::string ModulePath() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    const std::size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    const std::string built = dir + "/" KV_GUI_MODULE_RELATIVE;
    const std::string installed = dir + "/" KV_GUI_MODULE_INSTALLED_RELATIVE;
    if (::access(built.c_str(), F_OK) != 0 && ::access(installed.c_str(), F_OK) == 0)
        return installed;
    return built;
}

bool Load(std::string& reason) {
    if (g_start) return true;
    const std::string path = ModulePath();
    g_module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!g_module) {
        const char* why = ::dlerror();
        reason = "the window module cannot be loaded (" + path + "): " + (why ? why : "unknown");
        return false;
    }
    g_start = reinterpret_cast<GuiOpenFunction>(::dlsym(g_module, kGuiOpenSymbol));
    g_stop = reinterpret_cast<GuiStopFunction>(::dlsym(g_module, kGuiStopSymbol));
    if (!g_start || !g_stop) {
        reason = "the window module " + path + " is not the one this program was built with";
        g_start = nullptr;
        return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<kelvo::UserInterface> StartGui(std::string& reason) {
    if (!Load(reason)) return nullptr;
    std::shared_ptr<kelvo::UserInterface> ui;
    GuiHooks hooks;
    hooks.interrupted = &Interrupted;
    hooks.lostDisplay = &StopForLostDisplay;
    if (!g_start(&hooks, &ui, &reason)) return nullptr;
    return ui;
}

// The module stays loaded to the end: Qt does not take being unloaded.
void StopGui() {
    if (g_stop) g_stop();
}

}  // namespace kvhost
