#pragma once

#include <string>
#include <vector>

#include "kelvo/CSyncLibItem.h"

// The rows of the confirmation dialogs, as the dialogs show them: each row
// is a planned change on one record, named by the path on the side the
// change occurs to. The terminal dialogs, the plan and the tests share this.
namespace kvhost {

struct FileRow {
    kelvo::LibItemPtr item;  // the source-side record whose plan this is
    int kind = 0;            // StatusTested: 1 add, 2 replace, 3 delete
    bool towardDir2 = true;  // the change occurs to dir2
    std::string path;        // engine path on the side the change occurs to
};

struct FolderRow {
    kelvo::LibItemPtr item;  // the renamed-folder entry
    bool towardDir2 = true;
    std::string oldPath;  // engine paths on the side the change occurs to
    std::string newPath;  // empty for a folder deletion
};

// File rows in the order the dialog lists them: the changes to dir2 (adds,
// replacements, deletions), then those to dir1.
std::vector<FileRow> SynchRows(const std::string& dir1, const std::string& dir2,
                               const kelvo::CollectionPtr& colLib1,
                               const kelvo::CollectionPtr& colLib2);

// Folder rows: mode 0 the renames (StatusTested 4), mode 1 the deletions
// (StatusTested 5); changes to dir2 first.
std::vector<FolderRow> FolderRows(int mode, const std::string& dir1, const std::string& dir2,
                                  const kelvo::CollectionPtr& col1,
                                  const kelvo::CollectionPtr& col2);

}  // namespace kvhost
