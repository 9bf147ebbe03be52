#pragma once

#include "Bindings.h"
#include "Settings.h"
#include "Side.h"

// The two synchronization drivers: from the history, and the merge that
// ignores it.
namespace kelvo::engine {

struct SyncOutcome {
    bool result = true;     // false: the user declined with a confirmed cancellation
    Throughput throughput;  // the figures as the run leaves them
};

// Marks both libraries against their scans, asks the user with ShowUI when
// anything would change, then runs the pass toward dir2 and the pass toward
// dir1 (each only when its side permits copies or deletions). `before`
// holds the figures of earlier runs: those of passes that do not run stay.
SyncOutcome Synchronize(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
                        const Throughput& before);
// The same over new libraries made of both scans (every file Added), after
// both library files have been removed.
SyncOutcome SuperSynchronize(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
                             const Throughput& before);

}  // namespace kelvo::engine
