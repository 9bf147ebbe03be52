#include "FolderDetection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ChangeDetection.h"
#include "kelvo/platform/CaseFold.h"
#include "support/PathProcs.h"

namespace kelvo::engine {

namespace {

const std::string kChecking = "Checking for renamed and deleted folders...";

std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A text in the form in which TextEquals compares it: trimmed and folded,
// so that two texts are TextEquals exactly when their canonical forms are
// equal.
std::string Canonical(std::string_view s) {
    return platform::FoldCase(TrimSpaces(s));
}

// The name of a file record: its last path component (GetPathPart part 1).
std::string_view FileName(std::string_view path) {
    path = TrimSpaces(path);
    if (!path.empty() && path.back() == '\\') return path;
    const std::size_t pos = path.rfind('\\');
    return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

// The number of "\"-separated components, empty ones included (C:\A\B has 3).
int32_t Depth(std::string_view path) {
    return static_cast<int32_t>(std::count(path.begin(), path.end(), '\\')) + 1;
}

// The number of same-named files a candidate must hold: nine tenths of the
// vanished folder's files with the fraction dropped, or one for a folder of
// one or two files.
int32_t Threshold(int32_t files) {
    return files > 1 ? static_cast<int32_t>(std::floor(0.9 * files)) : 1;
}

uint64_t Pair(uint32_t high, uint32_t low) {
    return (static_cast<uint64_t>(high) << 32) | low;
}

// The scanned folders of one side, indexed for the two questions the
// detection asks: is a folder still there, and which folder of a given depth
// is the first in scan order to hold enough of a set of file names.
class ScannedFolderIndex {
  public:
    ScannedFolderIndex(const LibItemCollection& scanned, std::string root1, std::string root2)
        : root1_(std::move(root1)), root2_(std::move(root2)) {
        folders_.reserve(static_cast<std::size_t>(scanned.Count()));
        present_.reserve(static_cast<std::size_t>(scanned.Count()));
        for (const LibItemPtr& folder : scanned) {
            folders_.push_back(folder);
            present_.insert(Canonical(folder->File()));
        }
    }

    bool IsRoot(const std::string& canonical) const {
        return canonical == root1_ || canonical == root2_;
    }
    bool Contains(const std::string& canonical) const { return present_.count(canonical) != 0; }

    // The first scanned folder, in scan order, that is not a root, has
    // `depth` components and holds a same-named file for at least the
    // threshold share of the records in `missing`'s SubItems.
    LibItemPtr FindMatch(const CSyncLibItem& missing, int32_t depth) {
        const CollectionPtr& files = missing.SubItems();
        const int32_t k = files ? files->Count() : 0;
        if (k == 0) return nullptr;
        const int32_t t = Threshold(k);
        BuildNameIndex();

        // The vanished folder's names that occur at this depth at all, with
        // how many of its records carry each (each record counts once).
        std::vector<uint32_t> ids;
        ids.reserve(static_cast<std::size_t>(k));
        for (const LibItemPtr& file : *files) {
            auto found = nameIds_.find(Canonical(FileName(file->File())));
            if (found != nameIds_.end()) ids.push_back(found->second);
        }
        std::sort(ids.begin(), ids.end());
        struct Name {
            uint32_t id;
            int32_t count;
            const std::vector<uint32_t>* holders;  // folders of this depth holding it, scan order
        };
        std::vector<Name> names;
        int32_t total = 0;
        for (std::size_t i = 0; i < ids.size();) {
            std::size_t j = i;
            while (j < ids.size() && ids[j] == ids[i]) ++j;
            auto list = postings_.find(Pair(static_cast<uint32_t>(depth), ids[i]));
            if (list != postings_.end()) {
                names.push_back(Name{ids[i], static_cast<int32_t>(j - i), &list->second});
                total += static_cast<int32_t>(j - i);
            }
            i = j;
        }
        if (total < t) return nullptr;

        // A folder that holds none of the rarest names can reach at most the
        // records of the others; take rare names until the rest alone fall
        // short of the threshold. Every qualifying folder then holds one of
        // these "seed" names, so the earliest qualifying folder is found by
        // walking the seed lists merged in scan order.
        std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) {
            return a.holders->size() < b.holders->size();
        });
        std::size_t seeds = 0;
        int32_t seedCount = 0;
        while (total - seedCount >= t) seedCount += names[seeds++].count;

        struct Head {
            uint32_t position;
            std::size_t seed;
            std::size_t offset;
            bool operator>(const Head& other) const { return position > other.position; }
        };
        std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
        for (std::size_t s = 0; s < seeds; ++s) heads.push(Head{(*names[s].holders)[0], s, 0});
        uint32_t last = UINT32_MAX;
        while (!heads.empty()) {
            Head head = heads.top();
            heads.pop();
            const std::vector<uint32_t>& list = *names[head.seed].holders;
            if (head.offset + 1 < list.size())
                heads.push(Head{list[head.offset + 1], head.seed, head.offset + 1});
            if (head.position == last) continue;
            last = head.position;
            int32_t matches = 0;
            int32_t left = total;
            for (const Name& name : names) {
                left -= name.count;
                if (holds_.count(Pair(name.id, head.position))) matches += name.count;
                if (matches >= t) return folders_[head.position];
                if (matches + left < t) break;
            }
        }
        return nullptr;
    }

  private:
    void BuildNameIndex() {
        if (built_) return;
        built_ = true;
        for (uint32_t position = 0; position < folders_.size(); ++position) {
            const CSyncLibItem& folder = *folders_[position];
            if (IsRoot(Canonical(folder.File()))) continue;
            const CollectionPtr& files = folder.SubItems();
            if (!files || files->Count() == 0) continue;
            const auto depth =
                static_cast<uint32_t>(Depth(support::RemoveTrailingBackslash(folder.File())));
            for (const LibItemPtr& file : *files) {
                auto [it, added] = nameIds_.try_emplace(Canonical(FileName(file->File())),
                                                        static_cast<uint32_t>(nameIds_.size()));
                if (!holds_.insert(Pair(it->second, position)).second) continue;
                postings_[Pair(depth, it->second)].push_back(position);
            }
        }
    }

    std::string root1_;
    std::string root2_;
    std::vector<LibItemPtr> folders_;  // scan order
    std::unordered_set<std::string> present_;
    bool built_ = false;
    std::unordered_map<std::string, uint32_t> nameIds_;
    std::unordered_map<uint64_t, std::vector<uint32_t>> postings_;  // (depth, name) -> positions
    std::unordered_set<uint64_t> holds_;                            // (name, position)
};

}  // namespace

void CheckForRenamedAndDeletedFolders(EngineState& state, const CollectionPtr& libraryFolders,
                                      const CollectionPtr& scannedFolders, CollectionPtr& result,
                                      bool markAllDeleted) {
    result = std::make_shared<LibItemCollection>();
    const LibItemCollection& library = Require(libraryFolders, "the library folder index");
    const std::string root1 = Canonical(support::AddTrailingBackslash(state.Path1));
    const std::string root2 = Canonical(support::AddTrailingBackslash(state.Path2));
    std::optional<ScannedFolderIndex> scan;

    const int32_t n = library.Count();
    int32_t i = 0;
    for (const LibItemPtr& folder : library) {
        ++i;
        state.RaiseWorkStatus(i, n, kChecking);
        if (IsInExcludedFolder(state, folder->File() + "foo.$$$")) continue;
        const std::string canonical = Canonical(folder->File());
        if (canonical == root1 || canonical == root2) continue;
        if (!scan) scan.emplace(Require(scannedFolders, "the scanned folder index"), root1, root2);
        if (scan->Contains(canonical)) continue;

        const std::string oldPath = support::RemoveTrailingBackslash(folder->File());
        auto entry = std::make_shared<CSyncLibItem>();
        entry->SetFile(oldPath);
        if (!markAllDeleted) {
            state.RaiseWorkStatus(i, n, kChecking + " Finding match for " + folder->File());
            if (LibItemPtr match = scan->FindMatch(*folder, Depth(oldPath))) {
                const std::string newPath = support::RemoveTrailingBackslash(match->File());
                entry->SetRenamedFolder(newPath);
                entry->SetStatus(SyncLibItem_RenamedFolder);
                result->Add(entry, oldPath + " | to | " + newPath);
                continue;
            }
        }
        entry->SetStatus(SyncLibItem_DeletedFolder);
        result->Add(entry, oldPath);
    }
}

}  // namespace kelvo::engine
