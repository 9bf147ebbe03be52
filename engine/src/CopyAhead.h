#pragma once

// The contents of upcoming additions copied ahead, on a few threads, into
// their reserved temporary files beside the targets, while the thread that
// drives a pass goes on in the plan's order with everything a user or host
// can see: the status lines, the checks, the rename into place, the records
// and the events. A copy is only a temporary file of ours until that thread
// takes it and renames it into place; one it does not take is removed
// (Finish). Nothing here raises an event: the progress a copy reported is
// kept and told by the taker, in turn.
//
// A copy for a new name is made, where the file system can, into a file
// without a name in the target's folder (FileSystem::CopyUnnamed): the
// copying thread then creates no name there, so it neither waits for the
// pass renaming other copies into that folder nor makes it wait, and a
// copy not taken, or a process killed, leaves nothing behind. The taker
// names it (NameCopy) instead of renaming it.
//
// Only small files are copied ahead (a long copy shows its progress as it
// goes, so it is made by the pass itself): a copy that turns out larger than
// kLargestCopy gives up and is made by the pass.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kelvo/platform/FileSystem.h"

namespace kelvo::engine {

class CopyAhead {
  public:
    // The largest file copied ahead: one reported chunk of a copy.
    static constexpr uint64_t kLargestCopy = 8u << 20;

    struct Copy {
        std::string source;
        std::string temp;            // the reserved temporary name beside the target
        bool unnamedWanted = false;  // a file without a name, where it can be made
        // Set by the copying thread.
        bool declined = false;       // too large: the pass copies it itself
        std::exception_ptr failure;  // the copy failed (its temporary file is gone)
        platform::CopyResult result;
        // The copy without a name, when one was made; otherwise the copy went
        // to `temp`.
        std::unique_ptr<platform::UnnamedCopy> unnamed;
        bool tempUsed = false;  // the copy went to `temp` (which may be there)
        std::vector<std::pair<uint64_t, uint64_t>> progress;  // as the copy told it
        std::time_t started = 0, ended = 0;

        bool Made() const { return !declined && !failure; }
    };

    // `threads` copying threads on `fs` (which must say CopiesConcurrently).
    CopyAhead(platform::FileSystem& fs, std::size_t threads);
    // Finishes (see Finish) when not finished yet.
    ~CopyAhead();
    CopyAhead(const CopyAhead&) = delete;
    CopyAhead& operator=(const CopyAhead&) = delete;

    // How many threads a pass uses: from the cores, at least 2.
    static std::size_t DefaultThreads();

    // Queues a copy of `source` into `temp`, or, with `unnamed`, into a
    // file without a name beside it where the file system can make one;
    // returns its ticket. The copies queued begin with the next Begin (a
    // few are queued at a time, so the threads are woken once for them).
    std::size_t Queue(std::string source, std::string temp, bool unnamed = false);
    void Begin();
    // Waits for the copy of `ticket` and hands it over: the caller now owns
    // its temporary file, or its copy without a name. Each ticket is taken
    // at most once.
    Copy Take(std::size_t ticket);
    // The copy of `ticket` is not wanted: its temporary file, once made,
    // is removed. Each ticket is taken or discarded at most once.
    void Discard(std::size_t ticket);
    // How many copies are queued or made and neither taken nor discarded.
    std::size_t Waiting() const;

    // Stops: copies not begun are dropped, those under way end (a copy
    // told to stop fails and removes what it wrote), and the temporary
    // files of copies made and not taken are removed. Never throws.
    void Finish();

  private:
    struct Slot {
        Copy copy;
        bool done = false;
        bool taken = false;
    };
    void Work();
    // The lock is held: waits until the copy of `ticket` is made or dropped.
    Slot& Await(std::unique_lock<std::mutex>& lock, std::size_t ticket);
    // The lock is held: lets go of the slots at the front that are done with.
    void Trim();

    platform::FileSystem& fs_;
    mutable std::mutex mutex_;
    std::condition_variable work_;             // a copy queued, or stop
    std::condition_variable done_;             // a copy made
    std::deque<std::unique_ptr<Slot>> slots_;  // by ticket - first_
    std::size_t first_ = 0;                    // the ticket of slots_.front()
    std::size_t next_ = 0;                     // the next slot to copy
    std::size_t waiting_ = 0;
    std::atomic<bool> stop_{false};  // written under the lock; read by copies without it
    bool finished_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kelvo::engine
