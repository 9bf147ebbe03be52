#include "DirectoryScanner.h"

#include "kelvo/platform/Error.h"

namespace kelvo::engine {

void LoadPhysicalDirs(EngineState&, bool&) { throw Error(err::kInvalidArgument, "not built yet"); }

}  // namespace kelvo::engine
