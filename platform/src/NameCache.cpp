#include "NameCache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kelvo/platform/CaseFold.h"

namespace kelvo::platform::detail {

namespace {

struct Stamp {
    dev_t device{};
    ino_t inode{};
    struct timespec modified {};
    struct timespec changed {};

    bool operator==(const Stamp& o) const {
        return device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

bool StampOf(const std::string& folder, Stamp& stamp) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.modified = st.st_mtim;
    stamp.changed = st.st_ctim;
    return true;
}

struct FolderNames {
    Stamp stamp;
    // Folded name -> the names on disk that fold to it.
    std::unordered_map<std::string, std::vector<std::string>> byFolded;
};

// Small folders are read again cheaply; only larger ones are kept.
constexpr std::size_t kWorthKeeping = 64;
constexpr std::size_t kFoldersKept = 8;

class Cache {
  public:
    std::optional<std::string> Find(const std::string& folder, std::string_view name) {
        Stamp now;
        if (!StampOf(folder, now)) return std::nullopt;
        const std::string folded = FoldCase(name);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (FolderNames* f = Lookup(folder); f && f->stamp == now) return Best(*f, folded);
        }
        auto read = std::make_unique<FolderNames>();
        read->stamp = now;  // taken before reading: a change meanwhile shows next time
        DIR* dir = opendir(folder.c_str());
        if (!dir) return std::nullopt;
        std::size_t count = 0;
        while (struct dirent* e = readdir(dir)) {
            std::string_view n(e->d_name);
            if (n == "." || n == "..") continue;
            read->byFolded[FoldCase(n)].emplace_back(n);
            ++count;
        }
        closedir(dir);
        std::optional<std::string> best = Best(*read, folded);
        if (count >= kWorthKeeping) {
            std::lock_guard<std::mutex> lock(mutex_);
            Store(folder, std::move(read));
        }
        return best;
    }

    bool Current(const std::string& folder) {
        std::lock_guard<std::mutex> lock(mutex_);
        FolderNames* f = Lookup(folder);
        if (!f) return false;
        Stamp now;
        if (StampOf(folder, now) && f->stamp == now) return true;
        Erase(folder);
        return false;
    }

    void Apply(const std::string& folder, const std::string& name, bool added) {
        std::lock_guard<std::mutex> lock(mutex_);
        FolderNames* f = Lookup(folder);
        if (!f) return;
        Stamp now;
        if (!StampOf(folder, now)) {
            Erase(folder);
            return;
        }
        std::vector<std::string>& names = f->byFolded[FoldCase(name)];
        auto it = std::find(names.begin(), names.end(), name);
        if (added && it == names.end()) names.push_back(name);
        if (!added && it != names.end()) names.erase(it);
        f->stamp = now;
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        folders_.clear();
        order_.clear();
    }

  private:
    static std::optional<std::string> Best(const FolderNames& f, const std::string& folded) {
        auto it = f.byFolded.find(folded);
        if (it == f.byFolded.end() || it->second.empty()) return std::nullopt;
        return *std::min_element(
            it->second.begin(), it->second.end(),
            [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    }

    FolderNames* Lookup(const std::string& folder) {
        auto it = folders_.find(folder);
        if (it == folders_.end()) return nullptr;
        order_.remove(folder);
        order_.push_front(folder);
        return it->second.get();
    }

    void Store(const std::string& folder, std::unique_ptr<FolderNames> names) {
        Erase(folder);
        while (folders_.size() >= kFoldersKept) {
            folders_.erase(order_.back());
            order_.pop_back();
        }
        folders_[folder] = std::move(names);
        order_.push_front(folder);
    }

    void Erase(const std::string& folder) {
        if (folders_.erase(folder) > 0) order_.remove(folder);
    }

    std::mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<FolderNames>> folders_;
    std::list<std::string> order_;  // most recently used first
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

std::string ParentOf(const std::string& host) {
    std::size_t slash = host.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return host.substr(0, slash);
}

std::string NameOf(const std::string& host) {
    std::size_t slash = host.rfind('/');
    return slash == std::string::npos ? host : host.substr(slash + 1);
}

}  // namespace

std::optional<std::string> FindNoCaseCached(const std::string& folder, std::string_view name) {
    return TheCache().Find(folder, name);
}

FolderChange::FolderChange(const std::string& hostPathOfEntry)
    : folder_(ParentOf(hostPathOfEntry)), name_(NameOf(hostPathOfEntry)) {
    tracked_ = TheCache().Current(folder_);
}

void FolderChange::Added() {
    if (tracked_) TheCache().Apply(folder_, name_, true);
}

void FolderChange::Removed() {
    if (tracked_) TheCache().Apply(folder_, name_, false);
}

void ForgetFolderNames() {
    TheCache().Clear();
}

}  // namespace kelvo::platform::detail
