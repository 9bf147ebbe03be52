#include "RenamedFolders.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FolderDetection.h"
#include "FolderSteps.h"
#include "kelvo/platform/CaseFold.h"
#include "support/PathProcs.h"
#include "support/RootGuard.h"

namespace kelvo::engine {

namespace {

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// The folder a file record lies directly in, with its trailing "\", folded:
// the key under which the re-pointing finds the records of a folder.
std::string FolderKeyOfFile(std::string_view file) {
    file = TrimSpaces(file);
    const std::size_t pos = file.rfind('\\');
    return pos == std::string_view::npos ? std::string()
                                         : platform::FoldCase(file.substr(0, pos + 1));
}

// The same key for a folder path given without its trailing "\".
std::string FolderKeyOfFolder(std::string_view folder) {
    while (!folder.empty() && folder.front() == ' ') folder.remove_prefix(1);
    std::string key = platform::FoldCase(folder);
    if (key.empty() || key.back() != '\\') key.push_back('\\');
    return key;
}

// The records of a library grouped by the folder they lie directly in, in
// folder-path order, built once per pass, so that re-pointing a renamed
// folder's records costs the number of those records rather than a walk
// over the whole library.
class LibraryByFolder {
  public:
    explicit LibraryByFolder(const LibItemCollection& library) {
        for (const LibItemPtr& record : library) Insert(record);
    }
    // Adds a record after those already held.
    void Insert(const LibItemPtr& record) {
        // The records of one folder come one after another and share their
        // folder part: its key is worked out once. A path with spaces at
        // either end or a trailing "\" takes the whole way.
        const std::string_view folder = record->FolderPart();
        const std::string_view name = record->NamePart();
        const bool plain = !folder.empty() && folder.front() != ' ' && !name.empty() &&
                           name.back() != ' ' && name.back() != '\\';
        if (!plain || !last_ || folder.data() != lastFolder_.data() ||
            folder.size() != lastFolder_.size()) {
            last_ = &byFolder_[FolderKeyOfFile(record->File())];
            // The folder part stays alive while a record held here has it.
            lastFolder_ = plain ? folder : std::string_view();
            if (!plain) {
                last_->push_back({next_++, record});
                last_ = nullptr;
                return;
            }
        }
        last_->push_back({next_++, record});
    }
    // Takes out the records lying in `folder` or any folder below it, last
    // in the library first.
    std::vector<LibItemPtr> TakeTree(const std::string& folder) {
        last_ = nullptr;
        lastFolder_ = std::string_view();
        const std::string key = FolderKeyOfFolder(folder);
        std::vector<std::pair<std::size_t, LibItemPtr>> taken;
        auto it = byFolder_.lower_bound(key);
        while (it != byFolder_.end() && it->first.compare(0, key.size(), key) == 0) {
            for (auto& record : it->second) taken.push_back(std::move(record));
            it = byFolder_.erase(it);
        }
        std::sort(taken.begin(), taken.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<LibItemPtr> records;
        records.reserve(taken.size());
        for (auto& record : taken) records.push_back(std::move(record.second));
        return records;
    }

  private:
    std::map<std::string, std::vector<std::pair<std::size_t, LibItemPtr>>> byFolder_;
    std::size_t next_ = 0;
    // The folder part of the record inserted last and its records' list.
    std::string_view lastFolder_;
    std::vector<std::pair<std::size_t, LibItemPtr>>* last_ = nullptr;
};

// The path a record lying below the first renamed folder gets from the
// renames (each an old and a new folder path, applied in order); empty when
// its path does not begin with the renamed folder's.
std::string RenamedPath(const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& levels) {
    std::string result = path;
    bool moved = false;
    for (const auto& [from, to] : levels) {
        if (result.size() > from.size() && result[from.size()] == '\\' &&
            platform::EqualsNoCase(std::string_view(result).substr(0, from.size()), from)) {
            result = to + result.substr(from.size());
            moved = true;
        }
    }
    return moved ? result : std::string();
}

// Removes `record` from the library, where it stands under `key` (its path
// before re-pointing); a record found under another key is looked for by
// identity.
void RemoveRecord(LibItemCollection& library, const LibItemPtr& record, const std::string& key) {
    const LibItemPtr* found = library.TryItem(key);
    if (found && found->get() == record.get()) {
        library.Remove(key);
        return;
    }
    int32_t position = 1;
    for (const LibItemPtr& item : library) {
        if (item.get() == record.get()) {
            library.Remove(position);
            return;
        }
        ++position;
    }
}

// Puts the re-pointed records back at the end of the library under their new
// paths. A path the library already holds keeps its existing record: the
// library already describes that file, and adding would fail on the key.
void PutBack(LibItemCollection* library, std::vector<LibItemPtr>& pending) {
    if (library) {
        for (const LibItemPtr& record : pending) {
            if (!library->Contains(record->File())) library->Add(record, record->File());
        }
    }
    pending.clear();
}

// The entries of a pass by their folded paths, so that the entries lying
// inside a renamed folder are found without a walk over every entry.
class EntriesByPath {
  public:
    explicit EntriesByPath(const std::vector<LibItemPtr>& entries) {
        for (const LibItemPtr& entry : entries)
            byPath_.emplace(platform::FoldCase(entry->File()), entry.get());
    }

    // Rewrites every other entry whose path is the renamed entry's old path
    // or lies below it ("\" follows): its path becomes the new path followed
    // by the rest of its old path. A folder whose name merely begins with
    // the renamed one's is another folder and keeps its path.
    void RewriteInside(const CSyncLibItem& renamed) {
        const std::string& oldPath = renamed.File();
        const std::size_t m = oldPath.size();
        const std::string folded = platform::FoldCase(oldPath);
        std::vector<Map::iterator> inside;
        auto [same, sameEnd] = byPath_.equal_range(folded);
        for (auto it = same; it != sameEnd; ++it) inside.push_back(it);
        const std::string below = folded + "\\";
        for (auto it = byPath_.lower_bound(below);
             it != byPath_.end() && it->first.compare(0, below.size(), below) == 0; ++it)
            inside.push_back(it);
        for (Map::iterator it : inside) {
            CSyncLibItem* other = it->second;
            const std::string& path = other->File();
            if (other == &renamed || path.size() < m || (path.size() > m && path[m] != '\\') ||
                !platform::EqualsNoCase(std::string_view(path).substr(0, m), oldPath))
                continue;
            other->SetFile(renamed.RenamedFolder() + path.substr(m));
            byPath_.erase(it);
            byPath_.emplace(platform::FoldCase(other->File()), other);
        }
    }

  private:
    using Map = std::multimap<std::string, CSyncLibItem*>;
    Map byPath_;
};

}  // namespace

bool RenameFolderPath(platform::FileSystem& fs, const std::string& oldPath,
                      const std::string& newPath, bool doRename, const std::string& root,
                      std::vector<std::pair<std::string, std::string>>* renamedLevels) {
    if (!support::IsInsideRoot(oldPath, root) || !support::IsInsideRoot(newPath, root))
        return false;
    std::vector<std::string> a;
    std::vector<std::string> b;
    const int32_t count =
        support::SplitList(a, support::RemoveTrailingBackslash(oldPath), "\\", false);
    const int32_t countNew =
        support::SplitList(b, support::RemoveTrailingBackslash(newPath), "\\", false);
    if (count != countNew || count < 1 || a[1] != b[1]) return false;
    std::string curOld = a[1];
    std::string curNew = b[1];
    for (int32_t k = 2; k <= count; ++k) {
        curOld += "\\" + a[k];
        curNew += "\\" + b[k];
        if (support::TextEquals(a[k], b[k])) continue;
        const bool newExists = support::PathExists(fs, curNew, true);
        if (support::PathExists(fs, curOld, true) && newExists) return false;
        if (doRename) {
            if (!newExists) {
                if (!support::IsInsideRoot(curOld, root) || !support::IsInsideRoot(curNew, root))
                    return false;
                fs.Rename(curOld, curNew, false);
                if (renamedLevels) renamedLevels->emplace_back(curOld, curNew);
            }
            curOld = curNew;
        }
    }
    return true;
}

bool ApplyRenamedFolders(const Bindings& host, Side& thisSide, Side& otherSide, bool preview,
                         std::vector<CarriedRename>* carried) {
    const std::string& thisRoot = thisSide.root;
    const std::string& otherRoot = otherSide.root;
    CollectionPtr& library = thisSide.library;
    const LibItemCollection& list =
        Require(thisSide.renamedFolders, "the renamed-folder collection");
    bool pendingRenames = false;
    const std::vector<LibItemPtr> items(list.begin(), list.end());
    const int32_t n = list.Count();
    int32_t c = 0;
    LibItemCollection* lib = nullptr;
    std::optional<LibraryByFolder> byFolder;
    std::optional<EntriesByPath> byPath;
    std::vector<LibItemPtr> pending;  // records taken out while re-pointed

    // The other side's library and scan.
    CollectionPtr* otherLibrary = &otherSide.library;
    CollectionPtr* otherScan = &otherSide.files;
    std::optional<LibraryByFolder> otherLibraryIndex;
    std::optional<LibraryByFolder> otherScanIndex;
    auto RepointOther = [&](CollectionPtr* target, std::optional<LibraryByFolder>& index,
                            const std::vector<std::pair<std::string, std::string>>& levels) {
        if (!target || !*target) return;
        LibItemCollection& records = **target;
        if (!index) index.emplace(records);
        for (const LibItemPtr& record : index->TakeTree(levels.front().first)) {
            const std::string oldKey = record->File();
            const std::string path = RenamedPath(oldKey, levels);
            // A path already described keeps its record; the moved one
            // stays under its old path.
            if (!path.empty() && !records.Contains(path)) {
                RemoveRecord(records, record, oldKey);
                record->SetFile(path);
                records.Add(record, path);
            }
            index->Insert(record);
        }
    };

    // Re-points the library records of every folder that a rename moved on
    // the other side: the renamed folders' own files and those of all their
    // sub-folders, since the whole tree moved there. Each record takes the
    // path the renames give it on this side and waits in the pending list.
    auto Repoint = [&](const std::vector<std::pair<std::string, std::string>>& levels,
                       bool carriedHere = true) {
        if (levels.empty()) return;
        if (!lib) {
            lib = &Require(library, "the library");
            byFolder.emplace(*lib);
        }
        std::vector<std::pair<std::string, std::string>> here;
        for (const auto& [from, to] : levels) {
            here.emplace_back(support::RebasePath(from, otherRoot, thisRoot),
                              support::RebasePath(to, otherRoot, thisRoot));
        }
        for (const LibItemPtr& record : byFolder->TakeTree(here.front().first)) {
            const std::string oldKey = record->File();
            const std::string path = RenamedPath(oldKey, here);
            if (path.empty()) continue;
            record->SetFile(path);
            pending.push_back(record);
            if (carriedHere && carried && !carried->empty())
                carried->back().records.push_back(record);
            RemoveRecord(*lib, record, oldKey);
        }
        // The other side's library and scan describe the folders that have
        // just moved there: their records follow too, so that the
        // synchronization sees those files where they now are.
        RepointOther(otherLibrary, otherLibraryIndex, levels);
        RepointOther(otherScan, otherScanIndex, levels);
    };

    // The other side's vanished folders by their folded paths, to find a
    // rename the other side made too.
    std::optional<std::map<std::string, LibItemPtr>> otherRenames;
    std::optional<EntriesByPath> otherByPath;
    auto SameRenameThere = [&](const std::string& oldOther,
                               const std::string& newOther) -> LibItemPtr {
        if (!otherSide.renamedFolders) return nullptr;
        if (!otherRenames) {
            otherRenames.emplace();
            for (const LibItemPtr& other : *otherSide.renamedFolders)
                otherRenames->emplace(platform::FoldCase(other->File()), other);
        }
        auto it = otherRenames->find(platform::FoldCase(oldOther));
        if (it == otherRenames->end()) return nullptr;
        const LibItemPtr& other = it->second;
        if (other->Status() != SyncLibItem_RenamedFolder ||
            !support::TextEquals(other->File(), oldOther) ||
            !support::TextEquals(other->RenamedFolder(), newOther))
            return nullptr;
        return other;
    };

    try {
        for (const LibItemPtr& entry : items) {
            CSyncLibItem& e = *entry;
            host.events.RaiseWorkStatus(
                c, n, "Checking " + RebaseForMessage(e.File(), thisRoot, otherRoot));
            ++c;
            if (e.Status() != SyncLibItem_RenamedFolder) continue;

            // The other side made the same rename: nothing is renamed on
            // disk, but both sides' records move to the new name, so that
            // what changed inside the folder since the last run (a file
            // deleted on one side) is seen as changed rather than as new.
            // Left out of a plan or not, there is nothing to carry.
            if (support::IsInsideRoot(e.File(), thisRoot) &&
                support::IsInsideRoot(e.RenamedFolder(), thisRoot)) {
                const std::string oldOther = support::RebasePath(e.File(), thisRoot, otherRoot);
                const std::string newOther =
                    support::RebasePath(e.RenamedFolder(), thisRoot, otherRoot);
                if (support::IsInsideRoot(oldOther, otherRoot) &&
                    support::IsInsideRoot(newOther, otherRoot) &&
                    !support::FolderExists(host.fs, oldOther) &&
                    support::FolderExists(host.fs, newOther)) {
                    if (LibItemPtr other = SameRenameThere(oldOther, newOther)) {
                        if (!byPath) byPath.emplace(items);
                        byPath->RewriteInside(e);
                        if (!otherByPath)
                            otherByPath.emplace(
                                std::vector<LibItemPtr>(otherSide.renamedFolders->begin(),
                                                        otherSide.renamedFolders->end()));
                        otherByPath->RewriteInside(*other);
                        Repoint({{oldOther, newOther}}, false);
                        other->SetStatus(SyncLibItem_OK);
                        e.SetStatus(SyncLibItem_OK);
                        continue;
                    }
                }
            }
            if (e.StatusOverride()) continue;

            // Both names must lie inside this side's root (a corrected new
            // name may say anything); a rename outside either root is
            // refused like one the platform cannot do.
            if (!support::IsInsideRoot(e.File(), thisRoot) ||
                !support::IsInsideRoot(e.RenamedFolder(), thisRoot)) {
                e.SetStatus(SyncLibItem_DeletedFolder);
                continue;
            }
            const std::string oldOther = support::RebasePath(e.File(), thisRoot, otherRoot);
            const std::string newOther =
                support::RebasePath(e.RenamedFolder(), thisRoot, otherRoot);
            if (!support::IsInsideRoot(oldOther, otherRoot) ||
                !support::IsInsideRoot(newOther, otherRoot)) {
                e.SetStatus(SyncLibItem_DeletedFolder);
                continue;
            }
            if (!support::FolderExists(host.fs, oldOther)) {
                e.SetStatus(SyncLibItem_DeletedFolder);
                continue;
            }
            if (support::FolderExists(host.fs, newOther)) {
                // The other side holds both folders, so nothing is renamed
                // there. When the old folder is gone from this side it was
                // deleted, whatever its likeness to the other folder: it is
                // removed once its files are (and the plan says so), rather
                // than left behind empty without a word.
                const bool gone = !support::TextEquals(oldOther, newOther) &&
                                  !support::FolderExists(host.fs, e.File());
                e.SetStatus(gone ? SyncLibItem_DeletedFolder : SyncLibItem_OK);
                continue;
            }
            if (preview) {
                e.SetStatusTested(SyncLibItem_RenamedFolder);
                pendingRenames = true;
                continue;
            }

            host.events.RaiseWorkStatus(
                c - 1, n,
                "Renaming " + oldOther + " to " + newOther + " and updating libraries...");
            std::vector<std::pair<std::string, std::string>> levels;
            bool renamed = false;
            try {
                renamed = RenameFolderPath(host.fs, oldOther, newOther, true, otherRoot, &levels);
            } catch (...) {
                // Levels renamed before the refusal have moved: their
                // records follow them before the error is reported.
                Repoint(levels);
                throw;
            }
            if (!renamed) {
                e.SetStatus(SyncLibItem_DeletedFolder);
                continue;
            }
            if (!byPath) byPath.emplace(items);
            byPath->RewriteInside(e);
            if (carried) carried->push_back(CarriedRename{entry, {}});
            Repoint(levels);
            e.SetStatusComplete(SyncLibItem_Modified);
            e.SetStatus(SyncLibItem_OK);
        }
    } catch (...) {
        // The renames done so far stand; their records must not be lost.
        PutBack(lib, pending);
        throw;
    }
    host.events.RaiseWorkStatus(-1, 0, "Finishing fixing renamed folders...");
    PutBack(lib, pending);
    return pendingRenames;
}

namespace {

// Leaves out every rename the plan does not name as it stands.
void KeepPlannedRenames(const ConfirmedPlan& plan, const Side& from, const Side& to) {
    const bool towardDir2 = std::string_view(to.word) == "dir2";
    for (const LibItemPtr& entry : *from.renamedFolders) {
        if (entry->Status() != SyncLibItem_RenamedFolder) continue;
        const PlanEntry* planned = plan.FindRename(towardDir2, entry->File());
        entry->SetStatusOverride(!planned ||
                                 !support::TextEquals(planned->sourceTo, entry->RenamedFolder()));
    }
}

}  // namespace

bool FixForRenamedFolders(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
                          const ConfirmedPlan* plan) {
    const Exclusions exclusions(settings, dir1, dir2);
    dir1.renamedFolders =
        CheckForRenamedAndDeletedFolders(host.events, exclusions, dir1.root, dir2.root,
                                         dir1.libraryFolders, dir1.folders, false, &dir1.scanLinks);
    dir2.renamedFolders =
        CheckForRenamedAndDeletedFolders(host.events, exclusions, dir1.root, dir2.root,
                                         dir2.libraryFolders, dir2.folders, false, &dir2.scanLinks);
    if (plan) {
        KeepPlannedRenames(*plan, dir1, dir2);
        KeepPlannedRenames(*plan, dir2, dir1);
    } else if (settings.showUI) {
        bool pending = ApplyRenamedFolders(host, dir1, dir2, true);
        pending |= ApplyRenamedFolders(host, dir2, dir1, true);
        if (pending) {
            host.events.RaiseWorkStatus(-1, 0, "Confirming renamed folders...");
            if (!ConfirmFolderChanges(host, dir1, dir2, 0)) return false;
        }
    }
    ApplyRenamedFolders(host, dir1, dir2, false);
    ApplyRenamedFolders(host, dir2, dir1, false);
    return true;
}

void FixForRenamedFolders_ForceMarkDelete(const Bindings& host, const Settings& settings,
                                          Side& dir1, Side& dir2) {
    const Exclusions exclusions(settings, dir1, dir2);
    dir1.renamedFolders =
        CheckForRenamedAndDeletedFolders(host.events, exclusions, dir1.root, dir2.root,
                                         dir1.libraryFolders, dir1.folders, true, &dir1.scanLinks);
    dir2.renamedFolders =
        CheckForRenamedAndDeletedFolders(host.events, exclusions, dir1.root, dir2.root,
                                         dir2.libraryFolders, dir2.folders, true, &dir2.scanLinks);
}

}  // namespace kelvo::engine
