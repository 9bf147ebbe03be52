#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/CSyncLibItem.h"
#include "kelvo/Export.h"
#include "kelvo/Plan.h"

#include "kelvo/SkippedEntry.h"
#include "kelvo/SyncEvents.h"
#include "kelvo/UserInterface.h"
#include "kelvo/cancel/CancelSignal.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileSystem.h"

namespace kelvo {

class CSyncEngine;

namespace engine {
struct Engine;
// Test hook of the engine's internal target (not part of the interface).
Engine& Internals(CSyncEngine& engine);
}  // namespace engine

// The synchronization engine: one object per pair of folders.
//
// A host sets Path1, Path2 (engine-form paths, see kelvo/platform/Paths.h),
// LibName, the permissions and options, and calls the steps in this order:
// LoadLibs, LoadPhysicalDirs, FixForRenamedFolders, FixForDeletedFoldersPrelim,
// Synchronize (or SuperSynchronize), FixForDeletedFoldersCarryOut, SaveLibs.
// Progress and per-file results reach the event sink (ISyncEngineEvents)
// synchronously. Everything runs on the caller's thread.
//
// Failure: a work method that fails throws kelvo::Error
// (kelvo/platform/Error.h), whose Number(), Description() and Source() are
// the error object a host receives: the catalogue number (53 file not found,
// 70 permission denied, 76 path not found, 91 a step ran before the step
// that makes the collection it needs, ...), a description naming the path
// or the collection and the reason, and the source ("KelvoSync" or the unit
// that raised it). What the method did before the error stays done; nothing
// is rolled back. A confirmation the user declined is a False result, not an
// error. Single file operations of a copy/delete pass are reported through
// ISyncEngineEvents::FileError and the pass goes on. Property accessors,
// IsFirstSynch, IsBadSynch, the throughput getters, VersionNumber and
// GetRenamedFoldersCollection never fail.
//
// Component identity (type library, class, interface and dispatch
// identifiers): kelvo/Identity.h.
//
// Members are declared in the order of the engine's interface (_CSyncEngine).
class KELVO_API CSyncEngine {
  public:
    CSyncEngine();
    // A library file that LoadLibs created and no SaveLibs has written
    // since is removed while still empty: a run that stops before its end
    // leaves no history file it created.
    ~CSyncEngine();
    CSyncEngine(const CSyncEngine&) = delete;
    CSyncEngine& operator=(const CSyncEngine&) = delete;

    // 1  UserCancel (set by reference: replaces the object)
    CancelSignalPtr UserCancel() const;
    void SetUserCancel(CancelSignalPtr oNewValue);
    // 2  LibName
    std::string LibName() const;
    void SetLibName(const std::string& sNewValue);
    // 3  ResetLibs
    void ResetLibs();
    // 4  LoadLibs
    void LoadLibs();
    // 5  LoadPhysicalDirs
    void LoadPhysicalDirs();
    void LoadPhysicalDirs(bool& bCheckForLockedFiles);
    // 6  SaveLibs
    void SaveLibs();
    // 7  Synchronize
    bool Synchronize();
    // 8  SuperSynchronize
    bool SuperSynchronize();
    // 9  FixForRenamedFolders
    bool FixForRenamedFolders();
    // 10 FixForDeletedFoldersPrelim
    bool FixForDeletedFoldersPrelim();
    // 11 FixForDeletedFoldersCarryOut
    bool FixForDeletedFoldersCarryOut();
    // 12 AllowCopyToDir2
    bool AllowCopyToDir2() const;
    void SetAllowCopyToDir2(bool bNewValue);
    // 13 AllowCopyToDir1
    bool AllowCopyToDir1() const;
    void SetAllowCopyToDir1(bool bNewValue);
    // 14 AllowDeleteFromDir2
    bool AllowDeleteFromDir2() const;
    void SetAllowDeleteFromDir2(bool bNewValue);
    // 15 AllowDeleteFromDir1
    bool AllowDeleteFromDir1() const;
    void SetAllowDeleteFromDir1(bool bNewValue);
    // 16 IsFirstSynch: a library file of either side is missing
    bool IsFirstSynch();
    // 17 IsBadSynch: exactly one of the two library files exists
    bool IsBadSynch();
    // 18 Path1
    std::string Path1() const;
    void SetPath1(const std::string& sNewValue);
    // 19 Path2
    std::string Path2() const;
    void SetPath2(const std::string& sNewValue);
    // 20 ShowUI
    bool ShowUI() const;
    void SetShowUI(bool bNewValue);
    // 21 DebugMode
    bool DebugMode() const;
    void SetDebugMode(bool bNewValue);
    // 22 WerePhysicalFilesLocked
    bool WerePhysicalFilesLocked() const;
    // 23 ExtExclusions ("," separated extensions)
    std::string ExtExclusions() const;
    void SetExtExclusions(const std::string& sNewValue);
    // 24 FolderExclusions ("|" separated folders)
    std::string FolderExclusions() const;
    void SetFolderExclusions(const std::string& sNewValue);
    // 25 GetLastAverageKBPS (unrounded)
    double GetLastAverageKBPS() const;
    // 26 GetAverageKBPS1 (two decimals, halves up)
    double GetAverageKBPS1() const;
    // 27 GetAverageKBPS2
    double GetAverageKBPS2() const;
    // 28 GetRenamedFoldersCollection: the engine's own collections (null
    //    while absent), never copies
    void GetRenamedFoldersCollection(CollectionPtr& colDir1RenamedFolders,
                                     CollectionPtr& colDir2RenamedFolders) const;
    // 29 AllowRecycleDelete
    bool AllowRecycleDelete() const;
    void SetAllowRecycleDelete(bool bNewValue);
    // 30 VersionNumber: "major.minor.revision"
    std::string VersionNumber() const;
    // 31 FixForRenamedFolders_ForceMarkDelete
    bool FixForRenamedFolders_ForceMarkDelete();

    // Host bindings (not part of the component interface): where events
    // go, how the engine asks the user, and the file system it works on.
    void SetEventSink(ISyncEngineEvents* sink);
    void SetUserInterface(std::shared_ptr<UserInterface> ui);
    std::shared_ptr<UserInterface> GetUserInterface() const;
    void SetFileSystem(std::shared_ptr<platform::FileSystem> fs);
    std::shared_ptr<platform::FileSystem> GetFileSystem() const;
    // How Synchronize and SuperSynchronize settle a file changed on both
    // sides since the last run (kelvo/Conflict.h); Newer unless set.
    void SetConflictMode(ConflictMode mode);
    ConflictMode GetConflictMode() const;

    // The plan of a run as data (host-level, not part of the component
    // interface; see kelvo/Plan.h). MakePlan, after LoadLibs and
    // LoadPhysicalDirs, works out everything the run would change, without
    // changing anything on disk and without changing the engine's
    // collections. SetConfirmedPlan hands back the plan the user confirmed:
    // until ClearConfirmedPlan the steps ask nobody (whatever ShowUI says)
    // and carry out only its ticked entries, each only while its files are
    // as the plan saw them (otherwise a FileError, and nothing changed).
    // With a `previous` plan the renames unticked there are not carried
    // (they stay in the new plan, unticked) and the other entries keep
    // their ticks. With `options.lastStep` the collections are used up
    // (see PlanOptions).
    Plan MakePlan(const PlanOptions& options, const Plan* previous = nullptr);
    // Tells the engine that a last-step MakePlan follows the next
    // LoadPhysicalDirs with no record of the collections changed in
    // between, nor after it until CountDifferingScannedFiles (by the host;
    // the engine's own steps may run, and drop what the scan made for the
    // plan): the scan then looks its files up in the histories as it files
    // them, and the plan does not have to; the plan counts the files that
    // differ while it looks at the folders. Off unless set.
    void SetPlanFollowsScan(bool follows);
    // Tells the engine that the host changes no record of the collections
    // between LoadLibs, LoadPhysicalDirs and the steps after them: a scan
    // that finds every file of both trees as the histories know it (same
    // path, same time) then files each history record in its listing
    // instead of a record of its own, which halves what such a run holds.
    // The record then shows the scan's FileSize and fingerprint in the
    // library too. A scan that finds anything else gives its listing
    // records of its own before LoadPhysicalDirs returns, as without this.
    // Off unless set; takes effect at the next LoadLibs.
    void SetScanHoldsHistory(bool holds);
    void SetConfirmedPlan(const Plan& plan);
    void ClearConfirmedPlan();
    // After LoadPhysicalDirs (a plan with nothing to do, say): the number
    // of files that differ between the two scans (present on one side only,
    // or with another size or last-write second; names compared without
    // regard to case, excluded files left out); -1 before both sides are
    // scanned. An empty plan means only that nothing changed since the last
    // run: what the user left out at a review still differs.
    long CountDifferingScannedFiles() const;

    // Loss guards a host calls between the steps (not part of the
    // component interface; hosts that do not call them see no change).
    //
    // After LoadLibs and LoadPhysicalDirs: fails with kelvo::Error
    // err::kVanishedSide, saying what was found, when a side looks gone
    // (its scan finds no file while its history lists files, or it has no
    // history while the other side's history lists files): an unmounted
    // drive or an emptied or moved folder would otherwise be mirrored.
    void CheckForVanishedSide() const;
    // Synchronize then refuses (ShowUI clear: kelvo::Error
    // err::kTooManyDeletions with the counts per side) or asks first (ShowUI
    // set: a message box with the counts; Cancel is a False result) when it
    // would delete more than `fraction` of a side's files and more than
    // `minFiles` files. Folder renames never count. A negative fraction (the
    // default) turns the guard off.
    void SetDeletionLimit(double fraction, int32_t minFiles = 10);
    // After Synchronize marked the libraries (in a plan, say): the text
    // that limit would refuse with, or "" when the planned deletions stay
    // within it.
    std::string DeletionLimitExceeded(double fraction, int32_t minFiles = 10) const;
    // The same for a plan (MakePlan): its ticked deletions against the files
    // each side's scan holds.
    std::string DeletionLimitExceeded(const Plan& plan, double fraction,
                                      int32_t minFiles = 10) const;
    // What the last LoadPhysicalDirs could not take (links, pipes, names
    // the other side or the history cannot hold, case clashes, unreadable
    // folders), dir1's first, in scan order. Nothing at these paths or below
    // them is changed or forgotten on either side.
    std::vector<SkippedEntry> SkippedEntries() const;

    // Read access to the engine's collections for hosts and tests (null
    // while a step has not created them).
    CollectionPtr colLib1() const;
    CollectionPtr colLib2() const;
    CollectionPtr colDir1Files() const;
    CollectionPtr colDir2Files() const;
    CollectionPtr colLib1Folders() const;
    CollectionPtr colLib2Folders() const;
    CollectionPtr colDir1Folders() const;
    CollectionPtr colDir2Folders() const;

  private:
    friend engine::Engine& engine::Internals(CSyncEngine& engine);
    std::unique_ptr<engine::Engine> state_;
};

}  // namespace kelvo
