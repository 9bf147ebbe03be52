/*
 * Turns the plan recorded on two collections of records into flat rows for display. Both functions
 * walk the same pair of views, dir1's records first and then dir2's, and pick records by
 * StatusTested. Each path is rebased from the side that holds the record to the side that will
 * change, so a row names the place where the change happens.
 */
#include "ConfirmRows.h"

#include "Roots.h"

namespace kvhost {

std::vector<FileRow> SynchRows(const std::string& dir1, const std::string& dir2,
                               const kelvo::CollectionPtr& colLib1,
                               const kelvo::CollectionPtr& colLib2) {
    std::vector<FileRow> rows;
    // The view of dir2 shows the plan recorded on the records of dir1.
    struct View {
        const kelvo::CollectionPtr* col;
        const std::string* source;
        const std::string* target;
        bool towardDir2;
    };
    // The views point at the parameters and copy nothing, so they are good only during this call.
    // The order of the two entries fixes the order of the rows.
    const View views[] = {{&colLib1, &dir1, &dir2, true}, {&colLib2, &dir2, &dir1, false}};
    for (const View& v : views) {
        // A null collection adds no rows; the other side is still listed.
        if (!*v.col) continue;
        // One pass over the collection per status groups the rows by kind, while records of one
        // kind keep their collection order. This relies on the three status values being
        // consecutive.
        for (int kind = kelvo::SyncLibItem_Added; kind <= kelvo::SyncLibItem_Deleted; ++kind) {
            for (const kelvo::LibItemPtr& item : **v.col) {
                if (item->StatusTested() != kind) continue;
                rows.push_back(
                    FileRow{item, kind, v.towardDir2, Rebase(item->File(), *v.source, *v.target)});
            }
        }
    }
    return rows;
}

std::vector<FolderRow> FolderRows(int mode, const std::string& dir1, const std::string& dir2,
                                  const kelvo::CollectionPtr& col1,
                                  const kelvo::CollectionPtr& col2) {
    std::vector<FolderRow> rows;
    // Any mode other than 0 selects the deletions.
    const int wanted =
        mode == 0 ? kelvo::SyncLibItem_RenamedFolder : kelvo::SyncLibItem_DeletedFolder;
    struct View {
        const kelvo::CollectionPtr* col;
        const std::string* source;
        const std::string* target;
        bool towardDir2;
    };
    const View views[] = {{&col1, &dir1, &dir2, true}, {&col2, &dir2, &dir1, false}};
    for (const View& v : views) {
        if (!*v.col) continue;
        for (const kelvo::LibItemPtr& item : **v.col) {
            if (item->StatusTested() != wanted) continue;
            FolderRow row{item, v.towardDir2, Rebase(item->File(), *v.source, *v.target), ""};
            // For a deletion newPath stays empty, which is how a reader of the row tells the two
            // apart.
            if (mode == 0) row.newPath = Rebase(item->RenamedFolder(), *v.source, *v.target);
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

}  // namespace kvhost
