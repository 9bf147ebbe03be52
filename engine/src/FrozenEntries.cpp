#include "FrozenEntries.h"

#include <string>
#include <string_view>
#include <unordered_set>

#include "kelvo/platform/CaseFold.h"
#include "support/PathProcs.h"

namespace kelvo::engine {

namespace {

// The frozen paths, relative to a root, folded, without a trailing '\'.
class FrozenSet {
  public:
    void Add(std::string_view relative) {
        while (!relative.empty() && relative.back() == '\\') relative.remove_suffix(1);
        if (!relative.empty()) paths_.insert(platform::FoldCase(relative));
    }
    bool Empty() const { return paths_.empty(); }

    // True when `relative` (a file path, or a folder path ending in '\') is
    // a frozen path or lies below one.
    bool Covers(std::string_view relative) const {
        std::string folded = platform::FoldCase(relative);
        while (!folded.empty() && folded.back() == '\\') folded.pop_back();
        for (std::size_t at = 0;;) {
            const std::size_t slash = folded.find('\\', at);
            if (paths_.count(folded.substr(0, slash)) != 0) return true;
            if (slash == std::string::npos) return false;
            at = slash + 1;
        }
    }

  private:
    std::unordered_set<std::string> paths_;
};

std::string Base(const Side& side) {
    return support::AddTrailingBackslash(side.root);
}

// The part of `path` below `base`, or nothing when it does not lie there.
bool Relative(std::string_view path, const std::string& base, std::string_view& relative) {
    if (path.size() < base.size() || !platform::EqualsNoCase(path.substr(0, base.size()), base))
        return false;
    relative = path.substr(base.size());
    return true;
}

// A collection without the records the set covers (in the same order); the
// removed ones go to `removed` when given.
CollectionPtr Without(const CollectionPtr& collection, const std::string& base,
                      const FrozenSet& frozen, HeldRecords* removed, bool keyed) {
    if (!collection) return collection;
    auto kept = std::make_shared<LibItemCollection>();
    kept->Reserve(static_cast<std::size_t>(collection->Count()));
    for (const LibItemPtr& record : *collection) {
        const std::string path = record->File();  // `relative` is part of it
        std::string_view relative;
        if (Relative(path, base, relative) && frozen.Covers(relative)) {
            if (removed) removed->Hold(*record);
            continue;
        }
        if (keyed) {
            kept->Add(record, path);
        } else {
            kept->Add(record);
        }
    }
    return kept;
}

// The folder index without the frozen folders, and each remaining folder's
// files without the frozen ones. The folder records of the scan are left as
// they are apart from their file lists; a history folder left without files
// goes, as a history folder only exists for the files it holds.
CollectionPtr FoldersWithout(const CollectionPtr& folders, const std::string& base,
                             const FrozenSet& frozen, bool history) {
    if (!folders) return folders;
    auto kept = std::make_shared<LibItemCollection>();
    for (const LibItemPtr& folder : *folders) {
        const std::string path = folder->File();  // `relative` is part of it
        std::string_view relative;
        const bool below = Relative(path, base, relative);
        if (below && !relative.empty() && frozen.Covers(relative)) continue;
        if (folder->SubItems()) {
            folder->SetSubItems(Without(folder->SubItems(), base, frozen, nullptr, false));
            if (history && folder->SubItems()->Count() == 0) continue;
        }
        kept->Add(folder, path);
    }
    return kept;
}

void Freeze(Side& side, const FrozenSet& frozen) {
    const std::string base = Base(side);
    side.files = Without(side.files, base, frozen, nullptr, true);
    side.folders = FoldersWithout(side.folders, base, frozen, false);
    side.library = Without(side.library, base, frozen, side.held.get(), true);
    side.libraryFolders = FoldersWithout(side.libraryFolders, base, frozen, true);
}

}  // namespace

void FreezeSkippedEntries(Side& dir1, Side& dir2) {
    FrozenSet frozen;
    for (const Side* side : {&dir1, &dir2}) {
        const std::string base = Base(*side);
        for (const SkippedEntry& entry : side->skipped) {
            if (entry.kind == SkipKind::Unrepresentable) continue;
            std::string_view relative;
            if (Relative(entry.path, base, relative)) frozen.Add(relative);
        }
    }
    if (frozen.Empty()) return;
    Freeze(dir1, frozen);
    Freeze(dir2, frozen);
}

}  // namespace kelvo::engine
