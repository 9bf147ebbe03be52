#pragma once

#include <string>

#include "Bindings.h"
#include "Exclusions.h"
#include "Side.h"

// Finding the folders of a side's library that have vanished from that side,
// and deciding for each whether it was renamed or deleted.
namespace kelvo::engine {

// Requires: one side's library folder index (LoadLibs) and the same side's
// scanned folder index (LoadPhysicalDirs). Effect: none on either index or
// the disk; returns a new collection of entries, one per library folder
// that has disappeared, in library order:
//   renamed: File = old path, RenamedFolder = new path, Status 4,
//            key "old | to | new";
//   deleted: File = old path, RenamedFolder = "", Status 5, key "old".
// A vanished folder is renamed to the first scanned folder (in scan order,
// roots left out) of the same depth that holds at least nine tenths of its
// file names (at least one when it held one or two files); otherwise, or
// always with `markAllDeleted`, it is deleted. Folders covered by a folder
// exclusion, folders at or below a link the scan found (`links`: not looked
// at) and the two roots (`path1`, `path2`) are never reported.
// Failure: error 91 when the library folder index is missing (or the
// scanned one, once a folder has vanished).
//
// The scanned folders are indexed once by depth and folded file name, so the
// work grows with the number of folders and files rather than with their
// product, and the answers are those of comparing every vanished folder with
// every scanned folder in turn.
CollectionPtr CheckForRenamedAndDeletedFolders(const Events& events, const Exclusions& exclusions,
                                               const std::string& path1, const std::string& path2,
                                               const CollectionPtr& libraryFolders,
                                               const CollectionPtr& scannedFolders,
                                               bool markAllDeleted,
                                               const ScanLinks* links = nullptr);

}  // namespace kelvo::engine
