#include "ChangeExecution.h"

#include "kelvo/platform/Error.h"

namespace kelvo::engine {

void ApplyFileChanges(EngineState&, CollectionPtr&, std::string&, CollectionPtr&, CollectionPtr&, std::string&, bool&, bool&, bool) { throw Error(err::kInvalidArgument, "not built yet"); }

}  // namespace kelvo::engine
