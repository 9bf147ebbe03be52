#include "DeletedFolders.h"

#include "kelvo/platform/Error.h"

namespace kelvo::engine {

bool FixForDeletedFoldersPrelim(EngineState&) { throw Error(err::kInvalidArgument, "not built yet"); }
bool FixForDeletedFoldersCarryOut(EngineState&) { throw Error(err::kInvalidArgument, "not built yet"); }

}  // namespace kelvo::engine
