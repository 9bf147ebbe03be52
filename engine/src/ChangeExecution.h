#pragma once

#include <string>
#include <vector>

#include "Bindings.h"
#include "ConfirmedPlan.h"
#include "Settings.h"
#include "Side.h"

// One pass of copies and deletions from a source side into a target side,
// as a preview (plan only) or carried out.
namespace kelvo::engine {

// A change a preview found it cannot make: its target cannot be reached (a
// folder on the way is a symbolic link), with the reason the run will give.
struct RefusedChange {
    std::string path;    // the target
    std::string source;  // the file copied, or whose deletion is carried
    std::string reason;
};

struct PassResult {
    bool changesPending = false;         // a preview found something to do
    double averageKBPS = 0;              // the mean rate of the copies made (0: none)
    std::vector<RefusedChange> refused;  // preview only
    // The conflicts this pass settled or tried to settle (a carrying-out
    // pass only); the driver reports the others as left alone.
    std::vector<const ConflictMark*> settled;
};

// Requires: both sides' libraries loaded and marked (ChangeDetection.h), the
// target side scanned. Effect: walks the source side's library: an Added or
// Modified record is copied
// into the target side (when the target permits copies), a Deleted one
// removes its counterpart there (when the target permits deletions).
// Records the user unticked (StatusOverride) are left alone. With `preview`
// nothing is touched: the records that would change are marked
// (StatusTested) and the result says whether any would. A failed file
// operation is reported through FileError and the pass goes on; the cancel
// signal stops it after the record in hand. A copy that fails takes its
// record out of the source library, so that it is tried again next time.
// With a confirmed `plan` only the changes it names are made, and each only
// while both files are as the plan saw them (otherwise a FileError).
// Failure: a file operation that fails is no failure of the pass (see
// above); the pass itself fails with error 91 when a collection is missing,
// before anything is touched.
PassResult ApplyFileChanges(const Bindings& host, const Settings& settings, const Side& source,
                            Side& target, bool preview, const ConfirmedPlan* plan = nullptr);

}  // namespace kelvo::engine
