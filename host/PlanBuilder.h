#pragma once

#include <vector>

#include "Reporter.h"
#include "kelvo/Plan.h"

namespace kvhost {

// The engine's plan as the user reads it (host paths; skipped entries are
// not changes and are left out).
std::vector<PlannedChange> PlannedChanges(const kelvo::Plan& plan);

}  // namespace kvhost
