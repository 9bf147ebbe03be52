/*
 * Indexes a plan so that the steps carrying it out can look up whether a ticked entry covers what
 * they are about to do. The constructor sorts the ticked entries into three tables, and the Find
 * methods share one lookup that returns a pointer into the stored plan, or null when no entry
 * matches. Those pointers last no longer than this object.
 */
#include "ConfirmedPlan.h"

#include "kelvo/platform/CaseFold.h"

namespace kelvo::engine {

namespace {

// The side digit comes first, so the same path toward dir1 and dir2 gives two keys: "1" or "2"
// followed by the case-folded path.
std::string Key(bool towardDir2, const std::string& path) {
    std::string key(1, towardDir2 ? '2' : '1');
    key += platform::FoldCase(path);
    return key;
}

}  // namespace

ConfirmedPlan::ConfirmedPlan(Plan plan) : plan_(std::move(plan)) {
    for (std::size_t i = 0; i < plan_.entries.size(); ++i) {
        const PlanEntry& e = plan_.entries[i];
        if (!e.ticked) continue;
        switch (e.kind) {
            case PlanEntry::Kind::Add:
            case PlanEntry::Kind::Replace:
            case PlanEntry::Kind::Delete:
                // emplace keeps the first entry when two fold to the same key.
                files_.emplace(Key(e.towardDir2, e.path), i);
                break;
            case PlanEntry::Kind::RenameFolder:
                // Keyed by the old path, because FindRename is asked with `source`.
                renames_.emplace(Key(e.towardDir2, e.source), i);
                break;
            case PlanEntry::Kind::RemoveFolder:
                removals_.emplace(Key(e.towardDir2, e.path), i);
                break;
            case PlanEntry::Kind::Skip:
                break;
        }
    }
}

const PlanEntry* ConfirmedPlan::Find(const Index& index, bool towardDir2,
                                     const std::string& path) const {
    auto it = index.find(Key(towardDir2, path));
    return it == index.end() ? nullptr : &plan_.entries[it->second];
}

const PlanEntry* ConfirmedPlan::FindFile(bool towardDir2, const std::string& path) const {
    return Find(files_, towardDir2, path);
}
const PlanEntry* ConfirmedPlan::FindRename(bool towardDir2, const std::string& source) const {
    return Find(renames_, towardDir2, source);
}
const PlanEntry* ConfirmedPlan::FindRemoval(bool towardDir2, const std::string& path) const {
    return Find(removals_, towardDir2, path);
}

}  // namespace kelvo::engine
