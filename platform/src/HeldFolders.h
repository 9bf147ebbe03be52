#pragma once

// The folders below a root that one thread reached during a run of changes,
// kept open so that the next operation in the same folder acts in it
// without resolving its path beneath the root again (a first sync writes
// thousands of files into each folder, and every file took several such
// walks: its creation, its rename, the look at what it holds).
//
// When a held folder may be used again: only while the run of changes that
// opened it lasts (HoldFolders), so a folder reached before the run began
// (by the scan, before a plan waited for confirmation) is always reached
// anew, beneath its root and without links; and only while it is still the
// folder its path names beneath the root. Each reuse opens that path once
// more beneath the root (without links) and checks that it reaches the held
// folder (same device and inode): a folder above it renamed or moved by
// another program leaves the held folder itself as it was, and acting in it
// would act wherever it went; a link put in its place, or in place of a
// folder above it, is refused as ever. The stat of that open is the held
// folder's own, so it tells too what the folder holds now (its times, for
// the names cached of it, NameCache.h): one open and one stat a reuse.
// What can go unseen: a change of another program between our check of the
// folder and our change. No link is ever followed through a held folder:
// it is the folder that was reached beneath the root.

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "UniqueFd.h"

namespace kelvo::platform::detail {

struct OpenRoot;

struct HeldFolder {
    std::shared_ptr<const OpenRoot> root;  // kept open while the folder is held
    std::string relative;                  // below the root, as it was opened
    UniqueFd fd;                           // O_PATH folder descriptor
    struct stat st {};                     // as last seen, or after our own last change
    // The type of its file system (FileSystemType): asked once, of this
    // descriptor, which keeps that file system mounted for as long as it is
    // held; -1 not asked yet.
    int64_t fileSystemType = -1;
};

// A run of changes on the calling thread begins (`true`) or ends. Calls
// nest; when the outermost ends, every held folder of the thread is let go.
void HoldFolders(bool hold);
// Whether this thread holds folders now (inside HoldFolders(true) ... (false)).
bool FoldersHeldHere();

// The held folder `relative` below `root`, when this thread holds it and
// that path beneath the root still reaches it; `now` gets its stat. Null
// when it is not held, or was let go now because the path reaches another
// folder or none.
std::shared_ptr<HeldFolder> ReuseFolder(const OpenRoot* root, std::string_view relative,
                                        struct stat& now);

// Keeps the folder just opened as `fd` below `root` (stat `st`) while a run
// of changes lasts on this thread, and returns it; when none does, returns
// null and `fd` stays with the caller.
std::shared_ptr<HeldFolder> KeepFolder(const std::shared_ptr<const OpenRoot>& root,
                                       std::string_view relative, UniqueFd& fd,
                                       const struct stat& st);

// Whether a run of changes lasts on this thread.
bool HoldingFolders();

// The held folders at or below `relative` (below `root`; compared without
// regard to case) are let go: this process renamed or removed the entry
// there, which may be a folder above a held one. Costs nothing when the
// entry is a file.
void LetGoOfFoldersAt(const OpenRoot* root, std::string_view relative);

// How many folders this thread holds (tests use it).
std::size_t HeldFolderCount();

}  // namespace kelvo::platform::detail
