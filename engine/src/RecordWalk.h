#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "kelvo/CSyncLibItem.h"

// Walking the records of a large tree quickly. Its records lie all over the
// heap, so a walk that waits for each in turn spends most of its time
// waiting: the walks ask for records a few steps ahead, hold them without a
// counted reference each, and split the work that only reads into ranges
// looked at on several threads at once.
namespace kelvo::engine {

// How many records ahead of the one in hand a walk asks for.
inline constexpr std::size_t kRecordsAhead = 8;

// Asks for the memory of a record (the record and the name after it in its
// block) ahead of its use. A hint only; null asks for nothing.
inline void PrefetchRecord(const CSyncLibItem* record) {
    if (!record) return;
    __builtin_prefetch(record);
    __builtin_prefetch(reinterpret_cast<const char*>(record) + 64);
}

// The records of a collection in its order, as they stand now; valid while
// the collection (or another) holds them.
inline std::vector<CSyncLibItem*> RecordsOf(const LibItemCollection& collection) {
    std::vector<CSyncLibItem*> out;
    out.reserve(static_cast<std::size_t>(collection.Count()));
    for (auto it = collection.begin(), end = collection.end(); it != end; ++it)
        out.push_back(it->get());
    return out;
}

// The records of a collection in its order, as they stand now, read from
// the collection's own slots when they lie in one array (Slots), else
// copied: valid while the collection is not changed (and, copied, while it
// or another holds them). Reads only.
class RecordList {
  public:
    explicit RecordList(const LibItemCollection& collection)
        : slots_(collection.Slots()), size_(static_cast<std::size_t>(collection.Count())) {
        if (!slots_ && size_ > 0) copy_ = RecordsOf(collection);
    }
    std::size_t size() const { return size_; }
    CSyncLibItem* operator[](std::size_t i) const { return slots_ ? slots_[i].get() : copy_[i]; }
    // Whether this still reads what `collection` holds as far as can be
    // told (its slots, if it reads them, have not moved).
    bool StillOf(const LibItemCollection& collection) const {
        return size_ == static_cast<std::size_t>(collection.Count()) &&
               (!slots_ || collection.Slots() == slots_);
    }

  private:
    const LibItemPtr* slots_;
    std::size_t size_;
    std::vector<CSyncLibItem*> copy_;
};

// How many ranges a walk of `count` records is split into: one for each
// `perThread` records, at most half the cores (the two sides of a pair are
// often walked at once) and at most `maxThreads`; at least one.
inline std::size_t RangesFor(std::size_t count, std::size_t perThread, std::size_t maxThreads) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(std::min(count / std::max<std::size_t>(1, perThread), cores / 2),
                                   1, std::max<std::size_t>(1, maxThreads));
}

// Runs `work(range, begin, end)` for `ranges` consecutive ranges of about
// the same size covering [0, count): the first here, each other on a thread
// of its own (or here, after the first, when no thread can be had); returns
// when all have ended. Each range must write only what is its own. A
// failure is raised once all have ended: the one of the first range that
// failed, as a walk from the start would meet it first.
template <typename Work>
void InRanges(std::size_t count, std::size_t ranges, Work&& work) {
    ranges = std::max<std::size_t>(1, ranges);
    const std::size_t share = (count + ranges - 1) / ranges;
    auto bounds = [&](std::size_t r) {
        const std::size_t begin = std::min(count, r * share);
        return std::pair<std::size_t, std::size_t>(begin, std::min(count, begin + share));
    };
    std::vector<std::exception_ptr> failures(ranges);
    auto run = [&](std::size_t r) {
        try {
            const auto [begin, end] = bounds(r);
            work(r, begin, end);
        } catch (...) {
            failures[r] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(ranges - 1);
    std::size_t started = 1;
    try {
        for (; started < ranges; ++started) helpers.emplace_back(run, started);
    } catch (const std::system_error&) {
        // The ranges from `started` on run here.
    }
    run(0);
    for (std::size_t r = started; r < ranges; ++r) run(r);
    for (std::thread& helper : helpers) helper.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace kelvo::engine
