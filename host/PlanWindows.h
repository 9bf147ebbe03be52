#pragma once

#include <string>

#include "kelvo/Plan.h"
#include "kelvo/UserInterface.h"

// `kelvosync plan --gui`: the plan the command prints, shown in the
// confirmation windows in the order a run asks (folder renames, folders to
// remove, file changes). Each window is fed from the plan's own entries, so a
// renamed folder is one rename there as in the printed plan, never its files
// added and deleted. Nothing is carried out whatever the user answers.
namespace kvhost {

// Shows the windows that have something to show. An entry the user unticks
// is marked unticked in `plan`. Returns false when a window was cancelled
// (or Ctrl+C closed it); the windows after it are not shown.
bool ShowPlanInWindows(kelvo::UserInterface& ui, std::string dir1, std::string dir2,
                       kelvo::Plan& plan);

}  // namespace kvhost
