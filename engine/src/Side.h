#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "kelvo/CSyncLibItem.h"

namespace kelvo::engine {

// One of the two folders of a pair and everything the engine knows of it
// between two calls: its root, its history (the library and the library's
// folder index), what the last scan found there, the folders that have
// vanished from it since the last run, and the permissions named after it.
struct Side {
    Side(const char* word, const char* property) : word(word), property(property) {}

    const char* word;      // "dir1" / "dir2", as messages name the side
    const char* property;  // "Path1" / "Path2", the property that sets the root

    std::string root;              // engine form, as the host set it
    CollectionPtr library;         // the history: one record per file, by path
    CollectionPtr libraryFolders;  // the history's files grouped by folder
    CollectionPtr files;           // the scan: one record per file, by path
    CollectionPtr folders;         // the scan's files grouped by folder
    CollectionPtr renamedFolders;  // vanished folders: renamed or deleted
    // The root the last scan listed (with its trailing '\'), and the
    // entries it left out of `files` and `folders` (links, the engine's own
    // files; folded full paths): with `files` and `folders`, every name
    // the scan saw.
    std::string scannedRoot;
    std::unordered_set<std::string> scanOmitted;

    bool copyInto = false;    // files may be added to or replaced on this side
    bool deleteFrom = false;  // files and folders may be deleted from this side

    // The library file was created (empty) by this engine's LoadLibs and
    // has not been saved since: a run that stops before saving removes it.
    bool createdLibrary = false;

    // How finely the root's file system keeps modification times (100 ns
    // units; 1: exactly), found when the tree is scanned.
    int64_t timeStep = 1;
};

// Fails with error 91 ("Object variable or With block variable not set",
// naming the collection) when a step needs a collection no earlier step made.
LibItemCollection& Require(const CollectionPtr& collection, const char* name);

}  // namespace kelvo::engine
