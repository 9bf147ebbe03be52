#pragma once

#include <memory>
#include <string>

#include "kelvo/UserInterface.h"

// The confirmation windows of `kelvosync --gui`. This header knows nothing of
// Qt; only the build with the Qt dialogs links the Qt side of it.
namespace kvhost {

// Whether a display to show windows on is available: DISPLAY or
// WAYLAND_DISPLAY is set, or Qt is told to draw off screen.
bool DisplayAvailable();

// Starts the window system (once per process) and returns the windowed user
// interface, or null with `reason` set when this build has no windows or
// they cannot start.
std::shared_ptr<kelvo::UserInterface> StartGui(std::string& reason);

// Ends the window system, after every user of the interface has gone (it
// must not be left to the end of the process, when Qt's own globals are
// already gone).
void StopGui();

}  // namespace kvhost
