#include "FolderDetection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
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

// Canonical of a record's path, into `out` (its old text replaced); `path`
// is a buffer of the caller's, so that neither needs memory of its own
// for each record.
void CanonicalPathOf(const CSyncLibItem& record, std::string& path, std::string& out) {
    path.clear();
    record.AppendFile(path);
    platform::FoldCaseInto(TrimSpaces(path), out);
}

// The name of a file record: its last path component (GetPathPart part 1),
// trimmed.
std::string_view FileName(std::string_view path) {
    path = TrimSpaces(path);
    if (!path.empty() && path.back() == '\\') return path;
    const std::size_t pos = path.rfind('\\');
    // TextEquals compares names trimmed as well.
    return TrimSpaces(pos == std::string_view::npos ? path : path.substr(pos + 1));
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

// Appends the folded form of `text` (as FoldCase gives it) to `out`.
void AppendFolded(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            out.resize(start);
            out += platform::FoldCase(text);
            return;
        }
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    }
}

uint64_t HashText(std::string_view s) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The scanned folders of one side, indexed for the two questions the
// detection asks: is a folder still there, and which folder of a given depth
// is the first in scan order to hold enough of a set of file names.
//
// The name index is one sorted array of (name, depth, folder position)
// entries: the folders of one depth holding one name form a run, in scan
// order. Built once, on the first vanished folder.
class ScannedFolderIndex {
  public:
    ScannedFolderIndex(const LibItemCollection& scanned, std::string root1, std::string root2)
        : root1_(std::move(root1)), root2_(std::move(root2)) {
        folders_.reserve(static_cast<std::size_t>(scanned.Count()));
        present_.reserve(static_cast<std::size_t>(scanned.Count()));
        std::string path, canonical;
        for (const LibItemPtr& folder : scanned) {
            folders_.push_back(folder);
            CanonicalPathOf(*folder, path, canonical);
            present_.insert(canonical);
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
        struct Name {
            const Entry* begin;  // the folders of this depth holding it, scan order
            const Entry* end;
            int32_t count;
            std::size_t Holders() const { return static_cast<std::size_t>(end - begin); }
        };
        std::vector<Name> names;
        names.reserve(static_cast<std::size_t>(k));
        std::string folded;
        for (const LibItemPtr& file : *files) {
            folded.clear();
            AppendFolded(folded, FileName(file->File()));
            auto [first, last] = Holders(folded, HashText(folded), static_cast<uint32_t>(depth));
            if (first != last) names.push_back(Name{first, last, 1});
        }
        std::sort(names.begin(), names.end(),
                  [](const Name& a, const Name& b) { return a.begin < b.begin; });
        int32_t total = 0;
        std::size_t out = 0;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (out > 0 && names[out - 1].begin == names[i].begin) {
                ++names[out - 1].count;
            } else {
                names[out++] = names[i];
            }
            ++total;
        }
        names.resize(out);
        if (total < t) return nullptr;

        // A folder that holds none of the rarest names can reach at most the
        // records of the others; take rare names until the rest alone fall
        // short of the threshold. Every qualifying folder then holds one of
        // these "seed" names, so the earliest qualifying folder is found by
        // walking the seed runs merged in scan order.
        std::sort(names.begin(), names.end(),
                  [](const Name& a, const Name& b) { return a.Holders() < b.Holders(); });
        std::size_t seeds = 0;
        int32_t seedCount = 0;
        while (total - seedCount >= t) seedCount += names[seeds++].count;

        struct Head {
            uint32_t position;
            std::size_t seed;
            const Entry* next;
            bool operator>(const Head& other) const { return position > other.position; }
        };
        std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
        for (std::size_t s = 0; s < seeds; ++s)
            heads.push(Head{names[s].begin->position, s, names[s].begin});
        uint32_t last = UINT32_MAX;
        while (!heads.empty()) {
            Head head = heads.top();
            heads.pop();
            if (head.next + 1 != names[head.seed].end)
                heads.push(Head{(head.next + 1)->position, head.seed, head.next + 1});
            if (head.position == last) continue;
            last = head.position;
            int32_t matches = 0;
            int32_t left = total;
            for (const Name& name : names) {
                left -= name.count;
                if (Holds(name.begin, name.end, head.position)) matches += name.count;
                if (matches >= t) return folders_[head.position];
                if (matches + left < t) break;
            }
        }
        return nullptr;
    }

  private:
    struct Entry {
        uint64_t hash;
        uint32_t offset;  // of the folded name in text_
        uint32_t length;
        uint32_t depth;
        uint32_t position;  // in scan order
    };
    std::string_view NameOf(const Entry& e) const {
        return std::string_view(text_).substr(e.offset, e.length);
    }
    // Orders by name (hash first), then depth, then position.
    int CompareKey(const Entry& e, uint64_t hash, std::string_view name, uint32_t depth) const {
        if (e.hash != hash) return e.hash < hash ? -1 : 1;
        const int c = NameOf(e).compare(name);
        if (c != 0) return c < 0 ? -1 : 1;
        if (e.depth != depth) return e.depth < depth ? -1 : 1;
        return 0;
    }

    std::pair<const Entry*, const Entry*> Holders(std::string_view name, uint64_t hash,
                                                  uint32_t depth) const {
        const Entry* first = entries_.data();
        const Entry* last = first + entries_.size();
        const Entry* lo = std::partition_point(
            first, last, [&](const Entry& e) { return CompareKey(e, hash, name, depth) < 0; });
        const Entry* hi = std::partition_point(
            lo, last, [&](const Entry& e) { return CompareKey(e, hash, name, depth) == 0; });
        return {lo, hi};
    }
    static bool Holds(const Entry* begin, const Entry* end, uint32_t position) {
        const Entry* at =
            std::partition_point(begin, end, [&](const Entry& e) { return e.position < position; });
        return at != end && at->position == position;
    }

    void BuildNameIndex() {
        if (built_) return;
        built_ = true;
        for (uint32_t position = 0; position < folders_.size(); ++position) {
            const CSyncLibItem& folder = *folders_[position];
            const CollectionPtr& files = folder.SubItems();
            if (!files || files->Count() == 0) continue;
            if (IsRoot(Canonical(folder.File()))) continue;
            const auto depth =
                static_cast<uint32_t>(Depth(support::RemoveTrailingBackslash(folder.File())));
            for (const LibItemPtr& file : *files) {
                const auto offset = static_cast<uint32_t>(text_.size());
                AppendFolded(text_, FileName(file->File()));
                const auto length = static_cast<uint32_t>(text_.size() - offset);
                entries_.push_back(Entry{HashText(std::string_view(text_).substr(offset, length)),
                                         offset, length, depth, position});
            }
        }
        auto less = [this](const Entry& a, const Entry& b) {
            const int c = CompareKey(a, b.hash, NameOf(b), b.depth);
            return c != 0 ? c < 0 : a.position < b.position;
        };
        std::sort(entries_.begin(), entries_.end(), less);
        // A folder holding two records of one name holds that name once.
        entries_.erase(std::unique(entries_.begin(), entries_.end(),
                                   [this](const Entry& a, const Entry& b) {
                                       return a.position == b.position &&
                                              CompareKey(a, b.hash, NameOf(b), b.depth) == 0;
                                   }),
                       entries_.end());
    }

    std::string root1_;
    std::string root2_;
    std::vector<LibItemPtr> folders_;  // scan order
    std::unordered_set<std::string> present_;
    bool built_ = false;
    std::string text_;  // the folded names, end to end
    std::vector<Entry> entries_;
};

}  // namespace

CollectionPtr CheckForRenamedAndDeletedFolders(const Events& events, const Exclusions& exclusions,
                                               const std::string& path1, const std::string& path2,
                                               const CollectionPtr& libraryFolders,
                                               const CollectionPtr& scannedFolders,
                                               bool markAllDeleted, const ScanLinks* links) {
    auto result = std::make_shared<LibItemCollection>();
    const LibItemCollection& library = Require(libraryFolders, "the library folder index");
    const std::string root1 = Canonical(support::AddTrailingBackslash(path1));
    const std::string root2 = Canonical(support::AddTrailingBackslash(path2));
    std::optional<ScannedFolderIndex> scan;

    const int32_t n = library.Count();
    int32_t i = 0;
    // Without exclusions no folder is excluded.
    const bool excluding = exclusions.Any();
    std::string path, canonical;
    // The scan's folders are keyed by their paths: a folder found there
    // under its own path, byte for byte, is one the scan holds, and is left
    // as the index of the scan's canonical paths would leave it, without
    // folding a path. Only the others are looked at further.
    std::optional<LibItemCollection::OrderedFinder> scannedPaths;
    if (scannedFolders) scannedPaths.emplace(*scannedFolders);
    for (const LibItemPtr& folder : library) {
        ++i;
        events.RaiseWorkStatus(i, n, kChecking);
        if (scannedPaths) {
            path.clear();
            folder->AppendFile(path);
            const LibItemPtr* found = scannedPaths->TryItem(path);
            if (found && *found && (*found)->FileIs(path)) continue;
        }
        if (excluding && exclusions.InExcludedFolder(folder->File() + "foo.$$$")) continue;
        CanonicalPathOf(*folder, path, canonical);
        if (canonical == root1 || canonical == root2) continue;
        if (!scan) scan.emplace(Require(scannedFolders, "the scanned folder index"), root1, root2);
        if (scan->Contains(canonical)) continue;
        if (links && links->Covers(folder->File())) continue;

        const std::string oldPath = support::RemoveTrailingBackslash(folder->File());
        auto entry = MakeLibItem();
        entry->SetFile(oldPath);
        if (!markAllDeleted) {
            events.RaiseWorkStatus(i, n, kChecking + " Finding match for " + folder->File());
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
    return result;
}

}  // namespace kelvo::engine
