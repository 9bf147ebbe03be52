#include "CopyAhead.h"

#include <algorithm>

#include "support/FileOps.h"

namespace kelvo::engine {

namespace {

// Ends a copy from within its progress report.
struct CopyGivenUp {};

// Whether the copy was begun into its temporary name, so that its temporary
// file may be there: made, or left by a failure that did not remove what it
// wrote. (A copy without a name leaves nothing once it is let go.)
bool Begun(const CopyAhead::Copy& copy) {
    return copy.tempUsed;
}

}  // namespace

CopyAhead::CopyAhead(platform::FileSystem& fs, std::size_t threads) : fs_(fs) {
    threads_.reserve(threads);
    try {
        for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
    } catch (...) {
        Finish();
        throw;
    }
}

CopyAhead::~CopyAhead() {
    Finish();
}

std::size_t CopyAhead::DefaultThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores, 2, 8);
}

std::size_t CopyAhead::Queue(std::string source, std::string temp, bool unnamed) {
    auto slot = std::make_unique<Slot>();
    slot->copy.source = std::move(source);
    slot->copy.temp = std::move(temp);
    slot->copy.unnamedWanted = unnamed;
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.push_back(std::move(slot));
    ++waiting_;
    return first_ + slots_.size() - 1;
}

void CopyAhead::Begin() {
    work_.notify_all();
}

CopyAhead::Slot& CopyAhead::Await(std::unique_lock<std::mutex>& lock, std::size_t ticket) {
    Slot& slot = *slots_.at(ticket - first_);
    done_.wait(lock, [&] { return slot.done; });
    return slot;
}

void CopyAhead::Trim() {
    while (!slots_.empty() && slots_.front()->taken) {
        slots_.pop_front();
        ++first_;
        if (next_ > 0) --next_;
    }
}

CopyAhead::Copy CopyAhead::Take(std::size_t ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = Await(lock, ticket);
    Copy copy = std::move(slot.copy);
    slot.taken = true;
    --waiting_;
    Trim();
    return copy;
}

void CopyAhead::Discard(std::size_t ticket) {
    std::string temp;
    std::unique_ptr<platform::UnnamedCopy> unnamed;  // let go of outside the lock
    {
        std::unique_lock<std::mutex> lock(mutex_);
        Slot& slot = Await(lock, ticket);
        if (Begun(slot.copy)) temp = std::move(slot.copy.temp);
        unnamed = std::move(slot.copy.unnamed);
        slot.taken = true;
        --waiting_;
        Trim();
    }
    if (!temp.empty()) support::RemoveOwnFile(fs_, temp);
}

std::size_t CopyAhead::Waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
}

void CopyAhead::Work() {
    // Each thread keeps the folders it reaches open for the pass, as the
    // pass's own thread does (the file system checks each reuse).
    fs_.HoldFolders(true);
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [&] { return stop_ || next_ < slots_.size(); });
            if (stop_) break;
            slot = slots_[next_++].get();
        }
        Copy& copy = slot->copy;
        copy.started = std::time(nullptr);
        // A copy under way when the pass stops, or one larger than was
        // thought, is given up (the file system removes what it wrote).
        const platform::CopyProgress progress = [&](uint64_t done, uint64_t total) {
            if (total > kLargestCopy) {
                copy.declined = true;
                throw CopyGivenUp{};
            }
            if (stop_.load(std::memory_order_relaxed)) throw CopyGivenUp{};
            copy.progress.emplace_back(done, total);
        };
        try {
            if (copy.unnamedWanted)
                copy.unnamed = fs_.CopyUnnamed(copy.source, copy.temp, progress);
            if (copy.unnamed) {
                copy.result = copy.unnamed->result;
            } else {
                copy.tempUsed = true;
                copy.result = fs_.CopyFile(copy.source, copy.temp, progress);
            }
        } catch (const CopyGivenUp&) {
            if (!copy.declined) copy.failure = std::current_exception();
        } catch (...) {
            copy.declined = false;
            copy.failure = std::current_exception();
        }
        copy.ended = std::time(nullptr);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot->done = true;
        }
        done_.notify_all();
    }
    fs_.HoldFolders(false);
}

void CopyAhead::Finish() {
    std::vector<std::string> temps;
    std::vector<std::unique_ptr<platform::UnnamedCopy>> unnamed;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (finished_) return;
        finished_ = true;
        stop_ = true;
        // Copies not begun will not be: they count as done, with nothing made.
        for (std::size_t i = next_; i < slots_.size(); ++i) {
            slots_[i]->copy.declined = true;
            slots_[i]->done = true;
        }
        next_ = slots_.size();
    }
    work_.notify_all();
    done_.notify_all();
    for (std::thread& t : threads_) {
        if (t.joinable()) t.join();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::unique_ptr<Slot>& slot : slots_) {
            if (!slot->taken && Begun(slot->copy)) temps.push_back(slot->copy.temp);
            if (!slot->taken && slot->copy.unnamed)
                unnamed.push_back(std::move(slot->copy.unnamed));
            slot->taken = true;
        }
        waiting_ = 0;
        Trim();
    }
    unnamed.clear();
    for (const std::string& temp : temps) support::RemoveOwnFile(fs_, temp);
}

}  // namespace kelvo::engine
