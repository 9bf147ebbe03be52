#include "Planner.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "ChangeExecution.h"
#include "DeletedFolders.h"
#include "FolderDetection.h"
#include "FolderSteps.h"
#include "PlanView.h"
#include "RecordWalk.h"
#include "ScanDifferences.h"
#include "SyncDriver.h"
#include "kelvo/platform/CaseFold.h"
#include "support/PathProcs.h"

namespace kelvo::engine {

namespace {

// Copies of records, one per original, so that two collections sharing a
// record share its copy.
class Copier {
  public:
    LibItemPtr Record(const LibItemPtr& original) {
        auto [it, added] = made_.try_emplace(original.get());
        if (added) {
            LibItemPtr copy = original->CloneObject();
            copy->SetStatus(original->Status());
            copy->SetStatusTested(original->StatusTested());
            copy->SetStatusComplete(original->StatusComplete());
            copy->SetStatusOverride(original->StatusOverride());
            copy->SetWasLocked(original->WasLocked());
            it->second = std::move(copy);
        }
        return it->second;
    }
    CollectionPtr Records(const CollectionPtr& original) {
        if (!original) return nullptr;
        auto copy = std::make_shared<LibItemCollection>();
        copy->Reserve(static_cast<std::size_t>(original->Count()));
        for (const LibItemPtr& record : *original) {
            if (!copy->Contains(record->File())) copy->Add(Record(record), record->File());
        }
        return copy;
    }
    // The side with copies of the collections a plan changes; the folder
    // indexes, only read, are shared.
    Side Copy(const Side& side) {
        // Room for every record at once: growing the table record by record
        // was most of the copy's time.
        made_.reserve(made_.size() + Size(side.library) + Size(side.files));
        Side copy(side.word, side.property);
        copy.root = side.root;
        copy.library = Records(side.library);
        copy.files = Records(side.files);
        copy.libraryFolders = side.libraryFolders;
        copy.folders = side.folders;
        copy.copyInto = side.copyInto;
        copy.deleteFrom = side.deleteFrom;
        copy.timeStep = side.timeStep;
        copy.scanLinks = side.scanLinks;
        return copy;
    }

  private:
    static std::size_t Size(const CollectionPtr& c) {
        return c ? static_cast<std::size_t>(c->Count()) : 0;
    }
    std::unordered_map<const CSyncLibItem*, LibItemPtr> made_;
};

PlanFileState StateOf(const CollectionPtr& scan, const std::string& path) {
    PlanFileState state;
    const LibItemPtr* found = scan ? scan->TryItem(path) : nullptr;
    if (!found) return state;
    state.present = true;
    state.size = static_cast<uint32_t>((*found)->FileSize());
    state.date = (*found)->ModifiedDate();
    return state;
}

std::string Rebased(const std::string& path, const Side& from, const Side& to) {
    try {
        return support::RebasePath(path, from.root, to.root);
    } catch (...) {
        return path;
    }
}

std::string EntryKey(PlanEntry::Kind kind, bool towardDir2, const std::string& path) {
    return std::to_string(static_cast<int>(kind)) + (towardDir2 ? "2" : "1") +
           platform::FoldCase(path);
}

// The renames the user left out of a previous plan, by the old path on the
// side the folder vanished from.
std::unordered_map<std::string, const PlanEntry*> LeftOutRenames(const Plan* previous) {
    std::unordered_map<std::string, const PlanEntry*> out;
    if (!previous) return out;
    for (const PlanEntry& e : previous->entries) {
        if (e.kind == PlanEntry::Kind::RenameFolder && !e.ticked)
            out.emplace(EntryKey(e.kind, e.towardDir2, e.source), &e);
    }
    return out;
}

// Marks the renames left out so that the plan does not carry them, and
// lists them, unticked.
void LeaveOut(Plan& plan, const std::unordered_map<std::string, const PlanEntry*>& leftOut,
              const Side& from, const Side& to) {
    if (leftOut.empty() || !from.renamedFolders) return;
    const bool towardDir2 = std::string_view(to.word) == "dir2";
    for (const LibItemPtr& entry : *from.renamedFolders) {
        if (entry->Status() != SyncLibItem_RenamedFolder) continue;
        auto it = leftOut.find(EntryKey(PlanEntry::Kind::RenameFolder, towardDir2, entry->File()));
        if (it == leftOut.end()) continue;
        entry->SetStatusOverride(true);
        PlanEntry e = *it->second;
        e.files = 0;
        plan.entries.push_back(std::move(e));
    }
}

void AddRenames(Plan& plan, const std::vector<CarriedRename>& carried, const Side& from,
                const Side& to) {
    const bool towardDir2 = std::string_view(to.word) == "dir2";
    for (const CarriedRename& c : carried) {
        PlanEntry e;
        e.kind = PlanEntry::Kind::RenameFolder;
        e.towardDir2 = towardDir2;
        e.path = Rebased(c.entry->File(), from, to);
        e.to = Rebased(c.entry->RenamedFolder(), from, to);
        e.source = c.entry->File();
        e.sourceTo = c.entry->RenamedFolder();
        for (const LibItemPtr& record : c.records)
            if (record->Status() == SyncLibItem_OK) ++e.files;
        plan.entries.push_back(std::move(e));
    }
}

void AddFiles(Plan& plan, const Side& from, const Side& to) {
    if (!from.library) return;
    const bool towardDir2 = std::string_view(to.word) == "dir2";
    for (int kind = SyncLibItem_Added; kind <= SyncLibItem_Deleted; ++kind) {
        for (const LibItemPtr& record : *from.library) {
            if (record->StatusTested() != kind) continue;
            PlanEntry e;
            e.kind = kind == SyncLibItem_Added      ? PlanEntry::Kind::Add
                     : kind == SyncLibItem_Modified ? PlanEntry::Kind::Replace
                                                    : PlanEntry::Kind::Delete;
            e.towardDir2 = towardDir2;
            e.path = Rebased(record->File(), from, to);
            e.source = record->File();
            e.sourceState = StateOf(from.files, record->File());
            e.targetState = StateOf(to.files, e.path);
            if (const std::shared_ptr<const ConflictMark>& mark = record->Conflict()) {
                e.conflict = true;
                e.conflictMark = mark;
            }
            plan.entries.push_back(std::move(e));
        }
    }
}

void AddRemovals(Plan& plan, const Side& from, const Side& to) {
    if (!from.renamedFolders) return;
    const bool towardDir2 = std::string_view(to.word) == "dir2";
    for (const LibItemPtr& entry : *from.renamedFolders) {
        if (entry->StatusTested() != SyncLibItem_DeletedFolder) continue;
        PlanEntry e;
        e.kind = PlanEntry::Kind::RemoveFolder;
        e.towardDir2 = towardDir2;
        e.path = Rebased(entry->File(), from, to);
        e.source = entry->File();
        plan.entries.push_back(std::move(e));
    }
}

// The conflicts no pass would settle (left alone by their mode, changed
// within the same second, or needing a change this run does not allow), each
// as a Skip entry toward dir2: the plan is not "in step" while the two copies
// differ.
void AddConflictsLeftAlone(Plan& plan, const Conflicts& conflicts) {
    for (const std::shared_ptr<const ConflictMark>& mark : conflicts) {
        if (mark->winner != 0) continue;
        PlanEntry e;
        e.kind = PlanEntry::Kind::Skip;
        e.towardDir2 = true;
        e.path = mark->dir2.file;
        e.source = mark->dir1.file;
        e.conflict = true;
        e.conflictMark = mark;
        e.ticked = false;
        e.reason = mark->sameSecond
                       ? "changed on both sides within the same second, with different sizes"
                   : mark->mode == ConflictMode::Skip
                       ? "changed on both sides (conflicts are left alone)"
                       : "changed on both sides, and this run may not make the change it needs";
        plan.entries.push_back(std::move(e));
    }
}

// The changes the run will refuse, left alone with the reason.
void AddRefused(Plan& plan, const std::vector<RefusedChange>& refused, bool towardDir2) {
    for (const RefusedChange& r : refused) {
        PlanEntry e;
        e.kind = PlanEntry::Kind::Skip;
        e.towardDir2 = towardDir2;
        e.path = r.path;
        e.source = r.source;
        e.ticked = false;
        e.reason = r.reason;
        plan.entries.push_back(std::move(e));
    }
}

// True when no record of `library` gives the conflict check or a pass
// anything to do: none is marked Added, Modified or Deleted, none has
// been tested to anything but OK, and none is part of a conflict. Those
// steps then find nothing and change nothing (they would only clear marks
// and tested statuses that are clear already): what a run with no change
// holds once its changes have been looked for.
bool AtRest(const LibItemCollection& library) {
    const std::vector<CSyncLibItem*> records = RecordsOf(library);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i + kRecordsAhead < records.size()) PrefetchRecord(records[i + kRecordsAhead]);
        const CSyncLibItem* record = records[i];
        if (!record) return false;
        const CSyncLibItem_StatusCodeEnum status = record->Status();
        if (status == SyncLibItem_Added || status == SyncLibItem_Modified ||
            status == SyncLibItem_Deleted || record->StatusTested() != SyncLibItem_OK ||
            record->Conflict())
            return false;
    }
    return true;
}

// AtRest for both sides' libraries, dir2's on a thread of its own.
bool BothAtRest(const Side& dir1, const Side& dir2) {
    if (!dir1.library || !dir2.library || !dir1.files || !dir2.files ||
        dir1.library == dir2.library)
        return false;
    bool rest2 = false;
    std::exception_ptr failure;
    std::thread second([&] {
        try {
            rest2 = AtRest(*dir2.library);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    bool rest1 = false;
    try {
        rest1 = AtRest(*dir1.library);
    } catch (...) {
        second.join();
        throw;
    }
    second.join();
    if (failure) std::rethrow_exception(failure);
    return rest1 && rest2;
}

// The renamed and deleted folders of both sides (see
// CheckForRenamedAndDeletedFolders): each side's are found in its own
// collections only, so dir2's are looked for on a thread of their own
// while dir1's are here. `events` must be quiet (the plan's steps report
// nothing); a failure is raised as it would be looking at one side after
// the other: dir1's first.
void FindVanishedFolders(const Events& events, const Exclusions& exclusions, Side& d1, Side& d2,
                         bool markAll) {
    auto find = [&](Side& side) {
        return CheckForRenamedAndDeletedFolders(events, exclusions, d1.root, d2.root,
                                                side.libraryFolders, side.folders, markAll,
                                                &side.scanLinks);
    };
    const bool apart = d1.libraryFolders != d2.libraryFolders && d1.folders != d2.folders;
    if (!apart || events.Connected()) {
        d1.renamedFolders = find(d1);
        d2.renamedFolders = find(d2);
        return;
    }
    CollectionPtr found2;
    std::exception_ptr failure;
    std::thread second([&] {
        try {
            found2 = find(d2);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    CollectionPtr found1;
    try {
        found1 = find(d1);
    } catch (...) {
        second.join();
        throw;
    }
    second.join();
    d1.renamedFolders = std::move(found1);
    if (failure) std::rethrow_exception(failure);
    d2.renamedFolders = std::move(found2);
}

// Runs `meanwhile` here while the files that differ between the scans are
// counted on a thread of their own (`meanwhile` must only read the scans);
// `counted` is left empty when they could not be counted. A failure of
// `meanwhile` is raised once the count has ended.
void CountWhile(const Settings& settings, const Side& dir1, const Side& dir2,
                std::optional<long>& counted, const std::function<void()>& meanwhile) {
    std::optional<std::thread> counting;
    try {
        counting.emplace([&] {
            try {
                counted = CountDifferingScannedFiles(settings, dir1, dir2);
            } catch (...) {
                counted.reset();
            }
        });
    } catch (const std::system_error&) {
    }
    try {
        meanwhile();
    } catch (...) {
        if (counting) counting->join();
        throw;
    }
    if (counting) counting->join();
}

}  // namespace

Plan MakePlan(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
              const PlanOptions& options, const Plan* previous, long* differing) {
    // What the scan looked up for the plan (on the run's own records: a
    // plan on copies makes its own), taken once.
    LookUpsAhead made;
    if (options.lastStep) made = {dir1.scanLookUps, dir2.scanLookUps};
    dir1.scanLookUps.reset();
    dir2.scanLookUps.reset();
    // Copies unless the run's records are not needed any more: copying
    // (and freeing) every record of a large tree took longer than the
    // plan's own work.
    std::optional<Side> copy1, copy2;
    if (!options.lastStep) {
        Copier copier;
        copy1.emplace(copier.Copy(dir1));
        copy2.emplace(copier.Copy(dir2));
    }
    Side& d1 = copy1 ? *copy1 : dir1;
    Side& d2 = copy2 ? *copy2 : dir2;
    PlanView view(host.fs);
    // The plan's own steps report nothing: their "renaming" and "deleting"
    // would tell of changes no one makes.
    const Bindings sandbox{view, Events(), nullptr, host.cancel};
    const Exclusions exclusions(settings, d1, d2);

    Plan plan;
    plan.merge = options.merge;
    plan.renameDetection = options.renameDetection && !options.merge;
    std::vector<CarriedRename> carried1, carried2;
    bool restKnown = false;
    if (options.merge) {
        MergeScans(exclusions, d1, d2);
    } else {
        // The additions checks' look-ups are made while the folders are
        // looked at (both only read), unless the scan made them.
        // So is the count of the files that differ, when asked for: the
        // scans only read.
        std::optional<long> counted;
        auto findVanished = [&] {
            FindVanishedFolders(sandbox.events, exclusions, d1, d2, !options.renameDetection);
        };
        const LookUpsAhead ahead = LookUpWhile(
            d1, d2,
            [&] {
                if (differing && options.lastStep)
                    CountWhile(settings, d1, d2, counted, findVanished);
                else
                    findVanished();
            },
            made);
        if (options.renameDetection) {
            const auto leftOut = LeftOutRenames(previous);
            LeaveOut(plan, leftOut, d1, d2);
            LeaveOut(plan, leftOut, d2, d1);
            ApplyRenamedFolders(sandbox, d1, d2, false, &carried1);
            ApplyRenamedFolders(sandbox, d2, d1, false, &carried2);
        }
        if (d2.deleteFrom) ApplyDeletedFolders(sandbox, d1, d2, true);
        if (d1.deleteFrom) ApplyDeletedFolders(sandbox, d2, d1, true);
        // With no folder vanished the folder steps changed no record, and
        // the look-ups made meanwhile still hold.
        const bool unmoved = d1.renamedFolders && d2.renamedFolders &&
                             d1.renamedFolders->Count() == 0 && d2.renamedFolders->Count() == 0;
        MarkChanges(sandbox.events, exclusions, d1, d2, unmoved ? &ahead : nullptr, &restKnown);
        // The checks change the libraries only: with no folder vanished
        // and nothing to do, no step after them changes the scans.
        if (counted && unmoved && restKnown) *differing = *counted;
    }
    // With nothing changed on either side the conflict check and the
    // passes would find nothing: a large tree's plan spares them. The
    // checks tell it when they can, else the records are looked at.
    const bool atRest = restKnown || BothAtRest(d1, d2);
    Conflicts conflicts;
    PassResult toward2, toward1;
    if (!atRest) {
        // Marked on the plan's records, as the run marks them on its own.
        conflicts = FindConflicts(settings, d1, d2);
        if (PassEnabled(d2)) toward2 = ApplyFileChanges(sandbox, settings, d1, d2, true);
        if (PassEnabled(d1)) toward1 = ApplyFileChanges(sandbox, settings, d2, d1, true);
    }
    AddRenames(plan, carried1, d1, d2);
    AddRenames(plan, carried2, d2, d1);
    if (!atRest) {
        AddFiles(plan, d1, d2);
        AddFiles(plan, d2, d1);
    }
    AddConflictsLeftAlone(plan, conflicts);
    AddRemovals(plan, d1, d2);
    AddRemovals(plan, d2, d1);
    AddRefused(plan, toward2.refused, true);
    AddRefused(plan, toward1.refused, false);

    if (previous) {
        // Renames first: the ones left out were listed before the carried ones.
        std::stable_partition(plan.entries.begin(), plan.entries.end(), [](const PlanEntry& e) {
            return e.kind == PlanEntry::Kind::RenameFolder;
        });
        std::unordered_map<std::string, bool> ticks;
        for (const PlanEntry& e : previous->entries)
            if (e.kind != PlanEntry::Kind::RenameFolder)
                ticks.emplace(EntryKey(e.kind, e.towardDir2, e.path), e.ticked);
        for (PlanEntry& e : plan.entries) {
            if (e.kind == PlanEntry::Kind::RenameFolder) continue;
            auto it = ticks.find(EntryKey(e.kind, e.towardDir2, e.path));
            if (it != ticks.end()) e.ticked = it->second;
        }
    }
    return plan;
}

}  // namespace kelvo::engine
