#include "ChangeDetection.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "RecordWalk.h"
#include "TimeResolution.h"
#include "kelvo/platform/Error.h"

namespace kelvo::engine {

namespace {

// A date-time as whole seconds on a straight time line. Dates before
// 1899-12-30 count their time of day forwards from a negative day number,
// so -1.25 is 1899-12-29 06:00.
long long DateToSeconds(double date) {
    double linear = date;
    if (date < 0) {
        const double day = std::trunc(date);
        linear = day + (day - date);
    }
    return std::llround(linear * 86400.0);
}

// One step of a walk: a failure for one record skips that step only.
template <typename Step>
void TryStep(Step&& step) {
    try {
        step();
    } catch (const Error&) {
    }
}

// The fewest scanned records a thread of its own looks up ahead: fewer
// cost more to hand over than they take.
constexpr std::size_t kPerThread = 4096;
// At most this many threads look up one side's records.
constexpr std::size_t kMaxThreads = 8;

// What the look-up of one scanned record found in the library as it stood
// before the walk: the record under its path, whether that record holds
// the path byte for byte, and whether its time is the scanned one's. One
// word for each scanned record: the flags take the low bits of the
// record's address, which records, aligned to 8 bytes, leave clear.
class LookedUp {
  public:
    LookedUp() = default;
    LookedUp(CSyncLibItem* record, bool ownPath, bool sameTime, bool atRest)
        : bits_(reinterpret_cast<uintptr_t>(record) | (ownPath ? kOwnPath : 0) |
                (sameTime ? kSameTime : 0) | (atRest ? kAtRest : 0)) {}

    // Null: none (or the look-up failed).
    CSyncLibItem* record() const { return reinterpret_cast<CSyncLibItem*>(bits_ & ~kFlags); }
    bool ownPath() const { return bits_ & kOwnPath; }
    bool sameTime() const { return bits_ & kSameTime; }
    // The record carries no mark, tested mark or conflict.
    bool atRest() const { return bits_ & kAtRest; }

  private:
    static constexpr uintptr_t kOwnPath = 1;
    static constexpr uintptr_t kSameTime = 2;
    static constexpr uintptr_t kAtRest = 4;
    static constexpr uintptr_t kFlags = 7;
    static_assert(alignof(CSyncLibItem) > kFlags);
    uintptr_t bits_ = 0;
};

// A record no pass and no conflict check has anything to do with: not
// marked Added, Modified or Deleted, tested to nothing, in no conflict.
bool AtRest(const CSyncLibItem& record) {
    const CSyncLibItem_StatusCodeEnum status = record.Status();
    return status != SyncLibItem_Added && status != SyncLibItem_Modified &&
           status != SyncLibItem_Deleted && record.StatusTested() == SyncLibItem_OK &&
           !record.Conflict();
}

// The look-ups of the scanned records `scan[begin, end)`. Reads only (the
// library, the records), so several ranges may be looked up at once.
template <typename Records>
void LookUp(const Records& scan, std::size_t begin, std::size_t end, const LibItemCollection& lib,
            int64_t toleranceSeconds, std::vector<LookedUp>& out) {
    LibItemCollection::OrderedFinder inLibrary(lib);
    std::string path;
    for (std::size_t i = begin; i < end; ++i) {
        if (i + kRecordsAhead < end) PrefetchRecord(scan[i + kRecordsAhead]);
        try {
            const CSyncLibItem& scanned = *scan[i];
            if (scanned.HeldForScan()) {
                // The scan holds this library's own record, found under its
                // path with its time (ScanSharing.h).
                out[i] = LookedUp(const_cast<CSyncLibItem*>(&scanned), true, true, AtRest(scanned));
                continue;
            }
            path.clear();
            scanned.AppendFile(path);
            const LibItemPtr* known = inLibrary.TryItem(path);
            if (!known) continue;
            CSyncLibItem& existing = **known;
            out[i] = LookedUp(&existing, existing.FileIs(path),
                              SameTime(DateToSeconds(existing.ModifiedDate()),
                                       DateToSeconds(scanned.ModifiedDate()), toleranceSeconds),
                              AtRest(existing));
        } catch (...) {
            out[i] = LookedUp{};  // looked up again in the walk's own turn
        }
    }
}

// The look-ups of every scanned record, a large scan's on several threads
// at once; the same answers however many threads there are.
std::vector<LookedUp> LookUpAll(const RecordList& scan, const LibItemCollection& lib,
                                int64_t toleranceSeconds) {
    std::vector<LookedUp> out(scan.size());
    InRanges(scan.size(), RangesFor(scan.size(), kPerThread, kMaxThreads),
             [&](std::size_t, std::size_t begin, std::size_t end) {
                 LookUp(scan, begin, end, lib, toleranceSeconds, out);
             });
    return out;
}

// The records of a library that a walk found under their own paths, as
// they come. Found one by one in the library's order (a history saved in
// the order of the scans before it is met so), they are only counted; once
// one comes out of that order, they are kept: those counted taken from the
// library again, which the walk only adds to.
class FoundRecords {
  public:
    explicit FoundRecords(const LibItemCollection& lib)
        : lib_(lib), held_(static_cast<std::size_t>(lib.Count())), next_(lib.begin()) {}

    void Add(const CSyncLibItem* record) {
        if (inOrder_) {
            if (counted_ < held_ && next_->get() == record) {
                ++counted_;
                ++next_;
                return;
            }
            kept_.reserve(std::max(held_, counted_ + 1));
            for (auto it = lib_.begin(); kept_.size() < counted_; ++it) kept_.push_back(it->get());
            inOrder_ = false;
        }
        kept_.push_back(record);
    }
    // How many records the library held when the walk began.
    std::size_t Held() const { return held_; }
    // How many were found (the same one found twice counts twice).
    std::size_t Count() const { return inOrder_ ? counted_ : kept_.size(); }
    // Whether they came in the library's order, so far.
    bool InOrder() const { return inOrder_; }
    // Those found, once out of order.
    std::vector<const CSyncLibItem*>& Kept() { return kept_; }

  private:
    const LibItemCollection& lib_;
    const std::size_t held_;
    LibItemCollection::Iterator next_;  // the library's record after those counted
    std::size_t counted_ = 0;
    bool inOrder_ = true;
    std::vector<const CSyncLibItem*> kept_;
};

// How many different records `records` holds. Records lie apart by at
// least the size of the class, so a record's distance from the lowest one
// in class sizes tells it from every other: over records that lie close
// together (as those of one tree do), a mark for each such step counts them
// in one pass; records strewn further are sorted.
std::size_t Different(std::vector<const CSyncLibItem*>& records) {
    if (records.empty()) return 0;
    const auto [low, high] =
        std::minmax_element(records.begin(), records.end(), std::less<const CSyncLibItem*>());
    const uintptr_t base = reinterpret_cast<uintptr_t>(*low);
    const std::size_t steps =
        (reinterpret_cast<uintptr_t>(*high) - base) / sizeof(CSyncLibItem) + 1;
    constexpr std::size_t kMostStepsEach = 256;
    if (steps / kMostStepsEach > records.size()) {
        std::sort(records.begin(), records.end(), std::less<const CSyncLibItem*>());
        return static_cast<std::size_t>(std::unique(records.begin(), records.end()) -
                                        records.begin());
    }
    std::vector<uint64_t> marks((steps + 63) / 64);
    std::size_t different = 0;
    for (const CSyncLibItem* record : records) {
        const std::size_t step =
            (reinterpret_cast<uintptr_t>(record) - base) / sizeof(CSyncLibItem);
        uint64_t& word = marks[step / 64];
        const uint64_t bit = uint64_t{1} << (step % 64);
        if (!(word & bit)) ++different;
        word |= bit;
    }
    return different;
}

}  // namespace

// The look-ups of one listing in one library, with what they were made of.
struct ScanLookUps {
    ScanLookUps(const LibItemCollection& lib, const LibItemCollection& dir,
                int64_t toleranceSeconds)
        : library(&lib),
          listing(&dir),
          tolerance(toleranceSeconds),
          held(static_cast<std::size_t>(lib.Count())),
          libraryChanges(lib.Changes()),
          listingChanges(dir.Changes()),
          scan(dir),
          answers(LookUpAll(scan, lib, toleranceSeconds)),
          wholeAtRest(false) {}
    // Look-ups made before, of `dir` as it stands now in `lib` as it stood
    // when they were made (`held` records, `changes`); both collections are
    // kept alive with them. `whole`: see wholeAtRest.
    ScanLookUps(CollectionPtr lib, std::size_t heldThen, uint64_t changesThen, CollectionPtr dir,
                std::vector<LookedUp> made, bool whole)
        : library(lib.get()),
          listing(dir.get()),
          tolerance(0),
          held(heldThen),
          libraryChanges(changesThen),
          listingChanges(dir->Changes()),
          scan(*dir),
          answers(std::move(made)),
          wholeAtRest(whole),
          keptLibrary(std::move(lib)),
          keptListing(std::move(dir)) {}

    // Whether these are the look-ups of `lib` and `dir` (as far as can be
    // told without making them again): neither has had a record added or
    // removed since.
    bool For(const LibItemCollection& lib, const LibItemCollection& dir,
             int64_t toleranceSeconds) const {
        return &lib == library && &dir == listing && toleranceSeconds == tolerance &&
               held == static_cast<std::size_t>(lib.Count()) && lib.Changes() == libraryChanges &&
               dir.Changes() == listingChanges && scan.StillOf(dir);
    }

    const LibItemCollection* const library;
    const LibItemCollection* const listing;
    const int64_t tolerance;
    const std::size_t held;  // the library's records, as they were
    const uint64_t libraryChanges, listingChanges;
    const RecordList scan;                // the listing's
    const std::vector<LookedUp> answers;  // one for each of `scan`
    // Every record of the library was found, each by one scanned record
    // under its own path, with its time, at rest: the additions check has
    // nothing to change or to tell apart.
    const bool wholeAtRest;
    // Made before the call that takes them: their collections stay, so
    // that another collection cannot take the place of one of them.
    const CollectionPtr keptLibrary, keptListing;
};

bool LookUpsFit(const ScanLookUps& lookUps, const CollectionPtr& library,
                const CollectionPtr& listing, int64_t toleranceSeconds) {
    return library && listing && library != listing &&
           lookUps.For(*library, *listing, toleranceSeconds);
}

// A batch of the records a scan filed, and their look-ups once made.
struct FilingLookUps::Batch {
    std::vector<CSyncLibItem*> records;
    std::vector<LookedUp> answers;
    bool made = false;
    bool allAtRest = false;  // each found under its own path, with its time, at rest
};

// The batches, and the threads that look them up.
struct FilingLookUps::Work {
    // Records looked up together: enough that handing them over costs
    // little, few enough that what is left when the scan ends is soon done.
    static constexpr std::size_t kBatch = 1024;
    // What is left is looked up in pieces of at least this many, by every
    // thread at once.
    static constexpr std::size_t kLastPieces = 256;
    // Threads looking up one side's batches: together faster than a scan
    // files its records.
    static constexpr std::size_t kThreads = 3;

    Work(CollectionPtr lib, CollectionPtr dir)
        : library(std::move(lib)),
          listing(std::move(dir)),
          held(static_cast<std::size_t>(library->Count())),
          changes(library->Changes()) {}

    // Looks up `batch`; on any thread.
    void Make(Batch& batch) const noexcept {
        try {
            batch.answers.resize(batch.records.size());
            LookUp(batch.records, 0, batch.records.size(), *library, 0, batch.answers);
            batch.made = true;
            batch.allAtRest =
                std::all_of(batch.answers.begin(), batch.answers.end(), [](const LookedUp& answer) {
                    return answer.record() && answer.ownPath() && answer.sameTime() &&
                           answer.atRest();
                });
        } catch (...) {
            batch.made = false;
        }
    }
    // The next batch posted and not yet taken, or null (once `stop`, or at
    // once without `wait`).
    Batch* Take(bool wait) {
        std::unique_lock<std::mutex> hold(lock);
        if (wait) posted.wait(hold, [&] { return stop || !queue.empty(); });
        if (queue.empty()) return nullptr;
        Batch* batch = queue.front();
        queue.pop_front();
        return batch;
    }
    void Done() {
        std::lock_guard<std::mutex> hold(lock);
        if (--pending == 0) ended.notify_all();
    }
    void Run() {
        while (Batch* batch = Take(true)) {
            Make(*batch);
            Done();
        }
    }
    // Posts `batch` (filed after those posted before) to the threads, and
    // starts one more while there are fewer than kThreads.
    void Post(std::unique_ptr<Batch> batch) noexcept {
        try {
            batches.push_back(std::move(batch));
            std::lock_guard<std::mutex> hold(lock);
            queue.push_back(batches.back().get());
            ++pending;
        } catch (...) {
            // Filed and not posted: the look-ups are not whole.
            failed = true;
            return;
        }
        posted.notify_one();
        // Without a thread the batches are looked up by Finish.
        try {
            if (threads.size() < kThreads) threads.emplace_back([this] { Run(); });
        } catch (...) {
        }
    }
    // Stops the threads once the batches posted are looked up.
    void Stop() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
        }
        posted.notify_all();
        for (std::thread& thread : threads) thread.join();
        threads.clear();
    }

    const CollectionPtr library, listing;
    const std::size_t held;
    const uint64_t changes;
    // Only the filing thread touches these.
    std::vector<std::unique_ptr<Batch>> batches;  // in filing order
    std::unique_ptr<Batch> filling;
    std::size_t filed = 0;
    bool failed = false;
    std::vector<std::thread> threads;
    // Shared with the threads.
    std::mutex lock;
    std::condition_variable posted, ended;
    std::deque<Batch*> queue;
    std::size_t pending = 0;  // posted and not yet looked up
    bool stop = false;
};

FilingLookUps::FilingLookUps(CollectionPtr library, CollectionPtr listing) {
    // The look-ups are those of the listing's records only when it holds
    // none but those filed.
    if (!library || !listing || library == listing || listing->Count() != 0) return;
    try {
        work_ = std::make_unique<Work>(std::move(library), std::move(listing));
    } catch (...) {
        work_.reset();
    }
}

FilingLookUps::~FilingLookUps() {
    if (work_) work_->Stop();
}

void FilingLookUps::Filed(CSyncLibItem* record) noexcept {
    if (!work_ || work_->failed) return;
    Work& work = *work_;
    try {
        if (!work.filling) {
            work.filling = std::make_unique<Batch>();
            work.filling->records.reserve(Work::kBatch);
        }
        work.filling->records.push_back(record);
        ++work.filed;
    } catch (...) {
        work.failed = true;
        return;
    }
    if (work.filling->records.size() >= Work::kBatch) work.Post(std::move(work.filling));
}

std::shared_ptr<const ScanLookUps> FilingLookUps::Finish() noexcept {
    if (!work_) return nullptr;
    Work& work = *work_;
    // What is left, in pieces that the threads and this one look up at once.
    if (!work.failed && work.filling) {
        try {
            const std::vector<CSyncLibItem*>& left = work.filling->records;
            const std::size_t pieces =
                std::clamp<std::size_t>(left.size() / Work::kLastPieces, 1, Work::kThreads + 1);
            const std::size_t share = (left.size() + pieces - 1) / pieces;
            for (std::size_t begin = 0; begin < left.size() && !work.failed; begin += share) {
                auto piece = std::make_unique<Batch>();
                piece->records.assign(left.begin() + static_cast<std::ptrdiff_t>(begin),
                                      left.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min(left.size(), begin + share)));
                work.Post(std::move(piece));
            }
        } catch (...) {
            work.failed = true;
        }
    }
    while (Batch* batch = work.Take(false)) {
        work.Make(*batch);
        work.Done();
    }
    {
        std::unique_lock<std::mutex> hold(work.lock);
        work.ended.wait(hold, [&] { return work.pending == 0; });
    }
    work.Stop();
    // The listing was empty, and only the scan adds to it, each record
    // before it is filed here: when it has had as many added as were filed
    // and none removed, it holds those filed, in filing order. The library
    // must not have changed meanwhile.
    const std::size_t count = static_cast<std::size_t>(work.listing->Count());
    if (work.failed || count != work.filed || work.listing->Changes() != work.filed ||
        static_cast<std::size_t>(work.library->Count()) != work.held ||
        work.library->Changes() != work.changes)
        return nullptr;
    try {
        std::vector<LookedUp> answers;
        answers.reserve(count);
        // The scan keys its listing by its records' own paths: records
        // found under their own paths by different scanned records are
        // different records, so as many found as the library holds are
        // all of them.
        bool whole = count == work.held;
        for (const std::unique_ptr<Batch>& batch : work.batches) {
            if (!batch->made) return nullptr;
            whole = whole && batch->allAtRest;
            answers.insert(answers.end(), batch->answers.begin(), batch->answers.end());
        }
        return std::make_shared<const ScanLookUps>(work.library, work.held, work.changes,
                                                   work.listing, std::move(answers), whole);
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<const ScanLookUps> LookUpAhead(const CollectionPtr& library,
                                               const CollectionPtr& listing,
                                               int64_t toleranceSeconds) {
    if (!library || !listing || library == listing) return nullptr;
    try {
        return std::make_shared<const ScanLookUps>(*library, *listing, toleranceSeconds);
    } catch (...) {
        return nullptr;  // the check makes them in its turn
    }
}

bool CheckForAdditionsAndModifications(const Events& events, const Exclusions& exclusions,
                                       const CollectionPtr& library, const CollectionPtr& listing,
                                       int64_t toleranceSeconds, const ScanLookUps* ahead,
                                       bool* atRest) {
    if (atRest) *atRest = false;
    events.RaiseWorkStatus(-1, 0, "Checking for additions and modifications...");
    LibItemCollection& lib = Require(library, "library collection");
    LibItemCollection& dir = Require(listing, "file listing collection");
    // Made now unless made ahead for these collections.
    std::optional<ScanLookUps> made;
    if (&lib != &dir && !(ahead && ahead->For(lib, dir, toleranceSeconds)))
        ahead = &made.emplace(lib, dir, toleranceSeconds);
    // Nothing to mark, add or tell apart, and nothing excluded: the walk
    // would change nothing.
    if (&lib != &dir && ahead->wholeAtRest && !exclusions.Any()) {
        if (atRest) *atRest = true;
        return true;
    }
    // The records found under their own path; told apart at the end, since
    // a listing need not be keyed (two of its entries may name one path).
    FoundRecords found(lib);
    const bool excluding = exclusions.Any();
    // The records whose time the walk changed: looked at again when found
    // once more.
    std::unordered_set<const CSyncLibItem*> retimed;
    // No record added, changed or found marked so far (told only without
    // exclusions, which may unmark a record).
    bool quiet = !excluding;
    std::string path;  // of the record in hand, without a string of its own each
    LibItemCollection::OrderedFinder inLibrary(lib);
    auto exclude = [&](CSyncLibItem& record) {
        // Without exclusions no path is excluded.
        if (!excluding) return;
        TryStep([&] {
            path.clear();
            record.AppendFile(path);
            if (exclusions.Excludes(path)) record.SetStatus(SyncLibItem_OK);
        });
    };
    auto retime = [&](CSyncLibItem& existing, const CSyncLibItem& scanned) {
        existing.SetModifiedDate(scanned.ModifiedDate());
        existing.SetStatus(SyncLibItem_Modified);
        retimed.insert(&existing);
        quiet = false;
    };
    // One scanned record, looked up now.
    auto check = [&](const CSyncLibItem& scanned) {
        CSyncLibItem* record = nullptr;
        TryStep([&] {
            path.clear();
            scanned.AppendFile(path);
            const LibItemPtr* known = inLibrary.TryItem(path);
            if (!known) {
                // A file new on this side enters the library as a copy of the
                // scanned record, never as the scanned record itself.
                LibItemPtr copy = scanned.CloneObject();
                lib.Add(copy, path);
                copy->SetStatus(SyncLibItem_Added);
                record = copy.get();
                return;
            }
            CSyncLibItem& existing = **known;
            record = &existing;
            if (existing.FileIs(path)) found.Add(&existing);
            if (!SameTime(DateToSeconds(existing.ModifiedDate()),
                          DateToSeconds(scanned.ModifiedDate()), toleranceSeconds))
                retime(existing, scanned);
        });
        if (record) exclude(*record);
    };
    if (&lib == &dir) {
        // A listing that is the library itself sees the copies the walk
        // adds, as its own enumeration does.
        quiet = false;
        for (const LibItemPtr& scanned : dir) check(*scanned);
    } else {
        // Every record is looked up first, in the library as it stands, on
        // several threads; then the walk takes the answers in scan order.
        // An answer holds in the walk's turn too: a record the walk adds
        // takes a path nothing was found under, and keys are unique. What
        // was not found (or failed) is looked up again in its turn, and a
        // time the walk changed is compared again.
        const RecordList& scan = ahead->scan;
        for (std::size_t i = 0; i < scan.size(); ++i) {
            const LookedUp& answer = ahead->answers[i];
            if (!answer.record()) {
                quiet = false;
                check(*scan[i]);
                continue;
            }
            if (!answer.atRest()) quiet = false;
            CSyncLibItem& existing = *answer.record();
            if (answer.ownPath()) found.Add(&existing);
            const bool sameTime =
                retimed.empty() || !retimed.count(&existing)
                    ? answer.sameTime()
                    : SameTime(DateToSeconds(existing.ModifiedDate()),
                               DateToSeconds(scan[i]->ModifiedDate()), toleranceSeconds);
            if (!sameTime) retime(existing, *scan[i]);
            exclude(existing);
        }
    }
    if (found.Count() < found.Held()) return false;
    // Found one by one in the library's order: each once.
    if (!found.InOrder() && Different(found.Kept()) != found.Held()) return false;
    // Every record found at rest, and none added or changed since.
    if (atRest) *atRest = quiet;
    return true;
}

void CheckForDeletions(const Events& events, const Exclusions& exclusions,
                       const CollectionPtr& library, const CollectionPtr& listing,
                       const ScanLinks* links, bool everyRecordListed) {
    events.RaiseWorkStatus(-1, 0, "Checking for deletions...");
    LibItemCollection& lib = Require(library, "library collection");
    LibItemCollection& dir = Require(listing, "file listing collection");
    // Nothing to look up and nothing excluded: no record changes.
    const bool excluding = exclusions.Any();
    if (everyRecordListed && !excluding) return;
    std::string path;  // of the record in hand, without a string of its own each
    LibItemCollection::OrderedFinder inListing(dir);
    const std::vector<CSyncLibItem*> records = RecordsOf(lib);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i + kRecordsAhead < records.size()) PrefetchRecord(records[i + kRecordsAhead]);
        CSyncLibItem& record = *records[i];
        path.clear();
        record.AppendFile(path);
        if (!everyRecordListed) {
            TryStep([&] {
                if (!inListing.Contains(path) && !(links && links->Covers(path)))
                    record.SetStatus(SyncLibItem_Deleted);
            });
        }
        if (excluding) {
            TryStep([&] {
                if (exclusions.Excludes(path)) record.SetStatus(SyncLibItem_OK);
            });
        }
    }
}

}  // namespace kelvo::engine
