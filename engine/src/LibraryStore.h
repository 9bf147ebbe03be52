#pragma once

#include "EngineState.h"

// The library file of each root: loading it into the library and folder
// index collections, saving them back, and forgetting them.
namespace kelvo::engine {

void ResetLibs(EngineState& state);
void LoadLibs(EngineState& state);
void SaveLibs(EngineState& state);

}  // namespace kelvo::engine
