#include "NameCache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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

    static Stamp Of(const struct stat& st) {
        Stamp s;
        s.device = st.st_dev;
        s.inode = st.st_ino;
        s.modified = st.st_mtim;
        s.changed = st.st_ctim;
        return s;
    }

    bool operator==(const Stamp& o) const {
        return device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

// The folder's stamp now; false when it is no folder (or cannot be reached).
bool StampOf(const std::string& folder, Stamp& stamp) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    stamp = Stamp::Of(st);
    return true;
}

// A stamp given by the caller, or taken now.
bool StampOf(const std::string& folder, const struct stat* given, Stamp& stamp) {
    if (!given) return StampOf(folder, stamp);
    if (!S_ISDIR(given->st_mode)) return false;
    stamp = Stamp::Of(*given);
    return true;
}

struct FolderNames {
    Stamp stamp;
    // Folded name -> the names on disk that fold to it.
    std::unordered_map<std::string, std::vector<std::string>> byFolded;
    std::size_t count = 0;
    std::list<std::string>::iterator place;  // in the order of use
};

// A first copy into a tree goes folder by folder, so a few folders suffice;
// the bound on names keeps a run over huge folders from holding them all.
// The folder used last is kept whatever its size.
constexpr std::size_t kFoldersKept = 64;
constexpr std::size_t kNamesKept = 256 * 1024;

class Cache {
  public:
    std::optional<std::string> Find(const std::string& folder, std::string_view name,
                                    const struct stat* given) {
        Stamp now;
        if (!StampOf(folder, given, now)) return std::nullopt;
        const std::string folded = FoldCase(name);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (FolderNames* f = Lookup(folder)) {
                if (f->stamp == now) return Best(*f, folded);
                Erase(folder);
            }
        }
        auto read = std::make_unique<FolderNames>();
        read->stamp = now;  // taken before reading: a change meanwhile shows next time
        DIR* dir = opendir(folder.c_str());
        if (!dir) return std::nullopt;
        for (;;) {
            errno = 0;
            struct dirent* e = readdir(dir);
            if (!e) break;
            std::string_view n(e->d_name);
            if (n == "." || n == "..") continue;
            read->byFolded[FoldCase(n)].emplace_back(n);
            ++read->count;
        }
        const int error = errno;
        closedir(dir);
        // A reading cut short must not make the names it missed look absent.
        if (error != 0) return std::nullopt;
        std::optional<std::string> best = Best(*read, folded);
        std::lock_guard<std::mutex> lock(mutex_);
        Store(folder, std::move(read));
        return best;
    }

    bool Current(const std::string& folder, const struct stat* given) {
        std::lock_guard<std::mutex> lock(mutex_);
        FolderNames* f = Lookup(folder);
        if (!f) return false;
        Stamp now;
        if (StampOf(folder, given, now) && f->stamp == now) return true;
        Erase(folder);
        return false;
    }

    // After a change of this process: `removed` left the folder, `added`
    // arrived (either may be null). The folder's new stamp is taken now.
    void Apply(const std::string& folder, const std::string* removed, const std::string* added) {
        std::lock_guard<std::mutex> lock(mutex_);
        FolderNames* f = Lookup(folder);
        if (!f) return;
        Stamp now;
        if (!StampOf(folder, now)) {
            Erase(folder);
            return;
        }
        if (removed) {
            auto it = f->byFolded.find(FoldCase(*removed));
            if (it != f->byFolded.end()) {
                std::vector<std::string>& names = it->second;
                auto name = std::find(names.begin(), names.end(), *removed);
                if (name != names.end()) {
                    names.erase(name);
                    --f->count;
                    --names_;
                }
                if (names.empty()) f->byFolded.erase(it);
            }
        }
        if (added) {
            std::vector<std::string>& names = f->byFolded[FoldCase(*added)];
            if (std::find(names.begin(), names.end(), *added) == names.end()) {
                names.push_back(*added);
                ++f->count;
                ++names_;
            }
        }
        f->stamp = now;
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        folders_.clear();
        order_.clear();
        names_ = 0;
    }

    FolderNamesUse Use() {
        std::lock_guard<std::mutex> lock(mutex_);
        return FolderNamesUse{folders_.size(), names_};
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
        order_.splice(order_.begin(), order_, it->second->place);
        return it->second.get();
    }

    void Store(const std::string& folder, std::unique_ptr<FolderNames> names) {
        Erase(folder);
        while (!folders_.empty() &&
               (folders_.size() >= kFoldersKept || names_ + names->count > kNamesKept))
            Erase(order_.back());
        order_.push_front(folder);
        names->place = order_.begin();
        names_ += names->count;
        folders_[folder] = std::move(names);
    }

    void Erase(const std::string& folder) {
        auto it = folders_.find(folder);
        if (it == folders_.end()) return;
        names_ -= it->second->count;
        order_.erase(it->second->place);
        folders_.erase(it);
    }

    std::mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<FolderNames>> folders_;
    std::list<std::string> order_;  // most recently used first
    std::size_t names_ = 0;         // held by all kept folders together
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

}  // namespace

std::string HostParentOf(const std::string& host) {
    std::size_t slash = host.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return host.substr(0, slash);
}

std::string HostNameOf(const std::string& host) {
    std::size_t slash = host.rfind('/');
    return slash == std::string::npos ? host : host.substr(slash + 1);
}

std::optional<std::string> FindNoCaseCached(const std::string& folder, std::string_view name,
                                            const struct stat* folderStat) {
    return TheCache().Find(folder, name, folderStat);
}

FolderChange::FolderChange(const std::string& hostPathOfEntry, const struct stat* folderStat)
    : folder_(HostParentOf(hostPathOfEntry)), name_(HostNameOf(hostPathOfEntry)) {
    tracked_ = TheCache().Current(folder_, folderStat);
}

void FolderChange::Added() {
    if (tracked_) TheCache().Apply(folder_, nullptr, &name_);
}

void FolderChange::Removed() {
    if (tracked_) TheCache().Apply(folder_, &name_, nullptr);
}

RenameChange::RenameChange(const std::string& fromHost, const std::string& toHost,
                           const struct stat* fromFolderStat, const struct stat* toFolderStat)
    : fromFolder_(HostParentOf(fromHost)),
      fromName_(HostNameOf(fromHost)),
      toFolder_(HostParentOf(toHost)),
      toName_(HostNameOf(toHost)) {
    // Within one folder either stat tells of it.
    if (fromFolder_ == toFolder_ && !fromFolderStat) fromFolderStat = toFolderStat;
    fromTracked_ = TheCache().Current(fromFolder_, fromFolderStat);
    toTracked_ =
        fromFolder_ == toFolder_ ? fromTracked_ : TheCache().Current(toFolder_, toFolderStat);
}

void RenameChange::Done() {
    if (fromFolder_ == toFolder_) {
        if (fromTracked_) TheCache().Apply(fromFolder_, &fromName_, &toName_);
        return;
    }
    if (fromTracked_) TheCache().Apply(fromFolder_, &fromName_, nullptr);
    if (toTracked_) TheCache().Apply(toFolder_, nullptr, &toName_);
}

void ForgetFolderNames() {
    TheCache().Clear();
}

FolderNamesUse FolderNamesInUse() {
    return TheCache().Use();
}

}  // namespace kelvo::platform::detail
