#include "RenamedFolders.h"

#include "kelvo/platform/Error.h"

namespace kelvo::engine {

bool FixForRenamedFolders(EngineState&) { throw Error(err::kInvalidArgument, "not built yet"); }
bool FixForRenamedFolders_ForceMarkDelete(EngineState&) { throw Error(err::kInvalidArgument, "not built yet"); }

}  // namespace kelvo::engine
