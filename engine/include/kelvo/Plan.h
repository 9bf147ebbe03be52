#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/Conflict.h"

// The plan of a run as data: everything a synchronization would change,
// computed from the histories and the scans without changing anything on
// disk. A host reads it, shows it, may untick entries, and hands it back;
// the engine then carries out exactly the ticked entries (see
// CSyncEngine::MakePlan and CSyncEngine::SetConfirmedPlan).
namespace kelvo {

// A file on one side as the scan found it.
struct PlanFileState {
    bool present = false;
    uint64_t size = 0;
    double date = 0;  // modification date-time, local, whole seconds (0 when absent)
};

struct PlanEntry {
    enum class Kind {
        RenameFolder,  // a folder renamed on one side, renamed the same way on the other
        RemoveFolder,  // a folder deleted on one side, removed on the other if it holds no file
        Add,           // a file new on one side, copied to the other
        Replace,       // a file changed on one side, copied over the older copy
        Delete,        // a file deleted on one side, deleted on the other
        Skip,          // an entry left alone, with the reason
    };

    Kind kind = Kind::Add;
    bool towardDir2 = true;  // the change occurs to dir2 (false: to dir1)
    // Engine paths on the side the change occurs to: the file or folder
    // changed (RenameFolder: the folder's old name).
    std::string path;
    std::string to;  // RenameFolder: the new name on that side
    // Engine paths on the other side: the file copied, or whose deletion is
    // carried (RenameFolder / RemoveFolder: the folder's old name there).
    std::string source;
    std::string sourceTo;       // RenameFolder: the new name on the other side
    long files = 0;             // RenameFolder: files that move with the folder unchanged
    PlanFileState sourceState;  // files: the file on the side it comes from
    PlanFileState targetState;  // files: the file on the side the change occurs to
    // Changed on both sides since the last run (both modified or added with
    // different times, or deleted on one side and changed on the other).
    bool conflict = false;
    // The conflict with both sides' size and time, its winner and what
    // becomes of the losing version. A conflict left alone (its mode, the
    // same second, a direction not allowed) is a Skip entry of its own.
    std::shared_ptr<const ConflictMark> conflictMark;
    bool ticked = true;  // the host unticks what the user leaves out
    std::string reason;  // Skip: why the entry is left alone
};

struct Plan {
    // Folder renames, then file changes (toward dir2: additions,
    // replacements, deletions; then toward dir1 the same), then folder
    // removals.
    std::vector<PlanEntry> entries;
    bool merge = false;           // made for SuperSynchronize
    bool renameDetection = true;  // vanished folders may be renames

    // True when no entry would change anything.
    bool Empty() const {
        for (const PlanEntry& e : entries)
            if (e.kind != PlanEntry::Kind::Skip) return false;
        return true;
    }
};

// How the plan is made: for a synchronization from the history (renames
// carried when `renameDetection`), or for a merge that ignores the history.
struct PlanOptions {
    bool merge = false;
    bool renameDetection = true;
    // The host takes no further step of this run (it only shows the plan):
    // the plan is worked out on the run's own records instead of on copies
    // of them, which saves copying and later freeing every record. The
    // collections then hold what the plan's steps made of them, and every
    // step but LoadLibs (which starts a new run) refuses to work on them.
    bool lastStep = false;
};

}  // namespace kelvo
