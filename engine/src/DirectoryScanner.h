#pragma once

#include "EngineState.h"

// The scan of both trees into the file and folder collections.
namespace kelvo::engine {

void LoadPhysicalDirs(EngineState& state, bool& bCheckForLockedFiles);

}  // namespace kelvo::engine
