#pragma once

#include "EngineState.h"

// The two synchronization drivers: from the history, and the merge that
// ignores it.
namespace kelvo::engine {

bool Synchronize(EngineState& state);
bool SuperSynchronize(EngineState& state);

}  // namespace kelvo::engine
