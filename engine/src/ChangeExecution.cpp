#include "ChangeExecution.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include "CopyAhead.h"
#include "NotingFileSystem.h"
#include "ScanClock.h"
#include "TimeResolution.h"
#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileTime.h"
#include "support/ConflictCopy.h"
#include "support/FileFingerprint.h"
#include "support/FileOps.h"
#include "support/PathProcs.h"
#include "support/ReservedNames.h"
#include "support/RootGuard.h"

namespace kelvo::engine {

namespace {

using platform::FileSystem;

// The error of the last file operation, as FileError reports it.
struct FileFailure {
    int16_t number = 0;
    std::string description;
    bool targetChanged = false;  // the target is no longer what the scan saw
    bool failed() const { return number != 0; }
};

// Turns the exception in flight into a reportable failure. Never returns
// number 0, so a failure is never taken for success.
FileFailure CurrentFailure() {
    FileFailure failure;
    try {
        throw;
    } catch (const Error& e) {
        failure.number = static_cast<int16_t>(e.Number());
        failure.description = e.Description();
    } catch (const std::bad_alloc&) {
        failure.number = static_cast<int16_t>(err::kOutOfMemory);
        failure.description = "Out of memory";
    } catch (const std::exception& e) {
        failure.number = static_cast<int16_t>(err::kDeviceIoError);
        failure.description = e.what();
    } catch (...) {
        failure.number = static_cast<int16_t>(err::kDeviceIoError);
        failure.description = "Unknown failure";
    }
    if (failure.number == 0) failure.number = static_cast<int16_t>(err::kDeviceIoError);
    return failure;
}

// A step whose failure the pass does not report.
template <typename F>
void Quietly(F&& step) {
    try {
        step();
    } catch (...) {
    }
}

// Whole seconds from `from` to `to` (date-times in days).
int64_t SecondsBetween(double from, double to) {
    return std::llround(to * 86400.0) - std::llround(from * 86400.0);
}

// Attributes of a file as PathExists with the strip flag sees it.
std::optional<uint32_t> AttributesOf(FileSystem& fs, const std::string& path) {
    std::string probe = path;
    if (probe.size() > 3 && probe.back() == '\\') probe.pop_back();
    try {
        return fs.GetAttributes(probe);
    } catch (...) {
        return std::nullopt;
    }
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

FileFailure OutsideRoot(const std::string& path, const std::string& root) {
    return FileFailure{static_cast<int16_t>(err::kPathFileAccess),
                       "Path/File access error (" + path +
                           " lies outside the synchronized folder " + root +
                           "; nothing was changed)"};
}

// A target that is no longer the file the scan saw is left alone: the user
// (or another program) changed it during the run, and replacing or deleting
// it would destroy that version unseen.
FileFailure ChangedDuringRun() {
    return FileFailure{static_cast<int16_t>(err::kPathFileAccess),
                       "changed during the run; it will be looked at again next time", true};
}

// One pass of one direction.
class Pass {
  public:
    Pass(const Bindings& host, const Settings& settings, LibItemCollection& sourceLib,
         HeldRecords& sourceHeld, LibItemCollection& targetLib, LibItemCollection& targetScan,
         const std::string& sourceRoot, const std::string& targetRoot, bool copyAllowed,
         bool deleteAllowed, bool preview, const ConfirmedPlan* plan, bool towardDir2,
         int64_t toleranceSeconds, bool copyBackAllowed)
        : host_(host),
          events_(host.events),
          settings_(settings),
          sourceHeld_(sourceHeld),
          fs_(host.fs),
          sourceLib_(sourceLib),
          targetLib_(targetLib),
          targetScan_(targetScan),
          sourceRoot_(sourceRoot),
          targetRoot_(targetRoot),
          copyAllowed_(copyAllowed),
          deleteAllowed_(deleteAllowed),
          preview_(preview),
          plan_(preview ? nullptr : plan),
          towardDir2_(towardDir2),
          toleranceSeconds_(toleranceSeconds),
          copyBackAllowed_(copyBackAllowed) {}

    PassResult Run(const std::vector<LibItemPtr>& records) {
        int32_t total = 1;
        if (preview_) {
            total += static_cast<int32_t>(records.size());
        } else {
            events_.RaiseWorkStatus(0, -1, "Preparing to synchronize...");
            int64_t copies = 0, bytes = 0;
            for (const LibItemPtr& record : records) {
                if (!Counts(*record)) continue;
                ++total;
                const int status = record->Status();
                if (copyAllowed_ &&
                    (status == SyncLibItem_Added || status == SyncLibItem_Modified)) {
                    ++copies;
                    bytes += static_cast<uint32_t>(record->FileSize());
                }
            }
            events_.RaiseCopiesPlanned(targetRoot_, copies, bytes);
        }
        total_ = total;

        // However the walk ends, no copy made ahead outlives it.
        struct AheadEnd {
            Pass& pass;
            ~AheadEnd() { pass.FinishCopiesAhead(); }
        } aheadEnd{*this};
        StartCopiesAhead(records);

        for (std::size_t i = 0; i < records.size(); ++i) {
            const LibItemPtr& record = records[i];
            if (ahead_) FeedCopiesAhead(records, i);
            events_.RaiseWorkStatus(position_ + 1, total_, "Comparing ", record->FolderPart(),
                                    record->NamePart());
            const bool counts = preview_ || Counts(*record);
            if (!record->StatusOverride()) {
                record->SetStatusTested(SyncLibItem_OK);
                current_ = record.get();
                currentIndex_ = i;
                Act(*record);
                current_ = nullptr;
            }
            if (ahead_) DiscardCopyAhead(i);
            if (counts) ++position_;
            if (host_.ui) host_.ui->DoEvents();
            if (CancelRequested()) break;
        }

        return PassResult{changesPending_, timedCopies_ > 0 ? rateSum_ / timedCopies_ : 0.0,
                          std::move(refused_), std::move(settled_)};
    }

  private:
    static bool Counts(const CSyncLibItem& record) {
        return record.Status() != SyncLibItem_OK && !record.StatusOverride();
    }

    bool CancelRequested() const {
        if (!host_.cancel) return false;
        try {
            return host_.cancel->CancelRequested();
        } catch (...) {
            return true;  // a signal that cannot answer stops the run
        }
    }

    void Act(CSyncLibItem& source) {
        if (const std::shared_ptr<const ConflictMark>& mark = source.Conflict()) {
            // A conflict is carried only by the pass whose source holds the
            // winning version (or deletion); left alone, it is carried by none.
            if (mark->winner != 0 && mark->Winner().file == source.File())
                SettleConflict(source, mark);
            return;
        }
        switch (source.Status()) {
            case SyncLibItem_Added:
            case SyncLibItem_Modified:
                if (copyAllowed_) CopyChange(source);
                break;
            case SyncLibItem_Deleted:
                if (deleteAllowed_) DeleteChange(source);
                break;
            default:
                break;
        }
    }

    // The target path of a source record; false when it cannot be formed.
    bool TargetPath(const CSyncLibItem& source, std::string& target) const {
        return TargetPath(source.File(), target);
    }
    bool TargetPath(const std::string& sourceFile, std::string& target) const {
        try {
            target = support::RebasePath(sourceFile, sourceRoot_, targetRoot_);
            return true;
        } catch (...) {
            target.clear();
            return false;
        }
    }

    LibItemPtr Counterpart(const std::string& target) const {
        const LibItemPtr* found = targetLib_.TryItem(target);
        return found ? *found : nullptr;
    }

    void CopyChange(CSyncLibItem& source) {
        std::string target;
        // A new file queued ahead had its target formed and both paths
        // found inside their roots then, from the same source path: those
        // answers hold as long as that path does. Whether the target is
        // still new is asked again below.
        const Queued* queued = QueuedAddition(source);
        bool formed = true;
        if (queued) {
            target = queued->target;
        } else {
            formed = TargetPath(source, target);
        }
        LibItemPtr counterpart = formed ? Counterpart(target) : nullptr;
        if (plan_) {
            const PlanEntry* planned = formed ? plan_->FindFile(towardDir2_, target) : nullptr;
            if (!planned) return;
            const bool replacing = planned->kind == PlanEntry::Kind::Replace;
            const std::string& shownTarget = counterpart ? counterpart->File() : target;
            const char* doing = counterpart ? "While Modifying - " : "While Adding - ";
            if (planned->kind == PlanEntry::Kind::Delete || replacing != (counterpart != nullptr) ||
                !AsPlanned(planned->sourceState, source.File())) {
                NotAsPlanned(source, shownTarget, doing);
                return;
            }
            if (!AsPlanned(planned->targetState, shownTarget)) {
                TargetChangedAfterPlan(source, counterpart.get(), shownTarget, doing);
                return;
            }
        }
        if (counterpart) {
            Replace(source, *counterpart);
        } else {
            Add(source, target, formed, queued != nullptr);
        }
    }

    // When only this side changed since the last run, its version is
    // carried even when it is older than the other copy (a file restored
    // from a backup); the later time decides only between two new copies.
    bool CarriedByTime(const CSyncLibItem& source, const CSyncLibItem& counterpart) const {
        const int64_t later = SecondsBetween(counterpart.ModifiedDate(), source.ModifiedDate());
        const bool onlyThisSide =
            source.Status() == SyncLibItem_Modified && counterpart.Status() == SyncLibItem_OK;
        return onlyThisSide ? !SameTime(later, 0, toleranceSeconds_) : later > toleranceSeconds_;
    }

    void Replace(CSyncLibItem& source, CSyncLibItem& counterpart) {
        if (!CarriedByTime(source, counterpart)) return;
        if (!support::PathExists(fs_, source.File(), true)) return;
        const std::optional<uint32_t> targetAttributes = AttributesOf(fs_, counterpart.File());
        if (!targetAttributes) {
            if (RefuseWhenUnreachable(source, counterpart.File(), "While Modifying - ")) return;
            // Gone since the scan saw it: the user removed it during the run.
            // It is not brought back, and the history keeps the file as it
            // stood, so that the next run sees the removal.
            if (!preview_ && WasScanned(counterpart.File())) {
                const FileFailure failure = ChangedDuringRun();
                KeepHistory(source, &counterpart);
                events_.RaiseFileError(counterpart.File(), failure.number,
                                       "While Modifying - " + failure.description);
            }
            return;
        }

        if (MarkedInPreview(source, SyncLibItem_Modified)) return;

        const std::string target = counterpart.File();
        AnnounceCopy(source, target);

        FileFailure failure;
        double heldDate = source.ModifiedDate();
        if (!support::IsInsideRoot(target, targetRoot_)) {
            failure = OutsideRoot(target, targetRoot_);
        } else if (!support::IsInsideRoot(source.File(), sourceRoot_)) {
            failure = OutsideRoot(source.File(), sourceRoot_);
        } else if (*targetAttributes & platform::attr::kDirectory) {
            // A folder now stands where the library knew a file: it is not
            // the old copy, so it is neither recycled nor replaced.
            failure = FileFailure{static_cast<int16_t>(err::kPathFileAccess),
                                  "Path/File access error (" + target + " is a folder)"};
        } else if (!settings_.debugMode) {
            std::optional<CopyAhead::Copy> ahead = TakeCopyAhead(source, target, true);
            failure = WriteThroughTemp(source, target, true, heldDate, OldCopy::RecycleWhenAsked,
                                       ahead ? &*ahead : nullptr);
        } else {
            // A dry run still stamps the existing copy with the source time.
            Quietly([&] {
                support::SetFileModifiedTime(fs_, target,
                                             support::FormatModifiedTime(source.ModifiedDate()));
            });
        }

        if (failure.failed()) {
            events_.RaiseFileError(target, failure.number,
                                   "While Modifying - " + failure.description);
            if (failure.targetChanged) {
                KeepHistory(source, &counterpart);
            } else {
                ForgetSource(source);
            }
            return;
        }
        counterpart.SetModifiedDate(heldDate);
        counterpart.SetStatusComplete(SyncLibItem_Modified);
        counterpart.SetStatus(SyncLibItem_OK);
        events_.RaiseFileModified(target);
    }

    // `inside`: both paths were found inside their roots already.
    void Add(CSyncLibItem& source, const std::string& target, bool formed, bool inside = false) {
        // A preview tells what the run will: a target whose folder lies
        // behind a link is refused (the run's copy fails the same way).
        if (preview_ && formed && RefuseWhenUnreachable(source, target, "While Adding - ")) return;
        if (MarkedInPreview(source, SyncLibItem_Added)) return;

        AnnounceCopy(source, target);

        FileFailure failure;
        double heldDate = source.ModifiedDate();
        if (!formed || (!inside && !support::IsInsideRoot(target, targetRoot_))) {
            failure = OutsideRoot(formed ? target : source.File(), targetRoot_);
        } else if (!inside && !support::IsInsideRoot(source.File(), sourceRoot_)) {
            failure = OutsideRoot(source.File(), sourceRoot_);
        } else if (!settings_.debugMode) {
            std::optional<CopyAhead::Copy> ahead = TakeCopyAhead(source, target, false);
            if (ahead) {
                AheadFolderUsed(FolderOf(target));
            } else {
                EnsureFolderFor(target);
            }
            failure = WriteThroughTemp(source, target, false, heldDate, OldCopy::RecycleWhenAsked,
                                       ahead ? &*ahead : nullptr);
        }

        if (failure.failed()) {
            events_.RaiseFileError(formed ? target : source.File(), failure.number,
                                   "While Adding - " + failure.description);
            ForgetSource(source);
            return;
        }

        auto record = MakeLibItem();
        record->SetFile(target);
        if (settings_.debugMode) {
            Quietly([&] {
                support::SetFileModifiedTime(fs_, target,
                                             support::FormatModifiedTime(source.ModifiedDate()));
            });
        }
        record->SetModifiedDate(heldDate);
        record->SetStatusComplete(SyncLibItem_Added);
        record->SetStatus(SyncLibItem_OK);
        events_.RaiseFileAdded(target);
        targetLib_.TryAdd(record, target);
        targetScan_.TryAdd(record, target);
    }

    void DeleteChange(CSyncLibItem& source) {
        std::string key;
        if (!TargetPath(source, key)) return;
        LibItemPtr counterpart = Counterpart(key);
        if (!counterpart) return;
        if (plan_) {
            const PlanEntry* planned = plan_->FindFile(towardDir2_, key);
            if (!planned) return;
            if (planned->kind != PlanEntry::Kind::Delete ||
                !AsPlanned(planned->sourceState, source.File())) {
                NotAsPlanned(source, counterpart->File(), "While Deleting - ");
                return;
            }
            if (!AsPlanned(planned->targetState, counterpart->File())) {
                TargetChangedAfterPlan(source, counterpart.get(), counterpart->File(),
                                       "While Deleting - ");
                return;
            }
        }
        std::optional<uint32_t> attributes = AttributesOf(fs_, counterpart->File());
        if (!attributes) {
            RefuseWhenUnreachable(source, counterpart->File(), "While Deleting - ");
            return;
        }
        if (*attributes & platform::attr::kSystem) return;

        if (MarkedInPreview(source, SyncLibItem_Deleted)) return;

        const std::string target = counterpart->File();
        events_.RaiseWorkStatus(position_ + 1, total_, "Deleting " + target);

        FileFailure failure;
        bool changed = false;
        if (!support::IsInsideRoot(target, targetRoot_)) {
            failure = OutsideRoot(target, targetRoot_);
        } else if (!settings_.debugMode) {
            try {
                changed = ChangedSinceScan(target);
                if (changed) {
                    failure = ChangedDuringRun();
                } else {
                    support::ForceDeleteFile(fs_, target);
                }
            } catch (...) {
                failure = CurrentFailure();
            }
        }

        if (failure.failed()) {
            // Not done, so not forgotten: the source side's history keeps the
            // record and the next run tries the deletion again. A target
            // edited since the scan is the newer act: the record goes as
            // before, so the next run brings the edit to the source side.
            if (!changed) sourceHeld_.Hold(source);
            events_.RaiseFileError(target, failure.number,
                                   "While Deleting - " + failure.description);
            return;
        }
        counterpart->SetStatusComplete(SyncLibItem_Deleted);
        counterpart->SetStatus(SyncLibItem_OK);
        if (targetLib_.Contains(target)) {
            targetLib_.Remove(target);
        } else if (targetLib_.Contains(key)) {
            targetLib_.Remove(key);
        }
        events_.RaiseFileDeleted(target);
    }

    // True when the file at `path` is as the plan saw it: there or not, and
    // when there with the same size and time (whole seconds).
    bool AsPlanned(const PlanFileState& planned, const std::string& path) {
        PlanFileState now;
        try {
            const std::optional<platform::EntryInfo> info = fs_.Stat(path, false);
            if (info && !(info->attributes &
                          (platform::attr::kDirectory | platform::attr::kReparsePoint))) {
                now.present = true;
                now.size = static_cast<uint32_t>(CSyncLibItem::LowSize(info->size));
                now.date = clock_.ToDate(info->lastWriteTime);
            }
        } catch (...) {
            now.present = false;
        }
        const bool same = now.present == planned.present &&
                          (!now.present || (now.size == planned.size &&
                                            SecondsBetween(now.date, planned.date) == 0));
        // The scan's word no longer holds there either.
        if (!same && host_.changes) host_.changes->EntryChanged(path);
        return same;
    }

    // A change whose files no longer are as the plan saw them is left alone
    // and reported; the source record is forgotten so that the next run
    // looks at the file again.
    void NotAsPlanned(CSyncLibItem& source, const std::string& target, const char* doing) {
        events_.RaiseFileError(target, static_cast<int16_t>(err::kPathFileAccess),
                               std::string(doing) + "Path/File access error (" + target + " or " +
                                   source.File() +
                                   " changed after the plan was made; nothing was changed)");
        if (source.Status() != SyncLibItem_Deleted) ForgetSource(source);
    }

    // The user changed (added, edited, removed) the target after the plan
    // was made, while the plan waited for a confirmation: the change is
    // left alone, and the history of the file stays as it was.
    void TargetChangedAfterPlan(CSyncLibItem& source, const CSyncLibItem* counterpart,
                                const std::string& target, const char* doing) {
        // A target that cannot be reached any more (a folder on its way
        // became a link) is refused for that reason.
        if (!RefuseWhenUnreachable(source, target, doing)) {
            const FileFailure failure = ChangedDuringRun();
            events_.RaiseFileError(target, failure.number, doing + failure.description);
        }
        if (source.Status() != SyncLibItem_Deleted) KeepHistory(source, counterpart);
    }

    // A copy that failed leaves its source record in the source library as
    // if the file had been carried over: saved so, the next run would find
    // both sides unchanged and never try again. Without the record the next
    // run finds the file new on its side and tries the copy again (as an
    // addition, or as a replacement of the older copy). A record missing from
    // a library never causes a deletion.
    void ForgetSource(CSyncLibItem& source) {
        const LibItemPtr* found = sourceLib_.TryItem(source.File());
        if (found && found->get() == &source) sourceLib_.Remove(source.File());
    }

    // True when the file at `target` is not the one the scan saw: another
    // inode, size or time, gone since, or there now while the scan did not
    // see it. A scan record without a fingerprint (a collection a host
    // built itself) gives nothing to compare. Throws when the file cannot
    // be looked at.
    bool ChangedSinceScan(const std::string& target) {
        const LibItemPtr* scanned = targetScan_.TryItem(target);
        if (scanned && (*scanned)->ScanFingerprint() == 0) return false;
        const std::optional<platform::EntryInfo> now = fs_.Stat(target, false);
        const bool changed =
            scanned ? !now || support::FileFingerprint(*now) != (*scanned)->ScanFingerprint()
                    : now.has_value();
        // The scan's word no longer holds there: the save looks at the
        // folder again instead of taking it.
        if (changed && host_.changes) host_.changes->EntryChanged(target);
        return changed;
    }

    // True when the scan saw a file at `target` (and recorded it).
    bool WasScanned(const std::string& target) const {
        const LibItemPtr* scanned = targetScan_.TryItem(target);
        return scanned && (*scanned)->ScanFingerprint() != 0;
    }

    // A change skipped because its target changed during the run leaves the
    // history of the file as it stood before the run, so that the next run
    // sees the changes of both sides as it would have without this one: the
    // source record gets back the time both sides last shared (its
    // counterpart's, unchanged by the run), and a record that is new to the
    // source history leaves it again.
    void KeepHistory(CSyncLibItem& source, const CSyncLibItem* counterpart) {
        if (source.Status() == SyncLibItem_Added) {
            if (sourceLib_.Contains(source.File())) sourceLib_.Remove(source.File());
            return;
        }
        if (counterpart) source.SetModifiedDate(counterpart->ModifiedDate());
    }

    // A conflict whose winner is this pass's source: the winner replaces the
    // loser (or the deletion removes it), and the losing version is kept.
    void SettleConflict(CSyncLibItem& source, const std::shared_ptr<const ConflictMark>& mark) {
        std::string key;
        if (!TargetPath(source, key)) return;
        LibItemPtr counterpart = Counterpart(key);
        if (!counterpart) return;
        if (plan_) {
            const PlanEntry* planned = plan_->FindFile(towardDir2_, key);
            if (!planned) return;
            const PlanEntry::Kind kind = mark->kind == ConflictMark::BothChanged
                                             ? PlanEntry::Kind::Replace
                                             : PlanEntry::Kind::Delete;
            if (planned->kind != kind || !AsPlanned(planned->sourceState, source.File()) ||
                !AsPlanned(planned->targetState, counterpart->File())) {
                NotAsPlanned(
                    source, counterpart->File(),
                    kind == PlanEntry::Kind::Replace ? "While Modifying - " : "While Deleting - ");
                return;
            }
        }
        if (mark->kind == ConflictMark::BothChanged) {
            if (copyAllowed_) ConflictReplace(source, *counterpart, *mark);
        } else if (deleteAllowed_) {
            ConflictDelete(source, *counterpart, key, *mark);
        }
    }

    void ConflictReplace(CSyncLibItem& source, CSyncLibItem& counterpart,
                         const ConflictMark& mark) {
        if (!support::PathExists(fs_, source.File(), true)) return;
        const std::optional<uint32_t> targetAttributes = AttributesOf(fs_, counterpart.File());
        if (!targetAttributes) {
            if (RefuseWhenUnreachable(source, counterpart.File(), "While Modifying - "))
                settled_.push_back(&mark);
            return;
        }

        if (MarkedInPreview(source, SyncLibItem_Modified)) return;

        const std::string target = counterpart.File();
        AnnounceCopy(source, target);
        settled_.push_back(&mark);

        FileFailure failure;
        ConflictOutcome outcome;
        const double loserDate = counterpart.ModifiedDate();
        double heldDate = source.ModifiedDate();
        if (!support::IsInsideRoot(target, targetRoot_)) {
            failure = OutsideRoot(target, targetRoot_);
        } else if (!support::IsInsideRoot(source.File(), sourceRoot_)) {
            failure = OutsideRoot(source.File(), sourceRoot_);
        } else if (*targetAttributes & platform::attr::kDirectory) {
            failure = FileFailure{static_cast<int16_t>(err::kPathFileAccess),
                                  "Path/File access error (" + target + " is a folder)"};
        } else if (settings_.debugMode) {
            Quietly([&] {
                support::SetFileModifiedTime(fs_, target,
                                             support::FormatModifiedTime(source.ModifiedDate()));
            });
        } else if (mark.mode == ConflictMode::KeepBoth) {
            // A copy of the loser takes its conflict-copy name first; the
            // winner then replaces the loser in one step. The name is never
            // empty on the way: a run stopped in between must not leave the
            // next one a file that looks deleted.
            try {
                if (ChangedSinceScan(target)) {
                    failure = ChangedDuringRun();
                } else {
                    outcome.keptAs = support::CopyToConflictCopy(fs_, target, loserDate);
                    outcome.kept = ConflictOutcome::BothKept;
                }
            } catch (...) {
                failure = LoserNotKept(CurrentFailure(), target);
            }
            if (!failure.failed())
                failure = WriteThroughTemp(source, target, true, heldDate, OldCopy::Kept);
        } else {
            failure = WriteSettingLoserAside(source, target, loserDate, outcome, heldDate);
        }

        if (failure.failed()) {
            events_.RaiseFileError(target, failure.number,
                                   "While Modifying - " + failure.description);
            ForgetSource(source);
        } else {
            counterpart.SetModifiedDate(heldDate);
            counterpart.SetStatusComplete(SyncLibItem_Modified);
            counterpart.SetStatus(SyncLibItem_OK);
            events_.RaiseFileModified(target);
        }
        if (outcome.kept == ConflictOutcome::BothKept) CarryConflictCopy(outcome, loserDate);
        if (!settings_.debugMode &&
            (!failure.failed() || outcome.kept == ConflictOutcome::BothKept))
            events_.RaiseFileConflict(mark, outcome);
    }

    void ConflictDelete(CSyncLibItem& source, CSyncLibItem& counterpart, const std::string& key,
                        const ConflictMark& mark) {
        std::optional<uint32_t> attributes = AttributesOf(fs_, counterpart.File());
        if (!attributes) {
            if (RefuseWhenUnreachable(source, counterpart.File(), "While Deleting - "))
                settled_.push_back(&mark);
            return;
        }
        if (*attributes & platform::attr::kSystem) return;

        if (MarkedInPreview(source, SyncLibItem_Deleted)) return;

        const std::string target = counterpart.File();
        events_.RaiseWorkStatus(position_ + 1, total_, "Deleting " + target);
        settled_.push_back(&mark);

        FileFailure failure;
        ConflictOutcome outcome;
        const double loserDate = counterpart.ModifiedDate();
        if (!support::IsInsideRoot(target, targetRoot_)) {
            failure = OutsideRoot(target, targetRoot_);
        } else if (*attributes & platform::attr::kDirectory) {
            failure = FileFailure{static_cast<int16_t>(err::kPathFileAccess),
                                  "Path/File access error (" + target + " is a folder)"};
        } else if (!settings_.debugMode) {
            try {
                if (ChangedSinceScan(target)) {
                    // The edit there is no longer the one the scan saw.
                    failure = ChangedDuringRun();
                } else if (mark.mode == ConflictMode::KeepBoth) {
                    outcome.keptAs = support::RenameToConflictCopy(fs_, target, loserDate);
                    outcome.kept = ConflictOutcome::BothKept;
                } else {
                    const support::SetAside aside = support::SetLoserAside(fs_, target, loserDate);
                    outcome.kept =
                        aside.inTrash ? ConflictOutcome::Trash : ConflictOutcome::CopyBeside;
                    outcome.keptAs = aside.copyPath;
                }
            } catch (...) {
                failure = LoserNotKept(CurrentFailure(), target);
            }
        }

        if (failure.failed()) {
            events_.RaiseFileError(target, failure.number,
                                   "While Deleting - " + failure.description);
            return;
        }
        counterpart.SetStatusComplete(SyncLibItem_Deleted);
        counterpart.SetStatus(SyncLibItem_OK);
        if (targetLib_.Contains(target)) {
            targetLib_.Remove(target);
        } else if (targetLib_.Contains(key)) {
            targetLib_.Remove(key);
        }
        events_.RaiseFileDeleted(target);
        if (outcome.kept == ConflictOutcome::BothKept) CarryConflictCopy(outcome, loserDate);
        if (!settings_.debugMode) events_.RaiseFileConflict(mark, outcome);
    }

    static FileFailure LoserNotKept(FileFailure why, const std::string& target) {
        why.description = "the other copy of " + target +
                          " was changed too and could not be kept aside, so nothing was "
                          "changed: " +
                          why.description;
        return why;
    }

    // Copies the source to a temporary file beside the target, keeps a copy
    // of the losing version (in the trash, else as its conflict copy), then
    // renames the new copy over the loser in one step. The loser is never
    // destroyed: when no copy of it can be kept nothing changes. Its name is
    // never empty on the way (setting the loser itself aside first left,
    // when the run was stopped before the rename, no file there: the next
    // run took it for a deletion and removed the winner on the other side).
    FileFailure WriteSettingLoserAside(const CSyncLibItem& source, const std::string& target,
                                       double loserDate, ConflictOutcome& outcome,
                                       double& heldDate) {
        const std::string temp = support::ReservedTempPathBeside(target, "copy");
        FileFailure failure;
        platform::CopyResult copied;
        const std::time_t before = std::time(nullptr);
        try {
            copied = fs_.CopyFile(source.File(), temp);
        } catch (...) {
            failure = CurrentFailure();
        }
        CountTimedCopy(source, before, std::time(nullptr));
        if (!failure.failed()) {
            try {
                // The copy took its time: the loser is looked at only now,
                // just before it is set aside.
                if (ChangedSinceScan(target)) {
                    failure = ChangedDuringRun();
                } else {
                    const support::SetAside aside = support::KeepLoserCopy(fs_, target, loserDate);
                    outcome.kept =
                        aside.inTrash ? ConflictOutcome::Trash : ConflictOutcome::CopyBeside;
                    outcome.keptAs = aside.copyPath;
                }
            } catch (...) {
                failure = LoserNotKept(CurrentFailure(), target);
            }
        }
        if (!failure.failed()) {
            try {
                fs_.Rename(temp, target, true);
            } catch (...) {
                failure = CurrentFailure();
            }
        }
        if (failure.failed()) {
            RemoveTemp(temp);
            return failure;
        }
        heldDate = clock_.ToDate(KeptTime(target, copied));
        return failure;
    }

    // Keep-both: the loser, renamed to its conflict copy on the target side,
    // is copied to the source side too, and both sides' histories record it.
    void CarryConflictCopy(ConflictOutcome& outcome, double loserDate) {
        std::string across;
        try {
            across = support::RebasePath(outcome.keptAs, targetRoot_, sourceRoot_);
        } catch (...) {
            return;
        }
        CSyncLibItem copy;
        copy.SetFile(outcome.keptAs);
        copy.SetModifiedDate(loserDate);
        if (!copyBackAllowed()) {
            AddRecord(targetLib_, &targetScan_, outcome.keptAs, loserDate);
            return;
        }
        EnsureFolderFor(across, sourceRoot_);
        double held = loserDate;
        FileFailure failure = WriteThroughTemp(copy, across, false, held);
        if (failure.failed()) {
            // The copy stays on its own side, unrecorded: the next run finds
            // it as new there and carries it over.
            events_.RaiseFileError(across, failure.number, "While Adding - " + failure.description);
            return;
        }
        AddRecord(targetLib_, &targetScan_, outcome.keptAs, loserDate);
        AddRecord(sourceLib_, nullptr, across, held);
        outcome.copiedTo = across;
        events_.RaiseFileAdded(across);
    }

    bool copyBackAllowed() const { return copyBackAllowed_; }

    static void AddRecord(LibItemCollection& lib, LibItemCollection* scan, const std::string& file,
                          double date) {
        auto record = MakeLibItem();
        record->SetFile(file);
        record->SetModifiedDate(date);
        lib.TryAdd(record, file);
        if (scan) scan->TryAdd(record, file);
    }

    // Creates the missing folders between `root` and the folder of `target`
    // (a rebased path: the root with its backslash, then the rest). The root
    // itself and anything above it are never created.
    void EnsureFolderFor(const std::string& target) {
        EnsureFolderFor(target, targetRoot_);
        if (ahead_) AheadFolderUsed(FolderOf(target));
    }
    // `created`, when given, hears each folder made, outermost first.
    // Returns false when the folder could not be made.
    bool EnsureFolderFor(const std::string& target, const std::string& root,
                         std::string* ensured = nullptr,
                         std::vector<std::string>* created = nullptr) {
        std::string& ensuredNow = ensured ? *ensured : ensuredFolder_;
        const std::string folder = FolderOf(target);
        if (folder == ensuredNow) return true;
        const std::string base = support::AddTrailingBackslash(root);
        if (target.size() <= base.size()) return false;
        const std::string rest = target.substr(base.size());
        const std::size_t last = rest.rfind('\\');
        if (last == std::string::npos) {
            ensuredNow = folder;  // directly in the root
            return true;
        }
        std::optional<uint32_t> attributes = AttributesOf(fs_, folder);
        if (attributes && (*attributes & platform::attr::kDirectory)) {
            ensuredNow = folder;
            return true;
        }
        // The folders above it that it shares with the folder ensured last
        // are there already (a plan goes folder by folder, so mostly all but
        // the last): the making begins below them. Should that fail (one was
        // removed meanwhile), every folder from the root is made again.
        std::size_t shared = 0;
        if (ensuredNow.size() > base.size() && ensuredNow.compare(0, base.size(), base) == 0) {
            for (std::size_t next = rest.find('\\'); next < last;
                 next = rest.find('\\', next + 1)) {
                const std::size_t end = base.size() + next;
                if (ensuredNow.size() < end ||
                    ensuredNow.compare(base.size(), next, rest, 0, next) != 0 ||
                    (ensuredNow.size() > end && ensuredNow[end] != '\\'))
                    break;
                shared = next + 1;
            }
        }
        bool lastCreated = MakeFolders(base, rest, shared, last, created);
        if (!lastCreated && shared > 0) lastCreated = MakeFolders(base, rest, 0, last, created);
        if (lastCreated) ensuredNow = folder;
        return lastCreated;
    }

    // Makes the folders `base` + `rest` up to `last` (where its file name
    // begins, less one), beginning with the one that starts at `start`;
    // whether the last was made.
    bool MakeFolders(const std::string& base, const std::string& rest, std::size_t start,
                     std::size_t last, std::vector<std::string>* created) {
        std::string current = base;
        current.append(rest, 0, start);
        bool lastCreated = false;
        while (start <= last) {
            std::size_t next = rest.find('\\', start);
            current.append(rest, start, next - start);
            try {
                fs_.CreateFolder(current);
                lastCreated = true;
                if (created) created->push_back(current);
            } catch (...) {
                lastCreated = false;  // already there, or the copy will say why not
            }
            current.push_back('\\');
            start = next + 1;
        }
        return lastCreated;
    }

    // Writes the source's content under `target` without ever exposing a
    // half-written file and without losing the old copy on failure: copy to
    // a reserved temporary name beside the target, give it the source's
    // attributes and time, recycle the old copy when recycling is asked for,
    // then rename the temporary file into place (over the old copy when
    // `replacing`, which removes that copy in the same step).
    // Whether a copy of the file a replacement removes is kept already (a
    // conflict's loser), or goes to the trash when recycling is asked for.
    //
    // `ahead`, when given, is the copy already made into a temporary file
    // (CopyAhead.h): its progress is told now, in turn, and it goes on from
    // there as a copy made here would. A copy made ahead without a name (a
    // new file only) is named `target` where another would be renamed; it
    // refuses an existing name as that rename does.
    enum class OldCopy { RecycleWhenAsked, Kept };
    FileFailure WriteThroughTemp(const CSyncLibItem& source, const std::string& target,
                                 bool replacing, double& heldDate,
                                 OldCopy old = OldCopy::RecycleWhenAsked,
                                 CopyAhead::Copy* ahead = nullptr) {
        const std::string temp =
            ahead ? std::move(ahead->temp) : support::ReservedTempPathBeside(target, "copy");
        FileFailure failure;
        platform::CopyResult copied;

        std::time_t before = 0, after = 0;
        if (ahead) {
            before = ahead->started;
            after = ahead->ended;
            try {
                for (const auto& [done, total] : ahead->progress)
                    events_.RaiseFileProgress(target, done, total);
                if (ahead->failure) std::rethrow_exception(ahead->failure);
                copied = ahead->result;
            } catch (...) {
                failure = CurrentFailure();
            }
        } else {
            before = std::time(nullptr);
            try {
                // The file system's copy gives the new file the source's
                // attributes (read-only in the mode bits, hidden, system and
                // archive beside them) and the time the source had when it
                // was opened; a source that changes while being copied fails
                // here.
                copied = fs_.CopyFile(source.File(), temp, [&](uint64_t done, uint64_t total) {
                    events_.RaiseFileProgress(target, done, total);
                });
            } catch (...) {
                failure = CurrentFailure();
            }
            after = std::time(nullptr);
        }
        CountTimedCopy(source, before, after);
        ReportMissingOperations(temp, target);

        if (!failure.failed()) {
            try {
                // The copy took its time: the old copy is looked at only now,
                // just before it goes.
                if (replacing && ChangedSinceScan(target)) {
                    failure = ChangedDuringRun();
                } else if (replacing && settings_.recycle && old == OldCopy::RecycleWhenAsked) {
                    failure = ReplaceKeepingOldInTrash(temp, target);
                } else if (ahead && ahead->unnamed && !replacing) {
                    fs_.NameCopy(*ahead->unnamed, target);
                } else {
                    fs_.Rename(temp, target, replacing);
                }
            } catch (...) {
                failure = CurrentFailure();
            }
        }
        if (failure.failed()) {
            // A copy without a name goes with its descriptor.
            if (ahead && ahead->unnamed) {
                ahead->unnamed.reset();
            } else {
                RemoveTemp(temp);
            }
            // The user's file is named, never our temporary one.
            for (std::size_t at = failure.description.find(temp); at != std::string::npos;
                 at = failure.description.find(temp, at + target.size()))
                failure.description.replace(at, temp.size(), target);
            return failure;
        }
        heldDate = clock_.ToDate(KeptTime(target, copied));
        return failure;
    }

    // Puts `temp` in place of `target` and sends the old copy to the trash.
    // The target never goes missing on the way, and recycling never turns
    // into deleting: a copy of the old version is made beside it (a file of
    // our own) and goes to the trash under the target's name; only then
    // does the new one replace the old in one step. (Moving the old copy to
    // the trash first left, when the run was killed before the rename, no
    // file there: the next run took it for a deletion by the user and
    // deleted the newer version on the other side.) When no copy can be
    // kept or no trash can take it, the replacement is refused and the old
    // copy stays. A run killed in between leaves the old copy in place (and
    // in the trash) or a temporary file, which the next run removes.
    FileFailure ReplaceKeepingOldInTrash(const std::string& temp, const std::string& target) {
        try {
            support::SendCopyToTrash(fs_, target);
        } catch (...) {
            FileFailure failure = CurrentFailure();
            failure.description += " (the old copy was kept; nothing was replaced)";
            return failure;
        }
        fs_.Rename(temp, target, true);
        return {};
    }

    // The time `target` holds after it was renamed into place. Some file
    // systems set their own time on a rename or a close; the copy is then
    // stamped again (both times given), and what it holds in the end is
    // what the history records, so the next run sees no change.
    //
    // Where the file system is known to keep a file's time across the
    // rename (and the copy holds the source's second), the time the copy
    // read back is that time, and the file is not looked at again.
    int64_t KeptTime(const std::string& target, const platform::CopyResult& copied) {
        constexpr int64_t kSecond = 10'000'000;
        if (copied.timeKeptByRename && (copied.sourceTime <= 0 || copied.lastWriteTime / kSecond ==
                                                                      copied.sourceTime / kSecond))
            return copied.lastWriteTime;
        auto held = [&]() -> int64_t {
            std::optional<platform::EntryInfo> info;
            Quietly([&] { info = fs_.Stat(target, false); });
            return info ? info->lastWriteTime : copied.lastWriteTime;
        };
        int64_t now = held();
        if (copied.sourceTime > 0 && now / kSecond != copied.sourceTime / kSecond) {
            Quietly([&] { fs_.SetLastWriteTime(target, copied.sourceTime); });
            now = held();
        }
        return now;
    }

    // When `target` cannot be reached (a folder on its way is a symbolic
    // link, or cannot be entered), the change is refused with the reason:
    // reported as an error naming the target, in a preview as in the run.
    // False when it can be reached (it may still not exist).
    bool RefuseWhenUnreachable(const CSyncLibItem& source, const std::string& target,
                               const char* step) {
        try {
            fs_.Stat(target, false);
            return false;
        } catch (...) {
            const FileFailure failure = CurrentFailure();
            // A preview tells it as a change that will be refused; the run
            // reports it.
            if (preview_)
                refused_.push_back(RefusedChange{target, source.File(), failure.description});
            else
                events_.RaiseFileError(target, failure.number, step + failure.description);
            return true;
        }
    }

    // What the file system of the target could not keep of a copy (the
    // mode bits, the DOS attributes), told by the file system once per run
    // and root: a note naming the user's file, never our temporary one.
    // The copy itself is whole, so it is no error.
    //
    // A copy made ahead may tell its notice before the copies before it
    // are taken: the notice waits for the copy it belongs to, and one of a
    // copy not taken is told with the next copy taken.
    void ReportMissingOperations(const std::string& temp, const std::string& target) {
        std::vector<platform::Notice> notices = fs_.TakeNotices();
        if (!ahead_ && heldNotices_.empty()) {
            for (platform::Notice& notice : notices) {
                std::string path = notice.path == temp ? target : notice.path;
                events_.RaiseFileNote(path, "the copy was made, but " + notice.text);
            }
            return;
        }
        for (platform::Notice& notice : notices) heldNotices_.push_back(std::move(notice));
        std::vector<platform::Notice> held;
        for (platform::Notice& notice : heldNotices_) {
            const bool ours = notice.path == temp;
            const bool waiting =
                !ours && std::any_of(queued_.begin(), queued_.end(), [&](const Queued& q) {
                    return !q.done && q.temp == notice.path;
                });
            if (waiting) {
                held.push_back(std::move(notice));
                continue;
            }
            const bool aheadTemp =
                support::IsReservedTempName(support::GetPathPart(notice.path, support::kPartName));
            std::string path = ours || aheadTemp ? target : notice.path;
            events_.RaiseFileNote(path, "the copy was made, but " + notice.text);
        }
        heldNotices_ = std::move(held);
    }

    // --- copies made ahead (CopyAhead.h)

    // A copy queued ahead, for the record at `index` of the walk.
    struct Queued {
        std::size_t index = 0;
        std::size_t ticket = 0;
        std::string source;  // the source path it was queued for
        std::string target;
        std::string temp;
        bool addition = false;  // a new file (target: the source path rebased)
        bool done = false;      // taken or discarded
    };

    // The copy queued ahead for the record in hand when it was queued as
    // a new file from the source path the record has now; null otherwise.
    const Queued* QueuedAddition(const CSyncLibItem& source) const {
        if (!ahead_ || queued_.empty() || &source != current_) return nullptr;
        const Queued& q = queued_.front();
        if (q.done || q.index != currentIndex_ || !q.addition) return nullptr;
        if (!source.FileIs(q.source)) return nullptr;
        return &q;
    }
    // How many copies are queued ahead at most, and how far ahead of the
    // record in hand the walk looks for them.
    static constexpr std::size_t kAheadCopies = 64;
    static constexpr std::size_t kAheadReach = 4096;

    // Copies are made ahead on a few threads when the pass copies, the file
    // system can copy on several threads at once, and there is more than
    // one record.
    void StartCopiesAhead(const std::vector<LibItemPtr>& records) {
        if (preview_ || !copyAllowed_ || settings_.debugMode || records.size() < 2) return;
        if (!fs_.CopiesConcurrently()) return;
        ahead_ = std::make_unique<CopyAhead>(fs_, CopyAhead::DefaultThreads());
    }

    // Whether the record may be copied ahead, by what it tells without its
    // path (CopiedAhead asks the rest).
    static bool Considered(const CSyncLibItem& record) {
        if (record.StatusOverride() || record.Conflict()) return false;
        if (record.Status() != SyncLibItem_Added && record.Status() != SyncLibItem_Modified)
            return false;
        return record.FileSize() >= 0 &&
               static_cast<uint64_t>(record.FileSize()) <= CopyAhead::kLargestCopy;
    }
    // Whether the record (Considered, source path `file`) is an addition
    // or a replacement the walk will most likely copy as it stands now;
    // `target` gets the file the copy goes to. The copy is still only
    // taken when the walk gets there and copies it (every check of the
    // walk comes first; a copy it does not take is removed).
    bool CopiedAhead(const CSyncLibItem& record, const std::string& file, std::string& target,
                     bool& addition) const {
        if (!TargetPath(file, target)) return false;
        const LibItemPtr counterpart = Counterpart(target);
        if (plan_) {
            const PlanEntry* planned = plan_->FindFile(towardDir2_, target);
            const PlanEntry::Kind kind =
                counterpart ? PlanEntry::Kind::Replace : PlanEntry::Kind::Add;
            if (!planned || planned->kind != kind) return false;
        }
        if (counterpart) {
            if (!CarriedByTime(record, *counterpart)) return false;
            target = counterpart->File();  // as the replacement names it
        }
        addition = !counterpart;
        return support::IsInsideRoot(target, targetRoot_) &&
               support::IsInsideRoot(file, sourceRoot_);
    }

    // Queues the copies of the additions after the record at `at`, up to
    // the bounds. Their folders are made now (those that then take no copy
    // are removed again when the walk ends).
    void FeedCopiesAhead(const std::vector<LibItemPtr>& records, std::size_t at) {
        if (aheadNext_ < at) aheadNext_ = at;
        // Refilled by halves, so that the copying threads are woken once
        // for many copies.
        if (aheadNext_ >= records.size() || ahead_->Waiting() > kAheadCopies / 2) return;
        const std::size_t reach = std::min(records.size(), at + kAheadReach);
        std::string target;
        bool addition = false;
        std::size_t queued = 0;
        while (aheadNext_ < reach && ahead_->Waiting() < kAheadCopies) {
            const std::size_t index = aheadNext_++;
            const CSyncLibItem& record = *records[index];
            if (!Considered(record)) continue;
            std::string file = record.File();
            if (!CopiedAhead(record, file, target, addition)) continue;
            const std::size_t madeBefore = aheadFolders_.size();
            const bool ready = EnsureFolderFor(target, targetRoot_, &aheadEnsured_, &aheadFolders_);
            for (std::size_t i = madeBefore; i < aheadFolders_.size(); ++i)
                aheadFolderIndex_.emplace(aheadFolders_[i], i);
            aheadFolderUsed_.resize(aheadFolders_.size(), false);
            if (!ready) continue;  // the walk makes the folder itself, or says why not
            Queued q;
            q.index = index;
            q.target = target;
            q.addition = addition;
            q.temp = support::ReservedTempPathBeside(target, "copy");
            // A new file is copied without a name where the file system
            // can (each copy ahead holds a descriptor until taken: the
            // bound on the copies waiting bounds them); a replacement goes
            // to its temporary name, which is renamed over the old copy.
            q.ticket = ahead_->Queue(file, q.temp, addition);
            q.source = std::move(file);
            queued_.push_back(std::move(q));
            ++queued;
        }
        if (queued > 0) ahead_->Begin();
    }

    // The copy made ahead for `source` into `target`, when the record in
    // hand has one; nullopt when it has none or its copy was left to the
    // walk. A copy without a name made for a new file does not serve a
    // replacement (the walk found a copy there after all): the walk copies
    // that itself, as any replacement.
    std::optional<CopyAhead::Copy> TakeCopyAhead(const CSyncLibItem& source,
                                                 const std::string& target, bool replacing) {
        if (!ahead_ || queued_.empty() || &source != current_) return std::nullopt;
        Queued& q = queued_.front();
        if (q.done || q.index != currentIndex_ || q.target != target) return std::nullopt;
        q.done = true;
        CopyAhead::Copy copy = ahead_->Take(q.ticket);
        if (copy.declined) {
            // Given up when it turned out large; nothing of it may stay.
            if (copy.tempUsed) RemoveTemp(copy.temp);
            return std::nullopt;
        }
        if (replacing && copy.unnamed) return std::nullopt;
        return copy;
    }

    // The walk is done with the record at `index`: a copy made for it and
    // not taken is removed.
    void DiscardCopyAhead(std::size_t index) {
        while (!queued_.empty() && queued_.front().index <= index) {
            Queued& q = queued_.front();
            if (!q.done) ahead_->Discard(q.ticket);
            queued_.pop_front();
        }
    }

    // A folder made ahead holds, or is about to hold, a file the walk
    // copied (so it stays), and so do the folders above it.
    void AheadFolderUsed(std::string folder) {
        if (aheadFolderIndex_.empty()) return;
        while (folder.size() > targetRoot_.size()) {
            const auto it = aheadFolderIndex_.find(folder);
            if (it != aheadFolderIndex_.end()) {
                if (aheadFolderUsed_[it->second]) return;
                aheadFolderUsed_[it->second] = true;
            }
            folder = FolderOf(folder);
        }
    }

    // Ends the copies made ahead: the temporary files of those not taken
    // go, and so do the folders made ahead that took no copy (when still
    // empty). Never throws.
    void FinishCopiesAhead() noexcept {
        if (!ahead_) return;
        Quietly([&] {
            ahead_->Finish();
            for (std::size_t i = aheadFolders_.size(); i-- > 0;) {
                if (aheadFolderUsed_[i]) continue;
                Quietly([&] { fs_.RemoveFolder(aheadFolders_[i]); });
            }
        });
        Quietly([&] {
            for (platform::Notice& notice : heldNotices_) {
                if (support::IsReservedTempName(
                        support::GetPathPart(notice.path, support::kPartName)))
                    continue;  // of a copy not taken: the next run tells it again
                events_.RaiseFileNote(notice.path, "the copy was made, but " + notice.text);
            }
        });
        heldNotices_.clear();
        queued_.clear();
        ahead_.reset();
    }

    // A preview only marks what the run would do to the record and notes
    // that changes are pending; true when this is a preview.
    bool MarkedInPreview(CSyncLibItem& source, CSyncLibItem_StatusCodeEnum status) {
        if (!preview_) return false;
        source.SetStatusTested(status);
        changesPending_ = true;
        return true;
    }

    // The status line of a copy about to start.
    void AnnounceCopy(const CSyncLibItem& source, const std::string& target) {
        // One line a copy: made in a buffer that the next one reuses.
        announced_.assign("Copying ");
        source.AppendFile(announced_);
        announced_.append(" to ").append(target);
        events_.RaiseWorkStatus(position_ + 1, total_, announced_);
    }

    void RemoveTemp(const std::string& temp) { support::RemoveOwnFile(fs_, temp); }

    void CountTimedCopy(const CSyncLibItem& source, std::time_t before, std::time_t after) {
        const double elapsed = std::difftime(after, before);
        const double size = static_cast<double>(source.FileSize());
        rateSum_ += elapsed > 0 ? size / elapsed / 1024.0 : size / 1024.0;
        ++timedCopies_;
    }

    const Bindings& host_;
    const Events& events_;
    const Settings& settings_;
    HeldRecords& sourceHeld_;
    FileSystem& fs_;
    LibItemCollection& sourceLib_;
    LibItemCollection& targetLib_;
    LibItemCollection& targetScan_;
    const std::string& sourceRoot_;
    const std::string& targetRoot_;
    const bool copyAllowed_;
    const bool deleteAllowed_;
    const bool preview_;
    const ConfirmedPlan* const plan_;  // null: every change; else only those it names
    const bool towardDir2_;
    // Whole seconds the coarser root of the pair cannot tell apart: a
    // source no newer than that is not newer.
    const int64_t toleranceSeconds_;
    const bool copyBackAllowed_;

    bool changesPending_ = false;
    std::vector<RefusedChange> refused_;
    int32_t position_ = 0;
    int32_t total_ = 1;
    double rateSum_ = 0;
    int32_t timedCopies_ = 0;
    std::string ensuredFolder_;
    std::string announced_;  // the status line of the last copy
    std::vector<const ConflictMark*> settled_;
    // Copies made ahead, when they are.
    std::unique_ptr<CopyAhead> ahead_;
    const CSyncLibItem* current_ = nullptr;  // the record in hand ...
    std::size_t currentIndex_ = 0;           // ... and its place in the walk
    std::deque<Queued> queued_;              // in the walk's order
    std::size_t aheadNext_ = 0;              // the next record to look at
    std::string aheadEnsured_;               // the folder made ahead last
    std::vector<std::string> aheadFolders_;  // made ahead, outermost first
    std::vector<bool> aheadFolderUsed_;
    std::unordered_map<std::string, std::size_t> aheadFolderIndex_;
    std::vector<platform::Notice> heldNotices_;  // of copies not taken yet
    ScanClock clock_;
};

}  // namespace

namespace {

// The file system's run of changes, ended however the pass ends.
class FolderHold {
  public:
    explicit FolderHold(FileSystem& fs) : fs_(fs) { fs_.HoldFolders(true); }
    ~FolderHold() { fs_.HoldFolders(false); }
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;

  private:
    FileSystem& fs_;
};

}  // namespace

PassResult ApplyFileChanges(const Bindings& host, const Settings& settings, const Side& source,
                            Side& target, bool preview, const ConfirmedPlan* plan) {
    host.events.RaiseWorkStatus(0, -1, "Preparing...");
    LibItemCollection& sourceLib = Require(source.library, "source library");
    LibItemCollection& targetLib = Require(target.library, "target library");
    LibItemCollection& scan = Require(target.files, "target scan");

    // The walk goes over the records as they stand now: records that event
    // handlers add or remove meanwhile neither shift nor repeat it.
    std::vector<LibItemPtr> records;
    records.reserve(static_cast<std::size_t>(sourceLib.Count()));
    for (const LibItemPtr& record : sourceLib) records.push_back(record);

    const std::string sourceBase = source.root;
    const std::string targetBase = target.root;
    Pass pass(host, settings, sourceLib, *source.held, targetLib, scan, sourceBase, targetBase,
              target.copyInto, target.deleteFrom, preview, plan,
              std::string_view(target.word) == "dir2",
              ToleranceSeconds(source.timeStep, target.timeStep), source.copyInto);
    // The pass goes folder by folder: the file system may keep the folders
    // it reaches open until the pass ends (never from before it, so a folder
    // replaced by a link while a plan waited is refused as ever).
    FolderHold hold(host.fs);
    return pass.Run(records);
}

}  // namespace kelvo::engine
