#pragma once

#include <vector>

#include "PlanUI.h"
#include "Reporter.h"
#include "kelvo/Plan.h"

namespace kvhost {

// The plan as the user reads it, from the rows the confirmations captured:
// folder renames first, then the file changes, then the folders to remove.
// The files that move unchanged with a renamed folder are part of that
// rename (counted, not listed); a file changed as well is listed as a
// replacement at its new place; a sub-folder that moves with its renamed
// parent is part of the parent's rename.
std::vector<PlannedChange> BuildPlan(const PlanCapture& capture);

// The engine's plan as the user reads it (host paths; skipped entries are
// not changes and are left out).
std::vector<PlannedChange> PlannedChanges(const kelvo::Plan& plan);

}  // namespace kvhost
