/*
 * Keeps the names of recently read folders in memory, so that a name can be found without regard
 * to case, or known as present or absent, without reading the folder again. A reading belongs to a
 * device and inode and counts only while the folder's times equal those stored with it. Find reads
 * a folder on a miss. FolderChange and RenameChange are built before this process changes a folder
 * and told afterwards, which carries the change and the new times into the reading. One Cache
 * serves the process, its mutex guarding the map, the order of use and the total of names.
 */
#include "NameCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

// Which folder: the key of a reading.
struct FolderKey {
    dev_t device{};
    ino_t inode{};
    bool operator==(const FolderKey& o) const { return device == o.device && inode == o.inode; }
};

struct FolderKeyHash {
    std::size_t operator()(const FolderKey& k) const {
        // The inode is multiplied first, as a plain XOR would give 0 for each folder whose inode
        // equals its device number. Folders with the same hash are still told apart by operator==.
        return std::hash<uint64_t>()(static_cast<uint64_t>(k.inode) * 1000003u ^
                                     static_cast<uint64_t>(k.device));
    }
};

// Whether the folder is as it was when read.
struct Stamp {
    // Both times are compared: a program can set the modification time back, but doing so moves
    // the change time.
    struct timespec modified {};
    struct timespec changed {};

    static Stamp Of(const struct stat& st) {
        Stamp s;
        s.modified = st.st_mtim;
        s.changed = st.st_ctim;
        return s;
    }

    bool operator==(const Stamp& o) const {
        return modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

// The folder's stat now; false when it is no folder (or cannot be reached).
bool StatOf(int dirFd, struct stat& st) {
    return fstat(dirFd, &st) == 0 && S_ISDIR(st.st_mode);
}

// A stat given by the caller, or taken now.
bool StatOf(int dirFd, const struct stat* given, struct stat& st) {
    if (!given) return StatOf(dirFd, st);
    if (!S_ISDIR(given->st_mode)) return false;
    st = *given;
    return true;
}

FolderKey KeyOf(const struct stat& st) {
    return FolderKey{st.st_dev, st.st_ino};
}

// One reading of a folder. `count` equals the number of names in all the vectors of byFolded, and
// the cache's total relies on that.
struct FolderNames {
    Stamp stamp;
    // Folded name -> the names on disk that fold to it.
    std::unordered_map<std::string, std::vector<std::string>> byFolded;
    std::size_t count = 0;
    // Leads straight to the folder's key in the cache's list, without a search. A list iterator
    // stays valid while other elements come, go or move.
    std::list<FolderKey>::iterator place;  // in the order of use
};

// A first copy into a tree goes folder by folder, so a few folders suffice;
// the bound on names keeps a run over huge folders from holding them all.
// The folder used last is kept whatever its size.
constexpr std::size_t kFoldersKept = 64;
// Checked when a reading is stored; names added one by one by Apply may pass it until the next
// Store.
constexpr std::size_t kNamesKept = 256 * 1024;

class Cache {
  public:
    std::optional<std::string> Find(int dirFd, const struct stat& folderStat,
                                    std::string_view name) {
        if (!S_ISDIR(folderStat.st_mode)) return std::nullopt;
        const FolderKey key = KeyOf(folderStat);
        const Stamp now = Stamp::Of(folderStat);
        const std::string folded = FoldCase(name);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (FolderNames* f = Lookup(key)) {
                // A current reading also settles that nothing matches: Best then gives nullopt and
                // the disk is not touched.
                if (f->stamp == now) return Best(*f, folded);
                Erase(key);
            }
        }
        // The mutex is free while the folder is read, so a slow folder does not hold up the
        // others. Two threads may read the same folder; the later Store replaces the earlier one.
        auto read = std::make_unique<FolderNames>();
        read->stamp = now;  // taken before reading: a change meanwhile shows next time
        // A descriptor of its own: `dirFd` may be an O_PATH one, which cannot be read from.
        int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        // On success the stream takes over `fd` and closedir closes it; only on failure is it
        // closed by hand.
        DIR* dir = fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return std::nullopt;
        }
        for (;;) {
            // readdir gives null both at the end and on an error, and only errno tells them apart,
            // so it is cleared before each call.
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
        // Looked up before the move, while the reading still belongs to this call; once stored, it
        // may be dropped by another thread as soon as the lock is free.
        std::optional<std::string> best = Best(*read, folded);
        std::lock_guard<std::mutex> lock(mutex_);
        Store(key, std::move(read));
        return best;
    }

    // Whether the folder is cached and current; `key` is set when the
    // folder could be examined.
    bool Current(int dirFd, const struct stat* given, FolderKey& key) {
        struct stat st {};
        if (!StatOf(dirFd, given, st)) return false;
        key = KeyOf(st);
        std::lock_guard<std::mutex> lock(mutex_);
        FolderNames* f = Lookup(key);
        if (!f) return false;
        if (f->stamp == Stamp::Of(st)) return true;
        // A reading that missed someone else's change cannot be mended by adding ours, so it goes,
        // and the caller does not track the folder.
        Erase(key);
        return false;
    }

    // After a change of this process: `removed` left the folder, `added`
    // arrived (either may be null). The folder's new stamp is taken now.
    void Apply(int dirFd, const FolderKey& key, const std::string* removed,
               const std::string* added, const struct stat* after) {
        struct stat st {};
        // The key is compared again, so that a stat of some other folder can never stamp this
        // reading.
        const bool examined = StatOf(dirFd, after, st) && KeyOf(st) == key;
        std::lock_guard<std::mutex> lock(mutex_);
        FolderNames* f = Lookup(key);
        if (!f) return;
        if (!examined) {
            Erase(key);
            return;
        }
        if (removed) {
            auto it = f->byFolded.find(FoldCase(*removed));
            if (it != f->byFolded.end()) {
                std::vector<std::string>& names = it->second;
                // Only the exact spelling goes. With "a.txt" and "A.txt" under one folded key,
                // removing the first leaves the second findable.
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
            // The name may be known already, as after a rename over an existing file; a second
            // entry would put the counts wrong.
            if (std::find(names.begin(), names.end(), *added) == names.end()) {
                names.push_back(*added);
                ++f->count;
                ++names_;
            }
        }
        // Without the new stamp, this process's own change would look foreign at the next use and
        // the reading would be dropped.
        f->stamp = Stamp::Of(st);
    }

    KnownName Known(const struct stat& folderStat, std::string_view name) {
        KnownName known = KnownName::Unknown;
        Known(folderStat, name, known, {}, nullptr);
        return known;
    }

    // What the folder's reading tells of `first` and, when `secondKnown` is
    // given, of `second`.
    void Known(const struct stat& folderStat, std::string_view first, KnownName& firstKnown,
               std::string_view second, KnownName* secondKnown) {
        firstKnown = KnownName::Unknown;
        if (secondKnown) *secondKnown = KnownName::Unknown;
        if (!S_ISDIR(folderStat.st_mode)) return;
        // Folding is done before the lock is taken, to hold it briefly.
        const std::string firstFolded = FoldCase(first);
        const std::string secondFolded = secondKnown ? FoldCase(second) : std::string();
        std::lock_guard<std::mutex> lock(mutex_);
        FolderNames* f = Lookup(KeyOf(folderStat));
        // A stale reading gives Unknown and stays where it is; Find, Current or a later Store
        // removes it.
        if (!f || !(f->stamp == Stamp::Of(folderStat))) return;
        firstKnown = Of(*f, firstFolded, first);
        if (secondKnown) *secondKnown = Of(*f, secondFolded, second);
    }

    // Keeps `key` as read with no names, as of `stamp`.
    void StoreEmpty(const FolderKey& key, const Stamp& stamp) {
        auto names = std::make_unique<FolderNames>();
        names->stamp = stamp;
        std::lock_guard<std::mutex> lock(mutex_);
        Store(key, std::move(names));
    }

    void Clear() {
        // The three are reset together: each place points into order_, and names_ is the sum of
        // the folders' counts.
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
    // With only "Readme.txt" in the folder, "Readme.txt" is Exact and "notes" is Absent.
    // "README.TXT" is Unknown: a name that differs in letter case is there, and the reading alone
    // does not settle what the caller will meet.
    static KnownName Of(const FolderNames& f, const std::string& folded, std::string_view name) {
        auto it = f.byFolded.find(folded);
        if (it == f.byFolded.end() || it->second.empty()) return KnownName::Absent;
        for (const std::string& n : it->second)
            if (n == name) return KnownName::Exact;
        return KnownName::Unknown;
    }

    static std::optional<std::string> Best(const FolderNames& f, const std::string& folded) {
        auto it = f.byFolded.find(folded);
        if (it == f.byFolded.end() || it->second.empty()) return std::nullopt;
        // When several names fold alike, the least by CompareNoCase is taken; among equal ones,
        // the first in the vector, that is in the order they were read or added.
        return *std::min_element(
            it->second.begin(), it->second.end(),
            [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    }

    FolderNames* Lookup(const FolderKey& key) {
        auto it = folders_.find(key);
        if (it == folders_.end()) return nullptr;
        // Marks the folder as used last. splice moves the list node itself, so `place` remains
        // valid.
        order_.splice(order_.begin(), order_, it->second->place);
        return it->second.get();
    }

    void Store(const FolderKey& key, std::unique_ptr<FolderNames> names) {
        // An older reading of the same folder goes first, so that its names are not counted twice
        // or others evicted for them.
        Erase(key);
        // The folders unused longest go until the new one fits. With 200000 names held and 100000
        // coming, 300000 exceeds 262144, so at least one goes. A folder of 300000 names empties
        // the cache and is stored all the same.
        while (!folders_.empty() &&
               (folders_.size() >= kFoldersKept || names_ + names->count > kNamesKept))
            Erase(order_.back());
        order_.push_front(key);
        names->place = order_.begin();
        names_ += names->count;
        folders_[key] = std::move(names);
    }

    void Erase(const FolderKey& key) {
        auto it = folders_.find(key);
        if (it == folders_.end()) return;
        names_ -= it->second->count;
        // Store passes a reference to the list's own element, which ends here, so `key` must not
        // be read after this line. The map entry goes last because it holds `place` and the count.
        order_.erase(it->second->place);
        folders_.erase(it);
    }

    std::mutex mutex_;
    std::unordered_map<FolderKey, std::unique_ptr<FolderNames>, FolderKeyHash> folders_;
    std::list<FolderKey> order_;  // most recently used first
    std::size_t names_ = 0;       // held by all kept folders together
};

Cache& TheCache() {
    // Built at the first use, once even when several threads arrive together.
    static Cache cache;
    return cache;
}

}  // namespace

std::optional<std::string> FindNoCaseAt(int dirFd, const struct stat& folderStat,
                                        std::string_view name) {
    return TheCache().Find(dirFd, folderStat, name);
}

KnownName KnownNameAt(const struct stat& folderStat, std::string_view name) {
    return TheCache().Known(folderStat, name);
}

void KnownNamesAt(const struct stat& folderStat, std::string_view first, KnownName& firstKnown,
                  std::string_view second, KnownName& secondKnown) {
    TheCache().Known(folderStat, first, firstKnown, second, &secondKnown);
}

void FolderMadeEmpty(const struct statx& made) {
    constexpr unsigned kNeeded =
        STATX_TYPE | STATX_INO | STATX_NLINK | STATX_MTIME | STATX_CTIME | STATX_BTIME;
    // A field of statx means something only when its mask bit is set. A link count of 2 is the
    // folder's own name and its "."; on file systems that count subfolders, one more would mean a
    // subfolder. Any other count just leaves the folder to be read when needed.
    if ((made.stx_mask & kNeeded) != kNeeded || !S_ISDIR(made.stx_mode) || made.stx_nlink != 2)
        return;
    auto same = [](const struct statx_timestamp& a, const struct statx_timestamp& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    // Equal times of birth, modification and change show no change since the folder was made, so
    // it can be stored as empty without a reading.
    if (!same(made.stx_btime, made.stx_mtime) || !same(made.stx_btime, made.stx_ctime)) return;
    Stamp stamp;
    stamp.modified = {static_cast<time_t>(made.stx_mtime.tv_sec),
                      static_cast<long>(made.stx_mtime.tv_nsec)};
    stamp.changed = {static_cast<time_t>(made.stx_ctime.tv_sec),
                     static_cast<long>(made.stx_ctime.tv_nsec)};
    // statx gives the device in two halves; makedev joins them into the form of st_dev, so that
    // later look-ups by fstat find this key.
    const FolderKey key{makedev(made.stx_dev_major, made.stx_dev_minor),
                        static_cast<ino_t>(made.stx_ino)};
    TheCache().StoreEmpty(key, stamp);
}

FolderChange::FolderChange(int dirFd, const struct stat* folderStat, std::string name)
    : dirFd_(dirFd), name_(std::move(name)) {
    FolderKey key;
    // Has to happen before the change: afterwards the folder's times would no longer match and the
    // reading would be dropped. When the folder cannot be examined, the key stays zero and
    // tracked_ false, so it is not used.
    tracked_ = TheCache().Current(dirFd_, folderStat, key);
    device_ = key.device;
    inode_ = key.inode;
}

// For a second name in the same folder: the result of the first check is taken over, without
// another stat or look-up.
FolderChange::FolderChange(const FolderChange& same, std::string name)
    : dirFd_(same.dirFd_),
      name_(std::move(name)),
      device_(same.device_),
      inode_(same.inode_),
      tracked_(same.tracked_) {}

void FolderChange::Added(const struct stat* after) {
    // With `after` null, Apply stats dirFd_ itself, so the descriptor must still be open at this
    // point.
    if (tracked_) TheCache().Apply(dirFd_, FolderKey{device_, inode_}, nullptr, &name_, after);
}

void FolderChange::Removed(const struct stat* after) {
    if (tracked_) TheCache().Apply(dirFd_, FolderKey{device_, inode_}, &name_, nullptr, after);
}

bool RenameChange::OneFolder(int fromDir, const struct stat* fromStat, int toDir,
                             const struct stat* toStat) {
    // Equal descriptors alone are not enough: both stats must be given and must agree on the
    // folder and its times, since one check then answers for both names.
    return fromDir == toDir && fromStat && toStat && KeyOf(*fromStat) == KeyOf(*toStat) &&
           Stamp::Of(*fromStat) == Stamp::Of(*toStat);
}

// The initializer of to_ reads oneFolder_ and from_, so both must be declared before it in the
// class.
RenameChange::RenameChange(int fromDir, const struct stat* fromStat, std::string fromName,
                           int toDir, const struct stat* toStat, std::string toName)
    : oneFolder_(OneFolder(fromDir, fromStat, toDir, toStat)),
      from_(fromDir, fromStat, std::move(fromName)),
      to_(oneFolder_ ? FolderChange(from_, std::move(toName))
                     : FolderChange(toDir, toStat, std::move(toName))) {}

void RenameChange::Done(const struct stat* fromAfter, const struct stat* toAfter) {
    // The pointers are compared, not the stats. Two nulls count as equal, and Apply then takes one
    // stat for both names.
    if (oneFolder_ && fromAfter == toAfter) {
        // The old name gone first, then the new one there (a change of
        // letter case only leaves the entry), under one look-up.
        if (from_.tracked_)
            TheCache().Apply(from_.dirFd_, FolderKey{from_.device_, from_.inode_}, &from_.name_,
                             &to_.name_, fromAfter);
        return;
    }
    // With two folders, each reading gets its own change and its own stamp; one that is not
    // tracked is passed over.
    from_.Removed(fromAfter);
    to_.Added(toAfter);
}

void ForgetFolderNames() {
    TheCache().Clear();
}

FolderNamesUse FolderNamesInUse() {
    return TheCache().Use();
}

}  // namespace kelvo::platform::detail
