#pragma once

#include "EngineState.h"

// Carrying folder renames across to the other side.
namespace kelvo::engine {

bool FixForRenamedFolders(EngineState& state);
bool FixForRenamedFolders_ForceMarkDelete(EngineState& state);

}  // namespace kelvo::engine
