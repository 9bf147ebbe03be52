#pragma once

#include <memory>
#include <string>

#include "kelvo/UserInterface.h"

// How kelvosync and its window module (kelvosync-gui) meet: the program
// loads the module and calls kelvosync_gui_open with what the windows need
// from it; kelvosync_gui_stop ends the window system.
namespace kvhost {

struct GuiHooks {
    // Whether Ctrl+C came: an open window is then closed as by Cancel.
    bool (*interrupted)() = nullptr;
    // Called when the display goes away under a window: stops the run in
    // order (it does not return).
    void (*lostDisplay)() = nullptr;
};

// Starts the window system (once) and gives the windowed user interface;
// false with `reason` set when the windows cannot start.
using GuiOpenFunction = bool (*)(const GuiHooks* hooks, std::shared_ptr<kelvo::UserInterface>* ui,
                                 std::string* reason);
using GuiStopFunction = void (*)();

inline constexpr const char* kGuiOpenSymbol = "kelvosync_gui_open";
inline constexpr const char* kGuiStopSymbol = "kelvosync_gui_stop";

}  // namespace kvhost
