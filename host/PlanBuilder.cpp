#include "PlanBuilder.h"

#include <optional>
#include <string>
#include <unordered_map>

#include "Roots.h"
#include "kelvo/CSyncLibItem.h"
#include "kelvo/platform/CaseFold.h"

namespace kvhost {

namespace {

std::string Key(bool towardDir2, const std::string& path) {
    return (towardDir2 ? "2" : "1") + kelvo::platform::FoldCase(path);
}

// Calls `visit` with each folder above `path`, deepest first, until it
// returns false.
template <typename Visit>
void ForEachAncestor(const std::string& path, Visit visit) {
    std::size_t pos = path.rfind('\\');
    while (pos != std::string::npos && pos > 0) {
        if (!visit(path.substr(0, pos))) return;
        pos = path.rfind('\\', pos - 1);
    }
}

}  // namespace

std::vector<PlannedChange> BuildPlan(const PlanCapture& capture) {
    const std::vector<CapturedFolder>& renames = capture.renames;
    const std::vector<CapturedFile>& files = capture.files;

    std::unordered_map<std::string, std::size_t> renameByOld;
    for (std::size_t r = 0; r < renames.size(); ++r) {
        if (!renames[r].unticked)
            renameByOld.emplace(Key(renames[r].towardDir2, renames[r].sourceOld), r);
    }
    std::unordered_map<std::string, std::size_t> addBySource;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].kind == kelvo::SyncLibItem_Added) {
            addBySource.emplace(Key(files[i].towardDir2, files[i].sourcePath), i);
        }
    }

    // A deleted file under a renamed folder whose counterpart appears under
    // the new name: moved (same time) or moved and changed.
    std::vector<long> moved(renames.size(), 0);
    std::vector<bool> hide(files.size(), false);
    std::vector<int> kind(files.size(), 0);
    for (std::size_t i = 0; i < files.size(); ++i) kind[i] = files[i].kind;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const CapturedFile& f = files[i];
        if (f.kind != kelvo::SyncLibItem_Deleted) continue;
        std::optional<std::size_t> rename;
        ForEachAncestor(f.sourcePath, [&](const std::string& folder) {
            auto it = renameByOld.find(Key(f.towardDir2, folder));
            if (it == renameByOld.end()) return true;
            rename = it->second;
            return false;
        });
        if (!rename) continue;
        const CapturedFolder& rn = renames[*rename];
        auto add =
            addBySource.find(Key(f.towardDir2, Rebase(f.sourcePath, rn.sourceOld, rn.sourceNew)));
        if (add == addBySource.end()) continue;
        hide[i] = true;
        if (files[add->second].date == f.date) {
            hide[add->second] = true;
            ++moved[*rename];
        } else {
            kind[add->second] = kelvo::SyncLibItem_Modified;
        }
    }

    // A sub-folder entry that its renamed parent carries along: the
    // outermost such parent takes its files.
    std::vector<std::optional<std::size_t>> coveredBy(renames.size());
    for (std::size_t r = 0; r < renames.size(); ++r) {
        const CapturedFolder& child = renames[r];
        ForEachAncestor(child.sourceOld, [&](const std::string& folder) {
            auto it = renameByOld.find(Key(child.towardDir2, folder));
            if (it != renameByOld.end()) {
                const CapturedFolder& parent = renames[it->second];
                if (kelvo::platform::EqualsNoCase(
                        Rebase(child.sourceOld, parent.sourceOld, parent.sourceNew),
                        child.sourceNew)) {
                    coveredBy[r] = it->second;
                }
            }
            return true;
        });
    }
    for (std::size_t r = 0; r < renames.size(); ++r) {
        if (!coveredBy[r]) continue;
        // Follow to the outermost rename that is not itself covered.
        std::size_t top = *coveredBy[r];
        while (coveredBy[top]) top = *coveredBy[top];
        moved[top] += moved[r];
    }

    std::vector<PlannedChange> plan;
    for (std::size_t r = 0; r < renames.size(); ++r) {
        if (coveredBy[r]) continue;
        PlannedChange c;
        c.kind = PlannedChange::RenameFolder;
        c.towardDir2 = renames[r].towardDir2;
        c.path = ToNative(renames[r].oldPath);
        c.to = ToNative(renames[r].newPath);
        c.files = moved[r];
        c.unticked = renames[r].unticked;
        plan.push_back(c);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (hide[i]) continue;
        PlannedChange c;
        c.kind = kind[i] == kelvo::SyncLibItem_Added      ? PlannedChange::Add
                 : kind[i] == kelvo::SyncLibItem_Modified ? PlannedChange::Replace
                                                          : PlannedChange::Delete;
        c.towardDir2 = files[i].towardDir2;
        c.path = ToNative(files[i].path);
        c.unticked = files[i].unticked;
        plan.push_back(c);
    }
    for (const CapturedFolder& d : capture.deletions) {
        PlannedChange c;
        c.kind = PlannedChange::RemoveFolder;
        c.towardDir2 = d.towardDir2;
        c.path = ToNative(d.oldPath);
        c.unticked = d.unticked;
        plan.push_back(c);
    }
    return plan;
}

std::vector<PlannedChange> PlannedChanges(const kelvo::Plan& plan) {
    std::vector<PlannedChange> changes;
    for (const kelvo::PlanEntry& e : plan.entries) {
        PlannedChange c;
        switch (e.kind) {
            case kelvo::PlanEntry::Kind::RenameFolder:
                c.kind = PlannedChange::RenameFolder;
                break;
            case kelvo::PlanEntry::Kind::RemoveFolder:
                c.kind = PlannedChange::RemoveFolder;
                break;
            case kelvo::PlanEntry::Kind::Add:
                c.kind = PlannedChange::Add;
                break;
            case kelvo::PlanEntry::Kind::Replace:
                c.kind = PlannedChange::Replace;
                break;
            case kelvo::PlanEntry::Kind::Delete:
                c.kind = PlannedChange::Delete;
                break;
            case kelvo::PlanEntry::Kind::Skip:
                c.kind = PlannedChange::Skip;
                c.reason = NativeText(e.reason);
                break;
        }
        c.towardDir2 = e.towardDir2;
        c.path = ToNative(e.path);
        if (e.kind == kelvo::PlanEntry::Kind::RenameFolder) c.to = ToNative(e.to);
        c.files = e.files;
        c.unticked = !e.ticked;
        c.conflict = e.conflictMark;
        changes.push_back(std::move(c));
    }
    return changes;
}

}  // namespace kvhost
