/*
 * Turns the engine's plan into the rows a user reads, one row for each entry and in the same
 * order, with paths in host form. Skip entries get a row too, and only they are given a reason
 * here.
 */
#include "PlanBuilder.h"

#include "Roots.h"

namespace kvhost {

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
        // Only a folder rename has a second path; for the other kinds `to` keeps its default.
        if (e.kind == kelvo::PlanEntry::Kind::RenameFolder) c.to = ToNative(e.to);
        c.files = e.files;
        // The sense flips here: an entry with ticked false gives a row with unticked true.
        c.unticked = !e.ticked;
        c.conflict = e.conflictMark;
        changes.push_back(std::move(c));
    }
    return changes;
}

}  // namespace kvhost
