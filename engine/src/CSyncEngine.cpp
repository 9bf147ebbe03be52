#include "kelvo/CSyncEngine.h"

#include <cmath>

#include "ChangeDetection.h"
#include "DeletedFolders.h"
#include "DirectoryScanner.h"
#include "EngineState.h"
#include "LibraryStore.h"
#include "RenamedFolders.h"
#include "SyncDriver.h"
#include "support/PathProcs.h"

namespace kelvo {

using engine::EngineState;

namespace {

// Two decimals, halves rounded up: floor((x + 0.005) * 100) / 100.
double RoundKbps(double x) { return std::floor((x + 0.005) * 100.0) / 100.0; }

bool LibraryFileExists(EngineState& s, const std::string& root) {
    return support::PathExists(*s.fs, support::AddTrailingBackslash(root) + s.LibName, true);
}

// Stores the trimmed text and splits the untrimmed one into entries.
void ParseExclusions(const std::string& value, const char* separator, std::string& text,
                     std::vector<std::string>& list, int32_t& count) {
    text = support::Trim(value);
    std::vector<std::string> items;
    count = support::SplitList(items, value, separator, true);
    list.assign(items.begin() + 1, items.begin() + 1 + count);
}

}  // namespace

CSyncEngine::CSyncEngine() : state_(std::make_unique<EngineState>()) {}
CSyncEngine::~CSyncEngine() = default;

CancelSignalPtr CSyncEngine::UserCancel() const { return state_->UserCancel; }
void CSyncEngine::SetUserCancel(CancelSignalPtr oNewValue) { state_->UserCancel = std::move(oNewValue); }
std::string CSyncEngine::LibName() const { return state_->LibName; }
void CSyncEngine::SetLibName(const std::string& sNewValue) { state_->LibName = sNewValue; }
void CSyncEngine::ResetLibs() { engine::ResetLibs(*state_); }
void CSyncEngine::LoadLibs() { engine::LoadLibs(*state_); }
void CSyncEngine::LoadPhysicalDirs() {
    bool bCheckForLockedFiles = false;
    engine::LoadPhysicalDirs(*state_, bCheckForLockedFiles);
}
void CSyncEngine::LoadPhysicalDirs(bool& bCheckForLockedFiles) {
    engine::LoadPhysicalDirs(*state_, bCheckForLockedFiles);
}
void CSyncEngine::SaveLibs() { engine::SaveLibs(*state_); }
bool CSyncEngine::Synchronize() { return engine::Synchronize(*state_); }
bool CSyncEngine::SuperSynchronize() { return engine::SuperSynchronize(*state_); }
bool CSyncEngine::FixForRenamedFolders() { return engine::FixForRenamedFolders(*state_); }
bool CSyncEngine::FixForDeletedFoldersPrelim() { return engine::FixForDeletedFoldersPrelim(*state_); }
bool CSyncEngine::FixForDeletedFoldersCarryOut() {
    return engine::FixForDeletedFoldersCarryOut(*state_);
}
bool CSyncEngine::AllowCopyToDir2() const { return state_->AllowCopyToDir2; }
void CSyncEngine::SetAllowCopyToDir2(bool bNewValue) { state_->AllowCopyToDir2 = bNewValue; }
bool CSyncEngine::AllowCopyToDir1() const { return state_->AllowCopyToDir1; }
void CSyncEngine::SetAllowCopyToDir1(bool bNewValue) { state_->AllowCopyToDir1 = bNewValue; }
bool CSyncEngine::AllowDeleteFromDir2() const { return state_->AllowDeleteFromDir2; }
void CSyncEngine::SetAllowDeleteFromDir2(bool bNewValue) { state_->AllowDeleteFromDir2 = bNewValue; }
bool CSyncEngine::AllowDeleteFromDir1() const { return state_->AllowDeleteFromDir1; }
void CSyncEngine::SetAllowDeleteFromDir1(bool bNewValue) { state_->AllowDeleteFromDir1 = bNewValue; }
bool CSyncEngine::IsFirstSynch() {
    return !LibraryFileExists(*state_, state_->Path1) || !LibraryFileExists(*state_, state_->Path2);
}
bool CSyncEngine::IsBadSynch() {
    return LibraryFileExists(*state_, state_->Path1) != LibraryFileExists(*state_, state_->Path2);
}
std::string CSyncEngine::Path1() const { return state_->Path1; }
void CSyncEngine::SetPath1(const std::string& sNewValue) { state_->Path1 = sNewValue; }
std::string CSyncEngine::Path2() const { return state_->Path2; }
void CSyncEngine::SetPath2(const std::string& sNewValue) { state_->Path2 = sNewValue; }
bool CSyncEngine::ShowUI() const { return state_->ShowUI; }
void CSyncEngine::SetShowUI(bool bNewValue) { state_->ShowUI = bNewValue; }
bool CSyncEngine::DebugMode() const { return state_->DebugMode; }
void CSyncEngine::SetDebugMode(bool bNewValue) { state_->DebugMode = bNewValue; }
bool CSyncEngine::WerePhysicalFilesLocked() const { return state_->PhysicalFilesLocked; }
std::string CSyncEngine::ExtExclusions() const { return state_->ExtExclusions; }
void CSyncEngine::SetExtExclusions(const std::string& sNewValue) {
    ParseExclusions(sNewValue, ",", state_->ExtExclusions, state_->ExtExclusionList,
                    state_->ExtExclusionCount);
}
std::string CSyncEngine::FolderExclusions() const { return state_->FolderExclusions; }
void CSyncEngine::SetFolderExclusions(const std::string& sNewValue) {
    ParseExclusions(sNewValue, "|", state_->FolderExclusions, state_->FolderExclusionList,
                    state_->FolderExclusionCount);
}
double CSyncEngine::GetLastAverageKBPS() const { return state_->LastAverageKBPS; }
double CSyncEngine::GetAverageKBPS1() const { return RoundKbps(state_->AverageKBPS1); }
double CSyncEngine::GetAverageKBPS2() const { return RoundKbps(state_->AverageKBPS2); }
void CSyncEngine::GetRenamedFoldersCollection(CollectionPtr& colDir1RenamedFolders,
                                              CollectionPtr& colDir2RenamedFolders) const {
    colDir1RenamedFolders = state_->colDir1RenamedFolders;
    colDir2RenamedFolders = state_->colDir2RenamedFolders;
}
bool CSyncEngine::AllowRecycleDelete() const { return state_->AllowRecycleDelete; }
void CSyncEngine::SetAllowRecycleDelete(bool bNewValue) { state_->AllowRecycleDelete = bNewValue; }
std::string CSyncEngine::VersionNumber() const {
    return std::to_string(KELVO_VERSION_MAJOR) + "." + std::to_string(KELVO_VERSION_MINOR) + "." +
           std::to_string(KELVO_VERSION_PATCH);
}
bool CSyncEngine::FixForRenamedFolders_ForceMarkDelete() {
    return engine::FixForRenamedFolders_ForceMarkDelete(*state_);
}

void CSyncEngine::SetEventSink(ISyncEngineEvents* sink) { state_->events = sink; }
void CSyncEngine::SetUserInterface(std::shared_ptr<UserInterface> ui) {
    state_->ui = ui ? std::move(ui) : std::make_shared<HeadlessUserInterface>();
}
std::shared_ptr<UserInterface> CSyncEngine::GetUserInterface() const { return state_->ui; }
void CSyncEngine::SetFileSystem(std::shared_ptr<platform::FileSystem> fs) {
    state_->fs = fs ? std::move(fs) : platform::RealFileSystem();
}
std::shared_ptr<platform::FileSystem> CSyncEngine::GetFileSystem() const { return state_->fs; }

CollectionPtr CSyncEngine::colLib1() const { return state_->colLib1; }
CollectionPtr CSyncEngine::colLib2() const { return state_->colLib2; }
CollectionPtr CSyncEngine::colDir1Files() const { return state_->colDir1Files; }
CollectionPtr CSyncEngine::colDir2Files() const { return state_->colDir2Files; }
CollectionPtr CSyncEngine::colLib1Folders() const { return state_->colLib1Folders; }
CollectionPtr CSyncEngine::colLib2Folders() const { return state_->colLib2Folders; }
CollectionPtr CSyncEngine::colDir1Folders() const { return state_->colDir1Folders; }
CollectionPtr CSyncEngine::colDir2Folders() const { return state_->colDir2Folders; }

}  // namespace kelvo
