#pragma once

#include <string>

#include "EngineState.h"

// Marks a side's library records Added, Modified or Deleted against its
// scan, and the exclusion tests.
namespace kelvo::engine {

void CheckForAdditionsAndModifications(EngineState& state, CollectionPtr& library,
                                       CollectionPtr& listing);
void CheckForDeletions(EngineState& state, CollectionPtr& library, CollectionPtr& listing);
bool IsExcludedExtension(const EngineState& state, const std::string& path);
bool IsInExcludedFolder(const EngineState& state, const std::string& path);

}  // namespace kelvo::engine
