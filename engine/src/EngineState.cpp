/*
 * Starts an engine state with a cancel signal, a user interface without a screen and the real file
 * system, so these pointers are set before the host binds its own. The Raise methods forward to
 * `events`, which is null at first, and do nothing until it is set. Require guards the steps that
 * depend on collections made earlier.
 */
#include "EngineState.h"

#include "kelvo/platform/Error.h"

namespace kelvo::engine {

EngineState::EngineState()
    : UserCancel(std::make_shared<CancelSignal>()),
      ui(std::make_shared<HeadlessUserInterface>()),
      fs(platform::RealFileSystem()) {}

void EngineState::RaiseWorkStatus(int32_t lCurrent, int32_t lTotal, std::string sMessage) {
    if (events) events->WorkStatus(lCurrent, lTotal, sMessage);
}
void EngineState::RaiseFileAdded(std::string sFile) {
    if (events) events->FileAdded(sFile);
}
void EngineState::RaiseFileModified(std::string sFile) {
    if (events) events->FileModified(sFile);
}
void EngineState::RaiseFileDeleted(std::string sFile) {
    if (events) events->FileDeleted(sFile);
}
void EngineState::RaiseFileError(std::string sFile, int16_t iErrorNumber,
                                 std::string sErrorDescription) {
    if (events) events->FileError(sFile, iErrorNumber, sErrorDescription);
}

LibItemCollection& Require(const CollectionPtr& collection, const char* name) {
    // Stops here with the collection's name instead of dereferencing null below.
    if (!collection) {
        throw Error(91, std::string("Object variable or With block variable not set (") + name +
                            " has not been created by an earlier step)");
    }
    return *collection;
}

}  // namespace kelvo::engine
