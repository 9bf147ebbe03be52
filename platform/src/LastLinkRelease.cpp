#include "LastLinkRelease.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "HeldFolders.h"
#include "PlatformInternal.h"

namespace kelvo::platform::detail {

namespace {

// Files waiting to be closed, at most: each is a descriptor, so no more
// than an eighth of what the process may have open (a host may allow few).
std::size_t MostWaiting() {
    static const std::size_t most = [] {
        constexpr std::size_t kCeiling = 256;
        struct rlimit limit {};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return kCeiling;
        return std::min<std::size_t>(kCeiling, static_cast<std::size_t>(limit.rlim_cur / 8));
    }();
    return most;
}

// One thread for the process, started with the first file given and
// stopped at exit; the closes are few and mostly wait for the device.
class Releaser {
  public:
    ~Releaser() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void Give(UniqueFd held) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopping_ || waiting_.size() >= MostWaiting() || !Started()) {
            lock.unlock();
            held.Reset();
            return;
        }
        waiting_.push_back(std::move(held));
        lock.unlock();
        wake_.notify_one();
    }

    void Finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [&] { return waiting_.empty() && !closing_; });
    }

  private:
    // The lock is held.
    bool Started() {
        if (thread_.joinable()) return true;
        try {
            thread_ = std::thread([this] { Run(); });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) return;  // stopping, nothing left
            UniqueFd next = std::move(waiting_.front());
            waiting_.pop_front();
            closing_ = true;
            lock.unlock();
            next.Reset();
            lock.lock();
            closing_ = false;
            if (waiting_.empty()) idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<UniqueFd> waiting_;
    bool closing_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

Releaser& TheReleaser() {
    static Releaser releaser;
    return releaser;
}

}  // namespace

UniqueFd HoldAcrossRemoval(const Located& folder, const std::string& name) {
    if (!FoldersHeldHere() || !folder.FolderFreesAtLastClose()) return UniqueFd();
    UniqueFd held(openat(folder.Parent(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!held.Valid() || fstat(held.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_blocks == 0)
        return UniqueFd();
    return held;
}

void ReleaseLater(UniqueFd held) {
    if (held.Valid()) TheReleaser().Give(std::move(held));
}

void FinishReleases() noexcept {
    try {
        TheReleaser().Finish();
    } catch (const std::system_error&) {
        // A lock that cannot be taken: the files are freed at the latest
        // when the process ends.
    }
}

}  // namespace kelvo::platform::detail
