/*
 * Carries out the calls a host makes on the engine by handing each step the shared state of the
 * run: bindings, settings and the two sides. LoadLibs starts a run and a read-ahead of both trees,
 * LoadPhysicalDirs takes that read-ahead into the scan, and MakePlan works on what both left.
 * Synchronizing takes the confirmed plan, if one is set. Steps that may change records first drop
 * the look-ups the scan made. A last-step plan marks the run as spent, and the steps that check
 * this throw until LoadLibs runs again.
 */
#include "kelvo/CSyncEngine.h"

#include <cmath>

#include "DeletedFolders.h"
#include "DirectoryScanner.h"
#include "Engine.h"
#include "FrozenEntries.h"
#include "LibraryStore.h"
#include "LossGuards.h"
#include "Planner.h"
#include "RenamedFolders.h"
#include "ScanDifferences.h"
#include "SyncDriver.h"
#include "kelvo/platform/Error.h"
#include "support/PathProcs.h"

namespace kelvo {

using engine::Engine;

namespace {

// Two decimals, halves rounded up: floor((x + 0.005) * 100) / 100.
double RoundKbps(double x) {
    // For example 12.346 becomes 12.351, then 1235.1, which is floored to 1235 and returned as
    // 12.35.
    return std::floor((x + 0.005) * 100.0) / 100.0;
}

// Asks the file system at the time of the call, not the loaded collections, so the answer follows
// a changed root or library name and a library file written since.
bool LibraryFileExists(const Engine& e, const engine::Side& side) {
    return support::PathExists(*e.fs, support::AddTrailingBackslash(side.root) + e.settings.libName,
                               true);
}

// Stores the trimmed text and splits the untrimmed one into entries.
void ParseExclusions(const std::string& value, const char* separator,
                     engine::ExclusionList& exclusions) {
    exclusions.text = support::Trim(value);
    std::vector<std::string> items;
    exclusions.count = support::SplitList(items, value, separator, true);
    // Entries are counted from 1 and slot 0 is passed over: with a count of 3, items 1 to 3 are
    // copied. The list must therefore hold count + 1 elements, which means one element even when
    // the count is 0.
    exclusions.entries.assign(items.begin() + 1, items.begin() + 1 + exclusions.count);
}

// A step that works on the run's collections refuses them once a last-step
// plan has used them up: they no longer say what is on disk.
void RequireUnspent(const Engine& e) {
    // The flag is set by MakePlan for a last-step plan and cleared by LoadLibs. A guarded step
    // checks it before it touches anything, so a refused call leaves the state as it was.
    if (e.spent) {
        throw Error(91,
                    "Object variable or With block variable not set (the records of this run were "
                    "used up by its last plan; LoadLibs starts a new run)");
    }
}

// The look-ups a scan made for the plan that follows it hold only while
// no record has changed: every step that may change one drops them.
void ForgetScanLookUps(Engine& e) {
    // Both sides are dropped together, whichever one the step is about to change. LoadPhysicalDirs
    // and MakePlan do not come through here: one is the scan, the other the plan that uses its
    // look-ups.
    e.dir1.scanLookUps.reset();
    e.dir2.scanLookUps.reset();
}

}  // namespace

namespace engine {
// The reference points into the engine object's own state: no ownership passes, and it must not be
// used once that object is gone.
Engine& Internals(CSyncEngine& engine) {
    return *engine.state_;
}
}  // namespace engine

// Creating the state needs the full Engine type, which Engine.h brings in here.
CSyncEngine::CSyncEngine() : state_(std::make_unique<Engine>()) {}
// The body runs while the state still exists, which the call needs for its file system, settings
// and sides. A destructor is noexcept by default, so no exception may leave this call.
CSyncEngine::~CSyncEngine() {
    engine::DiscardCreatedLibraries(*state_->fs, state_->settings, state_->dir1, state_->dir2);
}

CancelSignalPtr CSyncEngine::UserCancel() const {
    return state_->userCancel;
}
void CSyncEngine::SetUserCancel(CancelSignalPtr oNewValue) {
    state_->userCancel = std::move(oNewValue);
}
std::string CSyncEngine::LibName() const {
    return state_->settings.libName;
}
// Taken as given, without trimming; LibraryFileExists appends it to each root.
void CSyncEngine::SetLibName(const std::string& sNewValue) {
    state_->settings.libName = sNewValue;
}
// Can be called on a spent run, but leaves it spent: the guarded steps still wait for LoadLibs.
void CSyncEngine::ResetLibs() {
    ForgetScanLookUps(*state_);
    engine::ResetLibs(state_->Bind(), state_->settings, state_->dir1, state_->dir2);
}
void CSyncEngine::LoadLibs() {
    ForgetScanLookUps(*state_);
    // The remembered count belongs to the previous run's plan; kept, it would be returned by
    // CountDifferingScannedFiles for the new run.
    state_->differingAfterPlan.reset();
    if (state_->spent) {
        // Nothing of the used-up run may be taken for a scan of the new one.
        for (engine::Side* side : {&state_->dir1, &state_->dir2}) {
            // Only what a scan produces is dropped here. The history collections are left to
            // engine::LoadLibs, which is handed both sides below.
            side->files.reset();
            side->folders.reset();
            side->renamedFolders.reset();
        }
        state_->spent = false;
    }
    // The folders of both trees are read while the histories are parsed,
    // for the scan that follows.
    state_->ahead.reset();
    // The callback starts the read-ahead from inside the load, at the point where engine::LoadLibs
    // calls it, so that reading the trees and parsing the histories can overlap.
    try {
        engine::LoadLibs(state_->Bind(), state_->settings, state_->dir1, state_->dir2, [this] {
            state_->ahead = engine::StartScanAhead(state_->NotedShared(), state_->settings,
                                                   state_->dir1, state_->dir2);
        });
    } catch (...) {
        // A failed load must not leave a read-ahead behind, or a later LoadPhysicalDirs would take
        // it for its scan. The error itself goes on to the caller.
        state_->ahead.reset();
        throw;
    }
    // There is no read-ahead when the callback was not called or returned none. Otherwise it is
    // given the loaded histories first and told of the load's end after that.
    if (state_->ahead) {
        engine::HistoriesLoaded(*state_->ahead, state_->dir1.library, state_->dir2.library);
        engine::LoadEnded(*state_->ahead);
    }
}
void CSyncEngine::LoadPhysicalDirs() {
    // The other overload takes its flag by reference, so a named variable is needed here.
    bool bCheckForLockedFiles = false;
    LoadPhysicalDirs(bCheckForLockedFiles);
}
void CSyncEngine::LoadPhysicalDirs(bool& bCheckForLockedFiles) {
    RequireUnspent(*state_);
    // The locked-files flag is handed down and has no other effect: no file
    // is tested for locks.
    (void)bCheckForLockedFiles;
    // The read-ahead is handed over and must not be relied on afterwards: it serves one scan, and
    // the next LoadLibs starts another.
    state_->physicalFilesLocked = engine::LoadPhysicalDirs(
        state_->Bind(), state_->settings, state_->dir1, state_->dir2, std::move(state_->ahead));
    // Has to come after the scan, which is what finds the skipped entries of each side.
    engine::FreezeSkippedEntries(state_->dir1, state_->dir2);
}
void CSyncEngine::SaveLibs() {
    RequireUnspent(*state_);
    ForgetScanLookUps(*state_);
    engine::SaveLibs(state_->Bind(), state_->settings, state_->dir1, state_->dir2);
}
bool CSyncEngine::Synchronize() {
    RequireUnspent(*state_);
    ForgetScanLookUps(*state_);
    // The plan pointer is null when no plan is confirmed. The throughput so far goes in and the
    // updated one comes back with the outcome, so when the step throws, the earlier figures stay.
    const engine::SyncOutcome outcome =
        engine::Synchronize(state_->Bind(), state_->settings, state_->dir1, state_->dir2,
                            state_->throughput, state_->plan.get());
    state_->throughput = outcome.throughput;
    return outcome.result;
}
bool CSyncEngine::SuperSynchronize() {
    RequireUnspent(*state_);
    ForgetScanLookUps(*state_);
    // Runs like Synchronize, but a plan confirmed for it should be one made with
    // PlanOptions::merge set.
    const engine::SyncOutcome outcome =
        engine::SuperSynchronize(state_->Bind(), state_->settings, state_->dir1, state_->dir2,
                                 state_->throughput, state_->plan.get());
    state_->throughput = outcome.throughput;
    return outcome.result;
}
bool CSyncEngine::FixForRenamedFolders() {
    RequireUnspent(*state_);
    ForgetScanLookUps(*state_);
    // A false result leaves folderFixDone as it was, so a true value from an earlier call is not
    // taken back.
    if (!engine::FixForRenamedFolders(state_->Bind(), state_->settings, state_->dir1, state_->dir2,
                                      state_->plan.get()))
        return false;
    // Both deleted-folder steps below receive this flag, so the rename step has to run before them
    // to be seen by them.
    state_->folderFixDone = true;
    return true;
}
bool CSyncEngine::FixForDeletedFoldersPrelim() {
    RequireUnspent(*state_);
    ForgetScanLookUps(*state_);
    return engine::FixForDeletedFoldersPrelim(state_->Bind(), state_->settings, state_->dir1,
                                              state_->dir2, state_->folderFixDone,
                                              state_->plan.get());
}
bool CSyncEngine::FixForDeletedFoldersCarryOut() {
    RequireUnspent(*state_);
    ForgetScanLookUps(*state_);
    return engine::FixForDeletedFoldersCarryOut(state_->Bind(), state_->dir1, state_->dir2,
                                                state_->folderFixDone, state_->plan.get());
}
// Each of the four permissions is kept on the side that would be changed: copying to dir2 is a
// flag of dir2, although the files come from dir1.
bool CSyncEngine::AllowCopyToDir2() const {
    return state_->dir2.copyInto;
}
void CSyncEngine::SetAllowCopyToDir2(bool bNewValue) {
    state_->dir2.copyInto = bNewValue;
}
bool CSyncEngine::AllowCopyToDir1() const {
    return state_->dir1.copyInto;
}
void CSyncEngine::SetAllowCopyToDir1(bool bNewValue) {
    state_->dir1.copyInto = bNewValue;
}
bool CSyncEngine::AllowDeleteFromDir2() const {
    return state_->dir2.deleteFrom;
}
void CSyncEngine::SetAllowDeleteFromDir2(bool bNewValue) {
    state_->dir2.deleteFrom = bNewValue;
}
bool CSyncEngine::AllowDeleteFromDir1() const {
    return state_->dir1.deleteFrom;
}
void CSyncEngine::SetAllowDeleteFromDir1(bool bNewValue) {
    state_->dir1.deleteFrom = bNewValue;
}
void CSyncEngine::CheckForVanishedSide() const {
    engine::CheckForVanishedSide(state_->dir1, state_->dir2);
}
void CSyncEngine::SetDeletionLimit(double fraction, int32_t minFiles) {
    state_->settings.deletionLimit = engine::DeletionLimit{fraction, minFiles};
}
// Judges the numbers passed in, not the limit stored by SetDeletionLimit. An empty text means that
// the limit is not exceeded.
std::string CSyncEngine::DeletionLimitExceeded(double fraction, int32_t minFiles) const {
    return engine::DeletionLimitExceeded(engine::DeletionLimit{fraction, minFiles}, state_->dir1,
                                         state_->dir2)
        .value_or("");
}
std::string CSyncEngine::DeletionLimitExceeded(const Plan& plan, double fraction,
                                               int32_t minFiles) const {
    // Each pair starts as the side's scanned file count and no deletions; a side without a scan
    // counts 0 files. With 200 files in dir2 and 3 ticked deletions toward it, toDir2 ends as 200
    // and 3.
    engine::PlannedDeletions toDir1{state_->dir1.files ? state_->dir1.files->Count() : 0, 0};
    engine::PlannedDeletions toDir2{state_->dir2.files ? state_->dir2.files->Count() : 0, 0};
    for (const PlanEntry& e : plan.entries) {
        // Unticked deletions will not be carried out, so they do not count toward the limit.
        if (e.kind == PlanEntry::Kind::Delete && e.ticked)
            ++(e.towardDir2 ? toDir2 : toDir1).deletions;
    }
    return engine::DeletionLimitText(engine::DeletionLimit{fraction, minFiles}, state_->dir1,
                                     toDir1, state_->dir2, toDir2)
        .value_or("");
}
std::vector<SkippedEntry> CSyncEngine::SkippedEntries() const {
    std::vector<SkippedEntry> all = state_->dir1.skipped;
    all.insert(all.end(), state_->dir2.skipped.begin(), state_->dir2.skipped.end());
    return all;
}
bool CSyncEngine::IsFirstSynch() {
    return !LibraryFileExists(*state_, state_->dir1) || !LibraryFileExists(*state_, state_->dir2);
}
// True when exactly one side has its library file. With neither file, IsFirstSynch is true and
// this is false; with one, both are true; with two, both are false.
bool CSyncEngine::IsBadSynch() {
    return LibraryFileExists(*state_, state_->dir1) != LibraryFileExists(*state_, state_->dir2);
}
std::string CSyncEngine::Path1() const {
    return state_->dir1.root;
}
// Changes the root alone. Collections already loaded are not touched, so set the paths before
// LoadLibs.
void CSyncEngine::SetPath1(const std::string& sNewValue) {
    state_->dir1.root = sNewValue;
}
std::string CSyncEngine::Path2() const {
    return state_->dir2.root;
}
void CSyncEngine::SetPath2(const std::string& sNewValue) {
    state_->dir2.root = sNewValue;
}
bool CSyncEngine::ShowUI() const {
    return state_->settings.showUI;
}
void CSyncEngine::SetShowUI(bool bNewValue) {
    state_->settings.showUI = bNewValue;
}
bool CSyncEngine::DebugMode() const {
    return state_->settings.debugMode;
}
void CSyncEngine::SetDebugMode(bool bNewValue) {
    state_->settings.debugMode = bNewValue;
}
bool CSyncEngine::WerePhysicalFilesLocked() const {
    return state_->physicalFilesLocked;
}
std::string CSyncEngine::ExtExclusions() const {
    return state_->settings.extensions.text;
}
void CSyncEngine::SetExtExclusions(const std::string& sNewValue) {
    ParseExclusions(sNewValue, ",", state_->settings.extensions);
}
std::string CSyncEngine::FolderExclusions() const {
    return state_->settings.folders.text;
}
void CSyncEngine::SetFolderExclusions(const std::string& sNewValue) {
    // The separator differs from that of the extensions, so a folder name holding a comma stays
    // one entry.
    ParseExclusions(sNewValue, "|", state_->settings.folders);
}
// Returned unrounded, unlike the two averages below, which go through RoundKbps.
double CSyncEngine::GetLastAverageKBPS() const {
    return state_->throughput.last;
}
double CSyncEngine::GetAverageKBPS1() const {
    return RoundKbps(state_->throughput.toDir1);
}
double CSyncEngine::GetAverageKBPS2() const {
    return RoundKbps(state_->throughput.toDir2);
}
// Hands out the run's own collections, not copies, so a correction made to their records is seen
// by later steps. Either may be null.
void CSyncEngine::GetRenamedFoldersCollection(CollectionPtr& colDir1RenamedFolders,
                                              CollectionPtr& colDir2RenamedFolders) const {
    colDir1RenamedFolders = state_->dir1.renamedFolders;
    colDir2RenamedFolders = state_->dir2.renamedFolders;
}
bool CSyncEngine::AllowRecycleDelete() const {
    return state_->settings.recycle;
}
void CSyncEngine::SetAllowRecycleDelete(bool bNewValue) {
    state_->settings.recycle = bNewValue;
}
// One of the conditions under which MakePlan also counts the differing files.
void CSyncEngine::SetPlanFollowsScan(bool follows) {
    state_->settings.planFollowsScan = follows;
}
void CSyncEngine::SetScanHoldsHistory(bool holds) {
    state_->settings.scanHoldsHistory = holds;
}
void CSyncEngine::SetConflictMode(ConflictMode mode) {
    state_->settings.conflictMode = mode;
}
ConflictMode CSyncEngine::GetConflictMode() const {
    return state_->settings.conflictMode;
}
std::string CSyncEngine::VersionNumber() const {
    return std::to_string(KELVO_VERSION_MAJOR) + "." + std::to_string(KELVO_VERSION_MINOR) + "." +
           std::to_string(KELVO_VERSION_PATCH);
}
// Always false: the method's result is the empty value.
bool CSyncEngine::FixForRenamedFolders_ForceMarkDelete() {
    RequireUnspent(*state_);
    ForgetScanLookUps(*state_);
    engine::FixForRenamedFolders_ForceMarkDelete(state_->Bind(), state_->settings, state_->dir1,
                                                 state_->dir2);
    // Set whatever the step did, unlike in FixForRenamedFolders; the false returned below
    // therefore does not signal failure.
    state_->folderFixDone = true;
    return false;
}

void CSyncEngine::SetEventSink(ISyncEngineEvents* sink) {
    // A plain pointer that is not owned: the host keeps the sink alive until it sets another one
    // or null.
    state_->sink = sink;
}
void CSyncEngine::SetUserInterface(std::shared_ptr<UserInterface> ui) {
    // Null selects the headless interface, so that the pointer is never left empty by this call.
    state_->ui = ui ? std::move(ui) : std::make_shared<HeadlessUserInterface>();
}
std::shared_ptr<UserInterface> CSyncEngine::GetUserInterface() const {
    return state_->ui;
}
void CSyncEngine::SetFileSystem(std::shared_ptr<platform::FileSystem> fs) {
    // Null selects the real file system. The pointer must stay set, as the destructor and
    // LibraryFileExists dereference it.
    state_->fs = fs ? std::move(fs) : platform::RealFileSystem();
}
std::shared_ptr<platform::FileSystem> CSyncEngine::GetFileSystem() const {
    return state_->fs;
}

Plan CSyncEngine::MakePlan(const PlanOptions& options, const Plan* previous) {
    RequireUnspent(*state_);
    // Used up even by a plan that fails half-way.
    if (options.lastStep) state_->spent = true;
    state_->differingAfterPlan.reset();
    // The host changes nothing before it asks how many files differ.
    constexpr long kNotCounted = -2;  // a count is -1 or more
    // Starts at a value no count can have, so that a count left unwritten can be told from a real
    // 0 or -1.
    long differing = kNotCounted;
    // The count is taken along only for a last-step plan, because that plan uses up the records a
    // later count would need. A merge, or a plan the host has not declared to follow the scan,
    // gets none.
    const bool count = options.lastStep && !options.merge && state_->settings.planFollowsScan;
    Plan plan = engine::MakePlan(state_->Bind(), state_->settings, state_->dir1, state_->dir2,
                                 options, previous, count ? &differing : nullptr);
    if (differing != kNotCounted) state_->differingAfterPlan = differing;
    // What the scan left alone, with why; towardDir2 tells the side it lies in.
    for (const engine::Side* side : {&state_->dir1, &state_->dir2}) {
        for (const SkippedEntry& skipped : side->skipped) {
            PlanEntry e;
            e.kind = PlanEntry::Kind::Skip;
            // An entry skipped in dir2 gets true and one in dir1 false; no change is meant in
            // either direction.
            e.towardDir2 = side == &state_->dir2;
            e.path = skipped.path;
            // A name is present when the path is only the folder holding the entry, so it is put
            // before the reason.
            e.reason =
                skipped.name.empty() ? skipped.reason : "'" + skipped.name + "': " + skipped.reason;
            // Nothing is to be carried out for it. As a Skip entry it also leaves the result of
            // Plan::Empty unchanged.
            e.ticked = false;
            plan.entries.push_back(std::move(e));
        }
    }
    return plan;
}
void CSyncEngine::SetConfirmedPlan(const Plan& plan) {
    // Replaces an earlier plan and stays in force for later steps until it is replaced or cleared.
    // LoadLibs does not drop it.
    state_->plan = std::make_unique<engine::ConfirmedPlan>(plan);
}
void CSyncEngine::ClearConfirmedPlan() {
    state_->plan.reset();
}
long CSyncEngine::CountDifferingScannedFiles() const {
    // Tests whether a count was stored, not its value, so a stored 0 is returned too. After a
    // last-step plan this avoids counting on records that the plan has used up.
    if (state_->differingAfterPlan) return *state_->differingAfterPlan;
    return engine::CountDifferingScannedFiles(state_->settings, state_->dir1, state_->dir2);
}

// This and the accessors below share the engine's live collections with the caller. A pointer may
// be null before its step has run, and one obtained earlier keeps the old collection when LoadLibs
// resets the engine's own.
CollectionPtr CSyncEngine::colLib1() const {
    return state_->dir1.library;
}
CollectionPtr CSyncEngine::colLib2() const {
    return state_->dir2.library;
}
CollectionPtr CSyncEngine::colDir1Files() const {
    return state_->dir1.files;
}
CollectionPtr CSyncEngine::colDir2Files() const {
    return state_->dir2.files;
}
CollectionPtr CSyncEngine::colLib1Folders() const {
    return state_->dir1.libraryFolders;
}
CollectionPtr CSyncEngine::colLib2Folders() const {
    return state_->dir2.libraryFolders;
}
CollectionPtr CSyncEngine::colDir1Folders() const {
    return state_->dir1.folders;
}
CollectionPtr CSyncEngine::colDir2Folders() const {
    return state_->dir2.folders;
}

}  // namespace kelvo
