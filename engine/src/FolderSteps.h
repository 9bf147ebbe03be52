#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Bindings.h"
#include "Side.h"

// The passes behind the folder methods: carrying renames across, removing
// deleted folders, and the folder confirmation loop they share.
namespace kelvo::engine {

// One pass over this side's renamed-folder entries (made by
// CheckForRenamedAndDeletedFolders). With `preview` it only decides what
// would be done, marks the renames to confirm (StatusTested 4) and returns
// whether any is pending. Otherwise it renames each rename entry's old
// folder on the other side to the new name and rewrites the entries lying
// inside it. Every folder the rename moved on the other side (the renamed
// folder with all its sub-folders) takes its records along: this side's
// library records are re-pointed at the new paths (they move to the end of
// the library when the pass ends), and the other side's library and scan
// records as well, so that the synchronization finds every file of the tree
// where it now is. A rename refused by the platform ends the pass with that
// error after the records already re-pointed have been put back into the
// library.
// A rename carried out: its entry and this side's library records that
// moved with it, at their new paths.
struct CarriedRename {
    LibItemPtr entry;
    std::vector<LibItemPtr> records;
};
bool ApplyRenamedFolders(const Bindings& host, Side& thisSide, Side& otherSide, bool preview,
                         std::vector<CarriedRename>* carried = nullptr);

// Renames the folder `oldPath` to `newPath` level by level: every component
// in which the two differ (other than in letter case) is renamed, parents
// first. False, touching nothing more, when the paths do not share their
// first component and depth, when either is not inside `root`, or when a
// level's old and new names both exist. With `doRename` false it only tests.
// `renamedLevels`, when given, receives each (old, new) folder renamed, in
// the order of the renames.
bool RenameFolderPath(platform::FileSystem& fs, const std::string& oldPath,
                      const std::string& newPath, bool doRename, const std::string& root,
                      std::vector<std::pair<std::string, std::string>>* renamedLevels = nullptr);

// One pass over this side's deleted-folder entries: with `preview` it marks
// the folders to confirm (StatusTested 5) and returns whether any is
// pending; otherwise it removes each folder on the other side when it and
// its sub-folders hold no file and none of them is hidden, system or
// read-only.
bool ApplyDeletedFolders(const Bindings& host, const Side& thisSide, const Side& otherSide,
                         bool preview);

// Shows the folder confirmation (mode 0 renames, mode 1 deletions) until the
// user accepts it (true) or confirms a cancellation (false).
bool ConfirmFolderChanges(const Bindings& host, Side& dir1, Side& dir2, int16_t mode);

// The other side's form of a path of this side when it lies inside this
// side's root; the path itself otherwise (for messages only).
std::string RebaseForMessage(const std::string& path, const std::string& thisRoot,
                             const std::string& otherRoot);

}  // namespace kelvo::engine
