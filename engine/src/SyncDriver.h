#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Bindings.h"
#include "ChangeDetection.h"
#include "ConfirmedPlan.h"
#include "Exclusions.h"
#include "Settings.h"
#include "Side.h"

// The two synchronization drivers: from the history, and the merge that
// ignores it.
namespace kelvo::engine {

// A pass into `target` runs when the side permits copies or deletions.
inline bool PassEnabled(const Side& target) {
    return target.copyInto || target.deleteFrom;
}

// The look-ups of both sides' additions checks, made ahead (LookUpAhead).
struct LookUpsAhead {
    std::shared_ptr<const ScanLookUps> dir1, dir2;
};

// Marks both libraries' records Added, Modified or Deleted against their
// scans; with `ahead`, the look-ups it holds are taken (the sides must not
// have changed since they were made). `atRest`, when given, is set true
// only when both libraries are then known to hold no record a pass or the
// conflict check would act on (see CheckForAdditionsAndModifications).
void MarkChanges(const Events& events, const Exclusions& exclusions, Side& dir1, Side& dir2,
                 const LookUpsAhead* ahead = nullptr, bool* atRest = nullptr);
// Runs `meanwhile` here while both sides' look-ups are made on threads of
// their own (`meanwhile` must only read the sides' libraries, scans and
// their records), and returns them; a failure of `meanwhile` is raised
// once the look-ups have ended. Both sides' collections must be apart.
// A side's look-ups in `made` that fit its collections as they stand are
// taken instead of made again.
LookUpsAhead LookUpWhile(const Side& dir1, const Side& dir2, const std::function<void()>& meanwhile,
                         const LookUpsAhead& made = {});
// Gives both sides new libraries made of their scans: every file not
// excluded, as the same record object, marked Added.
void MergeScans(const Exclusions& exclusions, Side& dir1, Side& dir2);

using Conflicts = std::vector<std::shared_ptr<const ConflictMark>>;

// Marks the conflicts between the two libraries as change detection (or a
// merge) left them on their records, and returns them.
Conflicts FindConflicts(const Settings& settings, Side& dir1, Side& dir2);

struct SyncOutcome {
    bool result = true;     // false: the user declined with a confirmed cancellation
    Throughput throughput;  // the figures as the run leaves them
};

// Marks both libraries against their scans, asks the user with ShowUI when
// anything would change, then runs the pass toward dir2 and the pass toward
// dir1 (each only when its side permits copies or deletions). `before`
// holds the figures of earlier runs: those of passes that do not run stay.
// With a confirmed `plan` nobody is asked and only the changes it names
// are made, each only while its files are as the plan saw them.
SyncOutcome Synchronize(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
                        const Throughput& before, const ConfirmedPlan* plan = nullptr);
// The same over new libraries made of both scans (every file Added), after
// both library files have been removed.
SyncOutcome SuperSynchronize(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
                             const Throughput& before, const ConfirmedPlan* plan = nullptr);

}  // namespace kelvo::engine
