#include "SyncDriver.h"

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "ChangeDetection.h"
#include "ChangeExecution.h"
#include "ConfirmLoop.h"
#include "Conflicts.h"
#include "LibraryStore.h"
#include "LossGuards.h"
#include "TimeResolution.h"
#include "kelvo/UserInterface.h"
#include "kelvo/platform/Error.h"
#include "support/PathProcs.h"

namespace kelvo::engine {

namespace {

// The preview passes and the confirmation dialog. True: carry the plan out;
// false: stop, with `outcome.result` as the driver's result.
bool Confirm(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
             SyncOutcome& outcome) {
    bool pending = false;
    if (PassEnabled(dir2)) {
        const PassResult pass = ApplyFileChanges(host, settings, dir1, dir2, true);
        pending |= pass.changesPending;
        outcome.throughput.last = pass.averageKBPS;
    }
    if (PassEnabled(dir1)) {
        const PassResult pass = ApplyFileChanges(host, settings, dir2, dir1, true);
        pending |= pass.changesPending;
        outcome.throughput.last = pass.averageKBPS;
    }
    if (!pending) {
        outcome.result = true;
        return false;
    }

    host.events.RaiseWorkStatus(-1, 0, "Confirming synchronization changes..");
    if (!host.ui) throw Error(err::kObjectRequired, "Object required (no user interface is set)");
    const bool accepted = ConfirmUntilSettled(host, [&] {
        std::unique_ptr<ISynchConfirmDialog> dialog = host.ui->CreateSynchConfirm();
        if (!dialog) {
            throw Error(err::kCannotCreateObject,
                        "ActiveX component can't create object (synchronization confirmation)");
        }
        dialog->LoadData(dir1.root, dir2.root, dir1.library, dir2.library);
        dialog->Show();
    });
    if (!accepted) outcome.result = false;
    return accepted;
}

// The conflicts no pass settled (left alone by their mode, the same second,
// a direction not allowed, an unticked row) are reported, and their records
// leave both histories, so that the next run finds them again.
void ReportConflictsLeftAlone(const Bindings& host, const Conflicts& conflicts,
                              const std::unordered_set<const ConflictMark*>& settled, Side& dir1,
                              Side& dir2) {
    for (const std::shared_ptr<const ConflictMark>& mark : conflicts) {
        if (settled.count(mark.get())) continue;
        ForgetConflict(*mark, *dir1.library, *dir2.library);
        host.events.RaiseFileConflict(*mark, ConflictOutcome{});
    }
}

void CarryOut(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
              const Conflicts& conflicts, SyncOutcome& outcome, const ConfirmedPlan* plan) {
    outcome.throughput.toDir1 = 0;
    outcome.throughput.toDir2 = 0;
    std::unordered_set<const ConflictMark*> settled;
    if (PassEnabled(dir2)) {
        const PassResult pass = ApplyFileChanges(host, settings, dir1, dir2, false, plan);
        outcome.throughput.last = outcome.throughput.toDir2 = pass.averageKBPS;
        settled.insert(pass.settled.begin(), pass.settled.end());
    }
    if (PassEnabled(dir1)) {
        const PassResult pass = ApplyFileChanges(host, settings, dir2, dir1, false, plan);
        outcome.throughput.last = outcome.throughput.toDir1 = pass.averageKBPS;
        settled.insert(pass.settled.begin(), pass.settled.end());
    }
    ReportConflictsLeftAlone(host, conflicts, settled, dir1, dir2);
}

// Leaves out every file change the plan does not name.
void KeepPlannedChanges(const ConfirmedPlan& plan, const Side& from, const Side& to) {
    const bool towardDir2 = std::string_view(to.word) == "dir2";
    for (const LibItemPtr& record : *from.library) {
        if (record->Status() == SyncLibItem_OK) continue;
        std::string target;
        try {
            target = support::RebasePath(record->File(), from.root, to.root);
        } catch (...) {
            target.clear();
        }
        record->SetStatusOverride(target.empty() || !plan.FindFile(towardDir2, target));
    }
}

// A run that would delete a large part of a side asks first (ShowUI) or is
// refused: an emptied folder or a history gone wrong must not be mirrored
// without a word. True: go on.
bool WithinDeletionLimit(const Bindings& host, const Settings& settings, const Side& dir1,
                         const Side& dir2) {
    const std::optional<std::string> exceeded =
        DeletionLimitExceeded(settings.deletionLimit, dir1, dir2);
    if (!exceeded) return true;
    if (!settings.showUI || !host.ui) throw Error(err::kTooManyDeletions, *exceeded + ".");
    const platform::MsgResult answer = host.ui->MessageBox(
        *exceeded + ".\n\nOK to review the changes, Cancel to stop here.", "KelvoSync",
        platform::MsgIcon::Exclamation, platform::MsgButtons::OkCancel);
    return answer == platform::MsgResult::Ok;
}

SyncOutcome ConfirmAndCarryOut(const Bindings& host, const Settings& settings, Side& dir1,
                               Side& dir2, const Throughput& before, const ConfirmedPlan* plan) {
    const Conflicts conflicts = FindConflicts(settings, dir1, dir2);
    SyncOutcome outcome{true, before};
    if (plan) {
        KeepPlannedChanges(*plan, dir1, dir2);
        KeepPlannedChanges(*plan, dir2, dir1);
    } else if (settings.showUI && !Confirm(host, settings, dir1, dir2, outcome)) {
        return outcome;
    }
    CarryOut(host, settings, dir1, dir2, conflicts, outcome, plan);
    outcome.result = true;
    return outcome;
}

// Every scanned file of one side that is not excluded, as the same record
// object, marked Added.
void AddScanToLibrary(const Exclusions& exclusions, const CollectionPtr& scan,
                      LibItemCollection& library) {
    for (const LibItemPtr& record : *scan) {
        if (exclusions.Excludes(record->File())) continue;
        library.Add(record, record->File());
        record->SetStatus(SyncLibItem_Added);
    }
}

// The change checks of both sides: additions and modifications, then
// deletions, dir1 first. Each side's records are checked against its own
// scan only, so when the four collections are there and apart, the second
// side is checked on a thread of its own while the first is checked here;
// its events (only the checks' own status lines) are raised afterwards, in
// the order of a check of one side after the other.
// The tolerance of a side's own times (see MarkChanges).
int64_t OwnTolerance(const Side& side) {
    return ToleranceSeconds(side.timeStep, side.timeStep);
}

void CheckBothSides(const Events& events, const Exclusions& exclusions, Side& dir1, Side& dir2,
                    int64_t tolerance1, int64_t tolerance2, const LookUpsAhead* ahead,
                    bool* atRest) {
    if (atRest) *atRest = false;
    bool rest1 = false, rest2 = false;
    const std::set<const LibItemCollection*> apart{dir1.library.get(), dir1.files.get(),
                                                   dir2.library.get(), dir2.files.get()};
    // A scan's listing is keyed by its paths: when the additions check
    // found every record of the library in it, none can be missing.
    auto checkSide = [&](const Events& to, Side& side, int64_t tolerance) {
        const ScanLookUps* lookUps =
            ahead ? (&side == &dir1 ? ahead->dir1 : ahead->dir2).get() : nullptr;
        const bool everyRecordListed =
            CheckForAdditionsAndModifications(to, exclusions, side.library, side.files, tolerance,
                                              lookUps, &side == &dir1 ? &rest1 : &rest2);
        CheckForDeletions(to, exclusions, side.library, side.files, &side.scanLinks,
                          everyRecordListed);
    };
    if (apart.count(nullptr) || apart.size() != 4) {
        checkSide(events, dir1, tolerance1);
        checkSide(events, dir2, tolerance2);
        return;
    }
    std::exception_ptr failure;
    std::thread second([&] {
        try {
            const Events quiet;
            checkSide(quiet, dir2, tolerance2);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    try {
        checkSide(events, dir1, tolerance1);
    } catch (...) {
        second.join();
        throw;
    }
    second.join();
    // With both collections there, neither check fails but for want of
    // memory.
    if (failure) std::rethrow_exception(failure);
    events.RaiseWorkStatus(-1, 0, "Checking for additions and modifications...");
    events.RaiseWorkStatus(-1, 0, "Checking for deletions...");
    // Told only for sides apart: each check saw its side's records alone.
    if (atRest) *atRest = rest1 && rest2;
}

}  // namespace

Conflicts FindConflicts(const Settings& settings, Side& dir1, Side& dir2) {
    ConflictPermissions allowed;
    allowed.copyInto1 = dir1.copyInto;
    allowed.copyInto2 = dir2.copyInto;
    allowed.deleteFrom1 = dir1.deleteFrom;
    allowed.deleteFrom2 = dir2.deleteFrom;
    // The two sides' copies are compared within the coarser root's step.
    return MarkConflicts(Require(dir1.library, "colLib1"), Require(dir1.files, "colDir1Files"),
                         dir1.root, Require(dir2.library, "colLib2"),
                         Require(dir2.files, "colDir2Files"), dir2.root, settings.conflictMode,
                         allowed, ToleranceSeconds(dir1.timeStep, dir2.timeStep));
}

void MarkChanges(const Events& events, const Exclusions& exclusions, Side& dir1, Side& dir2,
                 const LookUpsAhead* ahead, bool* atRest) {
    // A side's history holds the times its own files hold (a copy's time is
    // read back after it is stamped), so each side's times are compared with
    // its history within its own step only: beside a FAT stick, an edit of a
    // local file one second after the last run is still an edit.
    CheckBothSides(events, exclusions, dir1, dir2, OwnTolerance(dir1), OwnTolerance(dir2), ahead,
                   atRest);
}

LookUpsAhead LookUpWhile(const Side& dir1, const Side& dir2, const std::function<void()>& meanwhile,
                         const LookUpsAhead& made) {
    LookUpsAhead ahead;
    // Each side's collections are walked by one thread only.
    const std::set<const LibItemCollection*> apart{dir1.library.get(), dir1.files.get(),
                                                   dir2.library.get(), dir2.files.get()};
    if (apart.count(nullptr) || apart.size() != 4) {
        meanwhile();
        return ahead;
    }
    // Look-ups that cannot be made are made by the checks in their turn.
    auto lookUp = [](const Side& side, std::shared_ptr<const ScanLookUps>& out) {
        try {
            out = LookUpAhead(side.library, side.files, OwnTolerance(side));
        } catch (...) {
            out = nullptr;
        }
    };
    auto fits = [](const std::shared_ptr<const ScanLookUps>& lookUps, const Side& side) {
        return lookUps && LookUpsFit(*lookUps, side.library, side.files, OwnTolerance(side));
    };
    if (fits(made.dir1, dir1)) ahead.dir1 = made.dir1;
    if (fits(made.dir2, dir2)) ahead.dir2 = made.dir2;
    std::vector<std::thread> threads;
    try {
        if (!ahead.dir1) threads.emplace_back(lookUp, std::cref(dir1), std::ref(ahead.dir1));
        if (!ahead.dir2) threads.emplace_back(lookUp, std::cref(dir2), std::ref(ahead.dir2));
    } catch (const std::system_error&) {
    }
    try {
        meanwhile();
    } catch (...) {
        for (std::thread& t : threads) t.join();
        throw;
    }
    for (std::thread& t : threads) t.join();
    return ahead;
}

void MergeScans(const Exclusions& exclusions, Side& dir1, Side& dir2) {
    Require(dir1.files, "colDir1Files");
    Require(dir2.files, "colDir2Files");
    dir1.library = std::make_shared<LibItemCollection>();
    dir2.library = std::make_shared<LibItemCollection>();
    AddScanToLibrary(exclusions, dir1.files, *dir1.library);
    AddScanToLibrary(exclusions, dir2.files, *dir2.library);
}

SyncOutcome Synchronize(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
                        const Throughput& before, const ConfirmedPlan* plan) {
    MarkChanges(host.events, Exclusions(settings, dir1, dir2), dir1, dir2);
    if (!WithinDeletionLimit(host, settings, dir1, dir2)) return SyncOutcome{false, before};
    return ConfirmAndCarryOut(host, settings, dir1, dir2, before, plan);
}

SyncOutcome SuperSynchronize(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
                             const Throughput& before, const ConfirmedPlan* plan) {
    host.events.RaiseWorkStatus(-1, 0, "Preparing to synchronize..");
    // Both scans must exist before the history is thrown away: a call out
    // of order must not cost the user both library files for nothing.
    Require(dir1.files, "colDir1Files");
    Require(dir2.files, "colDir2Files");
    ResetLibs(host, settings, dir1, dir2);

    MergeScans(Exclusions(settings, dir1, dir2), dir1, dir2);
    return ConfirmAndCarryOut(host, settings, dir1, dir2, before, plan);
}

}  // namespace kelvo::engine
