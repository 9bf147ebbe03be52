#include "DirectoryScanner.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "ChangeDetection.h"
#include "EntryRefusal.h"
#include "FolderReadAhead.h"
#include "NotingFileSystem.h"
#include "ScanClock.h"
#include "ScanSharing.h"
#include "TimeResolution.h"
#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"
#include "support/FileFingerprint.h"
#include "support/PathProcs.h"
#include "support/ReservedNames.h"
#include "support/RootGuard.h"

namespace kelvo::engine {

namespace {

namespace attr = platform::attr;

// Every entry, hidden and system ones included. The scan looks at nothing
// but the kind (folder, link), the time and the size of an entry, so the
// listing need not read each entry's DOS attributes.
constexpr uint32_t kListMask =
    attr::kHidden | attr::kSystem | attr::kDirectory | platform::kListKindsOnly;

// The desktop trash folders kept at the top of a mount: ".Trash" and
// ".Trash-<uid>".
bool IsTrashFolderName(std::string_view name) {
    if (name == ".Trash") return true;
    constexpr std::string_view prefix = ".Trash-";
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
    for (char c : name.substr(prefix.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

// The entry a path names, a link followed; nullopt when it cannot be told.
std::optional<platform::EntryInfo> Followed(platform::FileSystem& fs, const std::string& path) {
    try {
        return fs.Stat(path, true);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// True when the root folder is the top of a mounted file system (its parent
// lies on another device, or it is its own parent).
bool IsMountTop(platform::FileSystem& fs, const std::string& root) {
    std::optional<platform::EntryInfo> info = Followed(fs, root);
    return info && info->mountTop;
}

bool IsLinkToFolder(platform::FileSystem& fs, const std::string& path) {
    std::optional<platform::EntryInfo> info = Followed(fs, path);
    return info && (info->attributes & attr::kDirectory);
}

// The longest file name the file system of `root` allows, in bytes.
std::size_t NameMax(platform::FileSystem& fs, const std::string& root) {
    std::optional<std::string> host = fs.HostPath(support::RemoveTrailingBackslash(root));
    struct statvfs info {};
    if (!host || ::statvfs(host->c_str(), &info) != 0 || info.f_namemax == 0) return 255;
    return static_cast<std::size_t>(info.f_namemax);
}

// The root of a side as the scan starts it: trimmed, with its trailing
// backslash. Fails with a clear error when it is blank, missing or no folder.
std::string CheckRoot(platform::FileSystem& fs, const Side& side) {
    if (support::IsBlank(side.root)) {
        throw Error(err::kPathNotFound, std::string("The folder of ") + side.word +
                                            " is not set (" + side.property + " is blank)");
    }
    const std::string folder = support::AddTrailingBackslash(side.root);
    const std::string bare = support::RemoveTrailingBackslash(folder);
    // The library keeps only records that lie cleanly below their root; a
    // root spelled with "." or ".." would lose every record at the next load.
    if (!support::IsCleanPath(bare)) {
        throw Error(err::kBadFileName, std::string("The folder of ") + side.word +
                                           " must be named without '.' or '..' parts: '" + bare +
                                           "'");
    }
    std::optional<uint32_t> attributes = fs.GetAttributes(bare);
    if (!attributes) {
        throw Error(err::kPathNotFound,
                    std::string("The folder of ") + side.word + " does not exist: '" + bare + "'");
    }
    // A root may be a link to a folder (the user named it so); the links
    // inside it are never followed.
    if ((*attributes & attr::kReparsePoint) && IsLinkToFolder(fs, bare)) return folder;
    if (!(*attributes & attr::kDirectory)) {
        throw Error(err::kPathFileAccess,
                    std::string("The folder of ") + side.word + " is not a folder: '" + bare + "'");
    }
    return folder;
}

// The identity (device and inode) of a root folder and of every folder
// above it, the root's own first; nothing when the host path cannot be found.
std::optional<std::vector<std::pair<dev_t, ino_t>>> FolderChain(platform::FileSystem& fs,
                                                                const std::string& root) {
    std::optional<std::string> host = fs.ResolvedHostPath(support::RemoveTrailingBackslash(root));
    if (!host || host->empty() || host->front() != '/') return std::nullopt;
    std::vector<std::pair<dev_t, ino_t>> chain;
    std::string path = *host;
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return std::nullopt;
        chain.emplace_back(st.st_dev, st.st_ino);
        if (path == "/") break;
        const std::size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return chain;
}

// Two roots overlap when they are the same folder or one lies inside the
// other. Told by the folders themselves (device and inode of each root and
// of the folders above it), so that links and letter case cannot hide an
// overlap, and two folders whose names differ only in letter case (two
// folders on Linux) are not taken for one. Where a root cannot be found on
// the host, its resolved host path is compared, else its engine form
// without regard to case.
void CheckRootsApart(platform::FileSystem& fs, const std::string& root1, const std::string& root2) {
    auto inside = [](const std::string& outer, const std::string& inner, char sep) {
        if (inner.size() < outer.size()) return false;
        if (inner.compare(0, outer.size(), outer) != 0) return false;
        return inner.size() == outer.size() || outer.back() == sep || inner[outer.size()] == sep;
    };
    bool overlap = false;
    const auto chain1 = FolderChain(fs, root1);
    const auto chain2 = FolderChain(fs, root2);
    if (chain1 && chain2) {
        auto holds = [](const std::vector<std::pair<dev_t, ino_t>>& chain,
                        const std::pair<dev_t, ino_t>& folder) {
            return std::find(chain.begin(), chain.end(), folder) != chain.end();
        };
        overlap = holds(*chain1, chain2->front()) || holds(*chain2, chain1->front());
    } else {
        // A folder that cannot be looked at: its host path, links resolved,
        // as the file system gives it; else the engine form.
        const std::optional<std::string> host1 =
            fs.ResolvedHostPath(support::RemoveTrailingBackslash(root1));
        const std::optional<std::string> host2 =
            fs.ResolvedHostPath(support::RemoveTrailingBackslash(root2));
        if (host1 && host2) {
            overlap = inside(*host1, *host2, '/') || inside(*host2, *host1, '/');
        } else {
            const std::string folded1 = platform::FoldCase(root1);
            const std::string folded2 = platform::FoldCase(root2);
            overlap = inside(folded1, folded2, '\\') || inside(folded2, folded1, '\\');
        }
    }
    if (overlap) {
        throw Error(err::kInvalidArgument,
                    "The folders of dir1 ('" + support::RemoveTrailingBackslash(root1) +
                        "') and dir2 ('" + support::RemoveTrailingBackslash(root2) +
                        "') overlap: they are the same folder or one lies inside the other");
    }
}

// What the scan makes of one listed entry: nothing (not the user's, such as
// our own temporary files), a folder to descend into, a file to record, or
// an entry of the user's it cannot take (EntryRefusal.h says why).
enum class EntryKind { Skipped, Folder, File, Refused };

// The rules one folder's entries are taken by.
struct EntryRules {
    bool atRoot = false;
    bool skipTrash = false;  // the root is the top of a mount: its trash folders are not the user's
    const std::string& libName;
    std::size_t otherNameMax = 255;  // the longest name the other side allows
};

// The one place that tells, entry by entry, what the scan takes: a folder
// to descend into, a file to record, or nothing. `name` is the entry's name
// cut at a NUL. Runs on the read-ahead workers as well: it must look at
// nothing but its arguments.
EntryKind ClassifyEntry(const platform::DirEntry& entry, std::string_view name,
                        const EntryRules& rules) {
    if (name.empty() || name == "." || name == "..") return EntryKind::Skipped;
    // The engine's own half-written files are not the user's.
    if (support::IsReservedTempName(name)) return EntryKind::Skipped;
    if (support::IsRunLockName(name)) return EntryKind::Skipped;
    // Links are never followed: reported, never taken.
    if (entry.attributes & attr::kReparsePoint) return EntryKind::Refused;
    if (entry.attributes & attr::kDirectory) {
        if (rules.atRoot && rules.skipTrash && IsTrashFolderName(name)) return EntryKind::Skipped;
        return EntryKind::Folder;
    }
    if (name == rules.libName) return EntryKind::Skipped;
    return EntryKind::File;
}

std::string_view EntryName(const platform::DirEntry& entry) {
    std::string_view name = entry.name;
    if (std::size_t nul = name.find('\0'); nul != std::string_view::npos)
        name = name.substr(0, nul);
    return name;
}

// The records of one folder's listing: its files in listing order, and the
// paths of its sub-folders. Runs on the read-ahead workers. A file the
// side's `history` knows as found is filed as the history's record (see
// ScanSharing.h); with `pending` the files are kept as pending entries, for
// the taking thread to make records of. Whether a file was found that
// `history` does not know as it is.
bool TakeListing(const std::string& folder, const platform::Listing& listing,
                 const EntryRules& rules, const ScanClock& clock, FolderRead& read,
                 const LibItemCollection* history = nullptr, bool pending = false) {
    bool differs = false;
    std::size_t files = 0;
    for (const platform::DirEntry& entry : listing.entries)
        if (!(entry.attributes & attr::kDirectory)) ++files;
    if (pending)
        read.pendingFiles.reserve(files);
    else
        read.files.reserve(files);
    AddUnrepresentable(listing, folder, read.skipped);
    std::vector<EntryKind> kinds;
    kinds.reserve(listing.entries.size());
    std::vector<char> users;
    users.reserve(listing.entries.size());
    for (const platform::DirEntry& entry : listing.entries) {
        kinds.push_back(ClassifyEntry(entry, EntryName(entry), rules));
        users.push_back(kinds.back() != EntryKind::Skipped);
    }
    const std::vector<std::size_t> clashes = CaseClashes(listing, users);
    std::string path;
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const platform::DirEntry& entry = listing.entries[i];
        const std::string_view name = EntryName(entry);
        EntryKind kind = kinds[i];
        if (kind != EntryKind::Skipped) {
            const std::string_view clashesWith = clashes[i] == SIZE_MAX
                                                     ? std::string_view()
                                                     : EntryName(listing.entries[clashes[i]]);
            if (std::optional<SkippedEntry> refused =
                    Refusal(entry, name, folder, clashesWith, rules.otherNameMax)) {
                read.skipped.push_back(std::move(*refused));
                kind = EntryKind::Refused;
            }
        }
        switch (kind) {
            case EntryKind::Skipped:
            case EntryKind::Refused:
                // Still a name of the folder, for the save's check of what
                // is on disk.
                if (!name.empty() && name != "." && name != "..") {
                    read.omitted.push_back(platform::FoldCase(folder + std::string(name)));
                    if (entry.attributes & attr::kReparsePoint)
                        read.links.push_back(folder + std::string(name));
                    if (!(entry.attributes & (attr::kDirectory | attr::kReparsePoint)) &&
                        support::IsLeftByEndedRun(name))
                        read.leftovers.push_back(folder + std::string(name));
                }
                break;
            case EntryKind::Folder: {
                std::string& sub = read.subFolders.emplace_back();
                sub.reserve(folder.size() + name.size() + 1);
                sub.append(folder).append(name).push_back('\\');
                break;
            }
            case EntryKind::File: {
                read.timeStep = FinerStep(read.timeStep, StepOfTime(entry.lastWriteTime));
                const double date = clock.ToDate(entry.lastWriteTime);
                const int32_t size = CSyncLibItem::LowSize(entry.size);
                const uint64_t fingerprint = support::FileFingerprint(entry);
                if (pending) {
                    FolderRead::PendingFile& file = read.pendingFiles.emplace_back();
                    file.nameAt = static_cast<uint32_t>(read.pendingNames.size());
                    file.nameLength = static_cast<uint32_t>(name.size());
                    file.date = date;
                    file.size = size;
                    file.fingerprint = fingerprint;
                    read.pendingNames.append(name);
                    break;
                }
                path.assign(folder).append(name);
                bool held = false;
                read.files.push_back(ScannedRecord(history, path, date, size, fingerprint, held));
                differs = differs || (history && !held);
                break;
            }
        }
    }
    return differs;
}

// Adds a scanned record under its path. The collections tell paths apart
// without regard to letter case, so two names that differ only in case
// cannot both be synchronized (nor both live on a FAT, exFAT or SMB side):
// that fails naming both, before anything is copied, never one taken for
// the other.
void AddScanned(LibItemCollection& collection, const LibItemPtr& record, std::string_view path) {
    try {
        collection.Add(record, path);
    } catch (const Error& e) {
        const LibItemPtr* held =
            e.Number() == err::kKeyAlreadyExists ? collection.TryItem(path) : nullptr;
        if (!held) throw;
        throw Error(err::kKeyAlreadyExists,
                    "'" + support::RemoveTrailingBackslash((*held)->File()) + "' and '" +
                        support::RemoveTrailingBackslash(record->File()) +
                        "' differ only in letter case: the folders cannot be synchronized until "
                        "one of them is renamed");
    }
}

std::string ListPattern(const std::string& folder) {
    return folder + "*.*";
}

}  // namespace

// The reading side of a scan of both trees: a small pool of threads that
// reads folders (both trees at once) ahead of the scan that takes them, and
// everything a read needs. Started by the scan itself, or by the load when
// the scan follows at once (StartScanAhead).
class ScanAhead {
  public:
    // `holds`: the reads hold history records (ScanSharing.h) once the
    // histories are given (HoldFrom).
    ScanAhead(platform::FileSystem& fs, std::shared_ptr<platform::FileSystem> keep,
              std::string libName, std::string root1, std::string root2, bool holds)
        : fs_(fs),
          keep_(std::move(keep)),
          libName_(std::move(libName)),
          roots_{std::move(root1), std::move(root2)},
          skipTrash_{IsMountTop(fs_, support::RemoveTrailingBackslash(roots_[0])),
                     IsMountTop(fs_, support::RemoveTrailingBackslash(roots_[1]))},
          nameMax_(std::min(NameMax(fs_, roots_[0]), NameMax(fs_, roots_[1]))),
          holds_(holds),
          pool_(fs_.ListsConcurrently() ? FolderReadAhead::DefaultThreads() : 0, kReadAheadEntries,
                [this](const std::string& folder, bool atRoot) { return Read(folder, atRoot); }) {
        rootNodes_[0] = pool_.Add(roots_[0], true);
        rootNodes_[1] = pool_.Add(roots_[1], true);
    }

    // Reads waiting for the histories go on without them, and no worker
    // is left waiting when the pool stops.
    ~ScanAhead() { HoldFrom(nullptr, nullptr); }

    // Whether this reads what a scan of `root1` and `root2` through `fs`
    // with `libName` would read now, holding records of the histories
    // `history1` and `history2` when `holds`.
    bool Fits(const platform::FileSystem& fs, const std::string& libName, const std::string& root1,
              const std::string& root2, bool holds, const CollectionPtr& history1,
              const CollectionPtr& history2) {
        if (&fs != &fs_ || libName != libName_ || root1 != roots_[0] || root2 != roots_[1])
            return false;
        if (holds != holds_) return false;
        if (holds_) {
            std::lock_guard<std::mutex> lock(holdMutex_);
            if (historiesGiven_ && (histories_[0] != history1 || histories_[1] != history2))
                return false;
        }
        if (!loadEnded_) return false;
        return std::chrono::steady_clock::now() - *loadEnded_ <= std::chrono::seconds(1);
    }
    void LoadEnded() { loadEnded_ = std::chrono::steady_clock::now(); }

    bool Holds() const { return holds_; }
    // The histories the reads hold records of from now on (null: none, the
    // reads make every record); the first call counts. Nothing may change
    // them while the reads go on.
    void HoldFrom(CollectionPtr history1, CollectionPtr history2) {
        {
            std::lock_guard<std::mutex> lock(holdMutex_);
            if (historiesGiven_) return;
            if (holds_) {
                histories_[0] = std::move(history1);
                histories_[1] = std::move(history2);
            }
            historiesGiven_ = true;
        }
        historiesSet_.notify_all();
    }
    // Makes the records of a read's pending files (on the taking thread,
    // once the histories are given).
    void FinishPending(FolderRead& read, int side) {
        if (read.pendingFiles.empty()) return;
        const LibItemCollection* history = History(side);
        bool differs = false;
        std::string path;
        read.files.reserve(read.pendingFiles.size());
        for (const FolderRead::PendingFile& file : read.pendingFiles) {
            path.clear();
            read.folder->AppendFile(path);
            path.append(read.pendingNames, file.nameAt, file.nameLength);
            bool held = false;
            read.files.push_back(
                ScannedRecord(history, path, file.date, file.size, file.fingerprint, held));
            differs = differs || (history && !held);
        }
        if (differs) StopHolding();
        read.pendingFiles = {};
        read.pendingNames = {};
    }

    FolderReadAhead& Pool() { return pool_; }
    FolderReadAhead::Node* RootNode(int side) const { return rootNodes_[side]; }
    const std::string& Root(int side) const { return roots_[side]; }
    const ScanClock& Clock() const { return clock_; }
    EntryRules Rules(bool atRoot, int side) const {
        return EntryRules{atRoot, atRoot && skipTrash_[side], libName_, nameMax_};
    }

  private:
    // Folders read but not yet taken hold at most about this many entries.
    static constexpr std::size_t kReadAheadEntries = 1 << 18;
    // Before the histories are given, the reads keep about this many bytes
    // of pending files (the folders read while the histories load); then
    // they wait: records made meanwhile could not be the histories' own.
    // More pending files would hold more memory at the load's end than
    // the wait costs time.
    static constexpr std::size_t kPendingBytes = 1 << 20;

    // The history of a side, once given (null: none, or no more).
    const LibItemCollection* History(int side) {
        if (stopped_.load(std::memory_order_relaxed)) return nullptr;
        std::lock_guard<std::mutex> lock(holdMutex_);
        return historiesGiven_ ? histories_[side].get() : nullptr;
    }
    // A file was found that its history does not know as it is: the scan
    // will give its listings records of their own (ScanSharing.h), so the
    // reads from now on make records of their own at once. Any thread.
    void StopHolding() {
        if (stopped_.exchange(true)) return;
        // A read that saw the flag unset under the lock waits already.
        { std::lock_guard<std::mutex> lock(holdMutex_); }
        historiesSet_.notify_all();
    }
    // Whether a read of a folder of `side` holds history records (and
    // which: `history`) or keeps its files pending; waits while the
    // histories are not given and the pending files are many.
    bool Pending(int side, const LibItemCollection*& history) {
        history = nullptr;
        if (!holds_ || stopped_.load(std::memory_order_relaxed)) return false;
        std::unique_lock<std::mutex> lock(holdMutex_);
        if (!historiesGiven_ && pendingBytes_ >= kPendingBytes)
            historiesSet_.wait(lock, [this] {
                return historiesGiven_ || stopped_.load(std::memory_order_relaxed);
            });
        if (stopped_.load(std::memory_order_relaxed)) return false;
        if (historiesGiven_) {
            history = histories_[side].get();
            return false;
        }
        return true;
    }
    void HeldPending(const FolderRead& read) {
        std::lock_guard<std::mutex> lock(holdMutex_);
        pendingBytes_ += read.pendingFiles.capacity() * sizeof(FolderRead::PendingFile) +
                         read.pendingNames.capacity();
    }

    int SideOf(const std::string& folder) const { return folder == roots_[1] ? 1 : 0; }

    // One folder read: on a worker, or on the scan's thread when no worker
    // has started it.
    FolderRead Read(const std::string& folder, bool atRoot) {
        FolderRead read;
        auto record = MakeLibItem(folder);
        record->SetSubItems(std::make_shared<LibItemCollection>());
        read.folder = std::move(record);
        try {
            const LibItemCollection* history = nullptr;
            const bool pending = Pending(folder.starts_with(roots_[1]) ? 1 : 0, history);
            const platform::Listing listing = fs_.List(ListPattern(folder), kListMask);
            if (TakeListing(folder, listing, Rules(atRoot, atRoot ? SideOf(folder) : 0), clock_,
                            read, history, pending))
                StopHolding();
            if (pending) HeldPending(read);
        } catch (...) {
            read.files.clear();
            read.pendingFiles.clear();
            read.pendingNames.clear();
            read.subFolders.clear();
            read.omitted.clear();
            read.links.clear();
            read.leftovers.clear();
            read.timeStep = 0;
            read.skipped.clear();
            read.error = std::current_exception();
        }
        return read;
    }

    platform::FileSystem& fs_;
    const std::shared_ptr<platform::FileSystem> keep_;
    const std::string libName_;
    const std::string roots_[2];
    const bool skipTrash_[2];
    const std::size_t nameMax_;  // the longest name both sides allow
    const ScanClock clock_;
    std::optional<std::chrono::steady_clock::time_point> loadEnded_;
    FolderReadAhead::Node* rootNodes_[2] = {nullptr, nullptr};
    const bool holds_;
    std::mutex holdMutex_;
    std::condition_variable historiesSet_;
    bool historiesGiven_ = false;
    CollectionPtr histories_[2];
    std::size_t pendingBytes_ = 0;      // of pending files held before the histories came
    std::atomic<bool> stopped_{false};  // StopHolding was called
    // Last: its workers stop before anything they read is gone.
    FolderReadAhead pool_;
};

namespace {

// The scan of both sides. Folders are read ahead by the pool of a
// ScanAhead, and taken here, on the caller's thread, one side after the
// other and each depth first with every folder's sub-folders in listing
// order: the records, their order, the errors and the events are those of
// a scan that reads one folder after the other.
class Scanner {
  public:
    Scanner(const Bindings& host, const Settings& settings, Side& side1, Side& side2,
            ScanAhead& ahead)
        : host_(host), fs_(host.fs), settings_(settings), sides_{&side1, &side2}, ahead_(ahead) {}

    // Scans side 0 (dir1) or 1 (dir2) into its collections; each file
    // filed is handed to `lookUps` when given.
    void Run(int side, FilingLookUps* lookUps = nullptr) {
        side_ = side;
        held_[side] = 0;
        lookUps_ = lookUps;
        timesStep_ = 0;
        files_ = sides_[side]->files.get();
        folders_ = sides_[side]->folders.get();
        std::vector<FolderReadAhead::Node*> pending{ahead_.RootNode(side)};
        bool atRoot = true;
        while (!pending.empty()) {
            FolderReadAhead::Node* node = pending.back();
            pending.pop_back();
            std::vector<FolderReadAhead::Node*> subFolders = ScanOne(node, atRoot);
            atRoot = false;
            // Depth first, each folder's sub-folders in listing order.
            for (auto it = subFolders.rbegin(); it != subFolders.rend(); ++it)
                pending.push_back(*it);
        }
        sides_[side]->scannedRoot = ahead_.Root(side);
        sides_[side]->timeStep = RootTimeStep(sides_[side]->timeStep, timesStep_);
    }

    // The history records the last scan of `side` filed (ScanSharing.h).
    std::size_t Held(int side) const { return held_[side]; }

  private:
    // Runs one action of a folder's listing; a failure goes to the error
    // path: with ShowUI the user may retry it or cancel, without it the
    // error is raised again with the entry named in its source.
    template <typename Action>
    void Guarded(std::string_view entryName, Action&& action) {
        for (;;) {
            try {
                action();
                return;
            } catch (const Error& e) {
                std::string message = "A problem has occurred while reading '";
                message.append(entryName);
                message.push_back('\'');
                if (settings_.showUI && host_.ui) {
                    if (support::ShowErrorMessage(*host_.ui, "CSyncEngine", message, "", false,
                                                  {e.Number(), e.Description()}))
                        continue;
                    throw;
                }
                throw Error(e.Number(), e.Description(), message + " - " + e.Description());
            }
        }
    }

    // A read that failed, handled as a failed listing: at a root it stops
    // the scan; below it, the user may retry (a listing made here) or
    // cancel, and a folder removed since its parent was listed is empty.
    // The first attempt is the read that failed.
    void ReadAgain(const std::string& folder, bool atRoot, FolderRead& read) {
        std::exception_ptr first = read.error;
        read.error = nullptr;
        if (atRoot) {
            try {
                std::rethrow_exception(first);
            } catch (const Error& e) {
                throw Error(e.Number(), std::string("The folder of ") + sides_[side_]->word +
                                            " cannot be read: '" +
                                            support::RemoveTrailingBackslash(folder) +
                                            "': " + e.Description());
            }
        }
        platform::Listing listing;
        bool unreadable = false;
        std::string why;
        GuardedOrLeftAlone(folder, unreadable, why, [&] {
            try {
                if (first) {
                    std::exception_ptr failed = first;
                    first = nullptr;
                    std::rethrow_exception(failed);
                }
                listing = fs_.List(ListPattern(folder), kListMask);
            } catch (const Error&) {
                // A folder removed (or replaced) since its parent was listed
                // is simply empty; one that is there but unreadable is not.
                std::optional<uint32_t> now =
                    fs_.GetAttributes(support::RemoveTrailingBackslash(folder));
                if (!now || !(*now & attr::kDirectory) || (*now & attr::kReparsePoint)) {
                    // A folder that became a link is not followed, and
                    // nothing below it is taken as deleted.
                    if (now && (*now & attr::kReparsePoint))
                        sides_[side_]->scanLinks.Add(support::RemoveTrailingBackslash(folder));
                    listing = {};
                    return;
                }
                throw;
            }
        });
        if (unreadable) {
            // The rest of the tree goes on; this folder and everything below
            // it are left alone on both sides (FrozenEntries.h).
            SkippedEntry skipped;
            skipped.kind = SkipKind::Unreadable;
            skipped.path = support::RemoveTrailingBackslash(folder);
            skipped.reason = "the folder cannot be read (" + why +
                             "); nothing below it is changed on either side";
            read.skipped.push_back(std::move(skipped));
            return;
        }
        TakeListing(folder, listing, ahead_.Rules(false, side_), ahead_.Clock(), read);
    }

    // Guarded for a folder's listing: with ShowUI the user may retry; a
    // failure that stays (no retry asked for) leaves the folder alone
    // instead of ending the scan.
    template <typename Action>
    void GuardedOrLeftAlone(const std::string& folder, bool& unreadable, std::string& why,
                            Action&& action) {
        for (;;) {
            try {
                action();
                return;
            } catch (const Error& e) {
                if (settings_.showUI && host_.ui) {
                    std::string message = "A problem has occurred while reading '" + folder + "'";
                    if (support::ShowErrorMessage(*host_.ui, "CSyncEngine", message, "", false,
                                                  {e.Number(), e.Description()}))
                        continue;
                }
                unreadable = true;
                why = e.Description();
                return;
            }
        }
    }

    std::vector<FolderReadAhead::Node*> ScanOne(FolderReadAhead::Node* node, bool atRoot) {
        FolderReadAhead::Taken taken = ahead_.Pool().Take(node);
        FolderRead& read = taken.read;
        const LibItemPtr& record = read.folder;
        AddScanned(*folders_, record, record->File());
        if (read.error) {
            ReadAgain(record->File(), atRoot, read);
            taken.subFolders = ahead_.Pool().AddFirst(read.subFolders);
        }
        // Each side is filed by one scanner at a time: its own list.
        for (SkippedEntry& skipped : read.skipped) {
            skipped.side = static_cast<int16_t>(side_ + 1);
            sides_[side_]->skipped.push_back(std::move(skipped));
        }
        for (std::string& omitted : read.omitted)
            sides_[side_]->scanOmitted.insert(std::move(omitted));
        for (const std::string& link : read.links) sides_[side_]->scanLinks.Add(link);
        for (std::string& leftover : read.leftovers)
            sides_[side_]->leftovers.push_back(std::move(leftover));
        timesStep_ = FinerStep(timesStep_, read.timeStep);
        const std::size_t prefix = record->FileLength();
        ahead_.FinishPending(read, side_);
        // A folder whose files are all held history records takes the
        // history's list of them (ScanSharing.h).
        const CollectionPtr historyList =
            ahead_.Holds() ? HistoryListFor(*sides_[side_], *record, read.files) : nullptr;
        if (historyList) record->SetSubItems(historyList);
        LibItemCollection& items = *record->SubItems();
        if (!historyList) items.Reserve(read.files.size());
        std::string path;
        for (LibItemPtr& file : read.files) {
            if (!historyList) items.Add(file);
            path.clear();
            file->AppendFile(path);
            const std::string_view name = std::string_view(path).substr(prefix);
            Guarded(name, [&] { AddScanned(*files_, file, path); });
            if (file->HeldForScan()) ++held_[side_];
            if (lookUps_) lookUps_->Filed(file.get());
        }
        return std::move(taken.subFolders);
    }

    const Bindings& host_;
    platform::FileSystem& fs_;
    const Settings& settings_;
    Side* sides_[2];
    ScanAhead& ahead_;
    int side_ = 0;
    int64_t timesStep_ = 0;  // the finest step the side's file times lie on so far
    std::size_t held_[2] = {0, 0};
    LibItemCollection* files_ = nullptr;
    LibItemCollection* folders_ = nullptr;
    FilingLookUps* lookUps_ = nullptr;
};

// How many records the side had last time: the collections start with
// room for that many.
std::size_t Hint(const CollectionPtr& a, const CollectionPtr& b) {
    std::size_t n = 0;
    if (a) n = static_cast<std::size_t>(a->Count());
    if (b) n = std::max(n, static_cast<std::size_t>(b->Count()));
    return n;
}

// Each link the scan of `side` found where the history of either side knew
// a folder is a skipped entry of its own kind, told once by its path:
// nothing below it is synchronized now, and nothing below it is taken as
// deleted. A link the listing showed is already skipped and takes the
// kind; one that a folder became between its parent's listing and its own
// read is added.
void MarkLinkedFolders(Side& side, const Side& other) {
    if (side.scanLinks.Empty()) return;
    std::set<std::string> told;
    auto mark = [&](const std::string& folder) {
        const std::string* link = side.scanLinks.Covering(folder);
        if (!link || !told.insert(platform::FoldCase(*link)).second) return;
        SkippedEntry* entry = nullptr;
        for (SkippedEntry& skipped : side.skipped)
            if (skipped.kind == SkipKind::Link && platform::EqualsNoCase(skipped.path, *link))
                entry = &skipped;
        if (!entry) {
            entry = &side.skipped.emplace_back();
            entry->side = static_cast<int16_t>(std::string_view(side.word) == "dir2" ? 2 : 1);
            entry->path = *link;
        }
        entry->kind = SkipKind::LinkedFolder;
        entry->reason =
            "a folder the last run synchronized is now a symbolic link: links are not followed, "
            "so nothing below it is synchronized, and nothing below it is taken as deleted";
    };
    if (side.libraryFolders)
        for (const LibItemPtr& folder : *side.libraryFolders) mark(folder->File());
    if (other.libraryFolders)
        for (const LibItemPtr& folder : *other.libraryFolders) {
            try {
                mark(support::RebasePath(folder->File(), other.root, side.root));
            } catch (const Error&) {
                // A folder outside the other root is nobody's here.
            }
        }
}

// Gives the side new, empty scan collections.
void StartScan(Side& side) {
    const std::size_t files = Hint(side.files, side.library);
    const std::size_t folders = Hint(side.folders, side.libraryFolders);
    side.files = std::make_shared<LibItemCollection>();
    side.folders = std::make_shared<LibItemCollection>();
    side.files->Reserve(files);
    side.folders->Reserve(folders);
    side.scannedRoot.clear();
    side.scanOmitted.clear();
    side.scanLinks.Clear();
    side.leftovers.clear();
    side.skipped.clear();
    side.scanLookUps.reset();
}

// Removes the temporary files that runs no longer running left in the
// side's tree (partial copies, unfinished library saves, previous libraries
// on their way to the trash): nobody will finish them, and they would stay
// for good, hidden from every scan, and keep a folder that the other side
// deleted from going. A file that cannot be removed stays as it is; the
// next run tries again.
void RemoveLeftovers(const Bindings& host, Side& side) {
    for (const std::string& leftover : side.leftovers) {
        try {
            host.fs.DeleteFile(leftover);
        } catch (const Error&) {
        }
    }
    side.leftovers.clear();
}

// Scans both sides into their collections, through `ahead`; `held` gets
// the history records each side's listing holds.
void ScanSides(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
               ScanAhead& ahead, std::size_t held[2]) {
    host.events.RaiseWorkStatus(-1, 0, "Gathering list of files from dir1...");
    if (settings.showUI || !host.fs.ListsConcurrently()) {
        Scanner scanner(host, settings, dir1, dir2, ahead);
        scanner.Run(0);
        host.events.RaiseWorkStatus(-1, 0, "Gathering list of files from dir2...");
        scanner.Run(1);
        held[0] = scanner.Held(0);
        held[1] = scanner.Held(1);
        return;
    }
    // Without ShowUI a side's scan asks nothing and tells nothing but by
    // failing: dir2's records are filed on a thread of their own while
    // dir1's are filed here, and its failure is raised in its turn, after
    // its status line.
    // A plan that follows has each side's files looked up in its library
    // as they are filed; the looking up ends before the side's scan does,
    // however it ends.
    auto scan = [&](int side, std::shared_ptr<const ScanLookUps>& made) {
        Side& own = side == 0 ? dir1 : dir2;
        std::optional<FilingLookUps> lookUps;
        if (settings.planFollowsScan) lookUps.emplace(own.library, own.files);
        Scanner scanner(host, settings, dir1, dir2, ahead);
        scanner.Run(side, lookUps ? &*lookUps : nullptr);
        held[side] = scanner.Held(side);
        if (lookUps) made = lookUps->Finish();
    };
    std::shared_ptr<const ScanLookUps> made1, made2;
    std::exception_ptr failure2;
    std::thread second([&] {
        try {
            scan(1, made2);
        } catch (...) {
            failure2 = std::current_exception();
        }
    });
    try {
        scan(0, made1);
    } catch (...) {
        second.join();
        // As a scan that stopped in dir1 leaves it: not scanned.
        StartScan(dir2);
        throw;
    }
    second.join();
    host.events.RaiseWorkStatus(-1, 0, "Gathering list of files from dir2...");
    if (failure2) std::rethrow_exception(failure2);
    dir1.scanLookUps = std::move(made1);
    dir2.scanLookUps = std::move(made2);
}

}  // namespace

bool LoadPhysicalDirs(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
                      std::shared_ptr<ScanAhead> ahead) {
    // A root that is blank, missing or no folder would scan as empty, and an
    // empty side makes every file of the other side look deleted: refuse.
    // Every operation below the roots from here on is resolved beneath
    // descriptors of the roots, never through a link.
    host.fs.ConfineTo({dir1.root, dir2.root});
    const std::string root1 = CheckRoot(host.fs, dir1);
    const std::string root2 = CheckRoot(host.fs, dir2);
    CheckRootsApart(host.fs, root1, root2);
    // Once per run, and without writing anything: how finely each root
    // keeps times, so that the times of a FAT stick are compared within its
    // 2-second steps. The type's answer here (0: none), completed by each
    // side's scan from its files' times.
    dir1.timeStep = TypeTimeStep(host.fs, root1);
    dir2.timeStep = TypeTimeStep(host.fs, root2);

    // The last scan's listings are dropped: the histories' records go back
    // to being the histories' alone.
    if (dir1.scanHolds) GiveOwnRecords(dir1);
    if (dir2.scanHolds) GiveOwnRecords(dir2);
    StartScan(dir1);
    StartScan(dir2);
    // What the scan lists is current from here; the engine's own changes
    // are noted from now on.
    if (host.changes) host.changes->ScanStarts();
    const bool holds = ScanMayHoldHistory(settings);
    if (!ahead ||
        !ahead->Fits(host.fs, settings.libName, root1, root2, holds, dir1.library, dir2.library)) {
        ahead.reset();  // its workers stop first
        ahead =
            std::make_shared<ScanAhead>(host.fs, nullptr, settings.libName, root1, root2, holds);
    }
    ahead->HoldFrom(dir1.library, dir2.library);
    std::size_t held[2] = {0, 0};
    try {
        ScanSides(host, settings, dir1, dir2, *ahead, held);
    } catch (...) {
        if (holds) {
            ahead.reset();  // no worker holds a record any more
            try {
                GiveOwnRecords(dir1);
                GiveOwnRecords(dir2);
            } catch (...) {
                // The scan failed: its collections are not used.
            }
        }
        throw;
    }
    if (holds) {
        ahead.reset();
        SettleHeldRecords(dir1, dir2, held[0], held[1]);
    }
    MarkLinkedFolders(dir1, dir2);
    MarkLinkedFolders(dir2, dir1);
    // A dry run changes nothing; every other run starts clean.
    if (!settings.debugMode) {
        RemoveLeftovers(host, dir1);
        RemoveLeftovers(host, dir2);
    }
    return false;  // no file is tested for locks
}

std::shared_ptr<ScanAhead> StartScanAhead(std::shared_ptr<platform::FileSystem> fs,
                                          const Settings& settings, const Side& dir1,
                                          const Side& dir2) {
    if (!fs || settings.showUI || !fs->ListsConcurrently()) return nullptr;
    try {
        std::string root1 = CheckRoot(*fs, dir1);
        std::string root2 = CheckRoot(*fs, dir2);
        CheckRootsApart(*fs, root1, root2);
        platform::FileSystem& target = *fs;
        return std::make_shared<ScanAhead>(target, std::move(fs), settings.libName,
                                           std::move(root1), std::move(root2),
                                           ScanMayHoldHistory(settings));
    } catch (const std::exception&) {
        return nullptr;
    }
}

void LoadEnded(ScanAhead& ahead) {
    ahead.LoadEnded();
}

void HistoriesLoaded(ScanAhead& ahead, CollectionPtr history1, CollectionPtr history2) {
    ahead.HoldFrom(std::move(history1), std::move(history2));
}

}  // namespace kelvo::engine
