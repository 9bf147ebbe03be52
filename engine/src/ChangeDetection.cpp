#include "ChangeDetection.h"

#include "kelvo/platform/Error.h"

namespace kelvo::engine {

void CheckForAdditionsAndModifications(EngineState&, CollectionPtr&, CollectionPtr&) { throw Error(err::kInvalidArgument, "not built yet"); }
void CheckForDeletions(EngineState&, CollectionPtr&, CollectionPtr&) { throw Error(err::kInvalidArgument, "not built yet"); }
bool IsExcludedExtension(const EngineState&, const std::string&) { throw Error(err::kInvalidArgument, "not built yet"); }
bool IsInExcludedFolder(const EngineState&, const std::string&) { throw Error(err::kInvalidArgument, "not built yet"); }

}  // namespace kelvo::engine
