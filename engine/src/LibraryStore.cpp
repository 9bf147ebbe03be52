#include "LibraryStore.h"

#include "kelvo/platform/Error.h"

namespace kelvo::engine {

void ResetLibs(EngineState&) { throw Error(err::kInvalidArgument, "not built yet"); }
void LoadLibs(EngineState&) { throw Error(err::kInvalidArgument, "not built yet"); }
void SaveLibs(EngineState&) { throw Error(err::kInvalidArgument, "not built yet"); }

}  // namespace kelvo::engine
