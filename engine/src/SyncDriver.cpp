#include "SyncDriver.h"

#include "kelvo/platform/Error.h"

namespace kelvo::engine {

bool Synchronize(EngineState&) { throw Error(err::kInvalidArgument, "not built yet"); }
bool SuperSynchronize(EngineState&) { throw Error(err::kInvalidArgument, "not built yet"); }

}  // namespace kelvo::engine
