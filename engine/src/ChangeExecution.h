#pragma once

#include <string>

#include "EngineState.h"

// One pass of copies and deletions from a source side into a target side,
// as a preview (plan only) or carried out.
namespace kelvo::engine {

void ApplyFileChanges(EngineState& state, CollectionPtr& sourceLib, std::string& sourceRoot,
                      CollectionPtr& targetLib, CollectionPtr& targetScan, std::string& targetRoot,
                      bool& bCopyAllowed, bool& bDeleteAllowed, bool bPreview);

}  // namespace kelvo::engine
