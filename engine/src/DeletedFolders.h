#pragma once

#include "EngineState.h"

// Confirming and carrying out the removal of folders deleted on one side.
namespace kelvo::engine {

bool FixForDeletedFoldersPrelim(EngineState& state);
bool FixForDeletedFoldersCarryOut(EngineState& state);

}  // namespace kelvo::engine
