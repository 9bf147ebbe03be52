#pragma once

#include <cstdint>
#include <string>

// Conflicts: a file changed on both sides since the last run (both modified,
// both added with a different size or time, or changed on one side and
// deleted on the other). A run settles each one by its ConflictMode, and the
// version it removes or overwrites is never destroyed.
namespace kelvo {

enum class ConflictMode {
    // The later copy wins and a deletion beats a change. The losing version
    // goes to the desktop trash (whatever AllowRecycleDelete says); where no
    // trash can be used it is kept beside the winner as a conflict copy.
    Newer,
    // As Newer, but the losing version is renamed to its conflict copy on
    // its own side and that copy is synchronized too: both versions stay in
    // both trees.
    KeepBoth,
    // Conflicted files are left alone and reported.
    Skip,
};

// One side's version of a conflicted file, as the scan of this run found it.
struct ConflictVersion {
    std::string file;      // engine path on this side
    bool present = false;  // false: the file was deleted on this side
    double date = 0;       // local modification time, whole seconds (when present)
    int64_t size = 0;      // bytes (when present)
};

// A conflict as the plan holds it. Both records of the file (one in each
// side's library) carry the same mark.
struct ConflictMark {
    enum Kind {
        BothChanged,        // changed (or added) on both sides
        ChangedAndDeleted,  // changed on one side, deleted on the other
    };
    Kind kind = BothChanged;
    ConflictMode mode = ConflictMode::Newer;
    // The side (1 or 2) whose version, or deletion, is carried to the other;
    // 0 when the file is left alone on both sides.
    int winner = 0;
    // Both sides changed within one whole second and the sizes differ:
    // neither is later, so the file is left alone in every mode.
    bool sameSecond = false;
    ConflictVersion dir1;
    ConflictVersion dir2;
    // KeepBoth: the path (on the loser's side) the losing version is renamed
    // to before it is copied across; the run takes the next free name if
    // this one is taken by then.
    std::string keepAs;

    const ConflictVersion& Side(int side) const { return side == 2 ? dir2 : dir1; }
    const ConflictVersion& Winner() const { return Side(winner); }
    const ConflictVersion& Loser() const { return Side(winner == 1 ? 2 : 1); }
};

// Where the losing version of a conflict went, as the run reports it.
struct ConflictOutcome {
    enum Kept {
        Trash,       // moved to the desktop trash
        CopyBeside,  // no trash could be used: kept beside the winner as `keptAs`
        BothKept,    // renamed to `keptAs` and copied to the other side
        LeftAlone,   // neither side was changed
    };
    Kept kept = LeftAlone;
    std::string keptAs;    // engine path of the conflict copy (CopyBeside, BothKept)
    std::string copiedTo;  // BothKept: engine path of the copy on the winner's side
};

}  // namespace kelvo
