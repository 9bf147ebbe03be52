#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "HeldRecords.h"
#include "kelvo/CSyncLibItem.h"
#include "kelvo/SkippedEntry.h"

namespace kelvo::engine {

struct ScanLookUps;

// The symbolic links a scan found in place of a file or folder. Links are
// never followed, so what the history knew at or below one was not looked
// at: none of it may be taken as deleted, on either side.
class ScanLinks {
  public:
    // `path`: the link's full path in engine form.
    void Add(std::string_view path);
    bool Empty() const { return links_.empty(); }
    void Clear() { links_.clear(); }
    // The link (its path as the scan found it) that `path` (engine form; a
    // folder with or without its trailing '\') is or lies below, compared
    // without regard to case; null when there is none.
    const std::string* Covering(std::string_view path) const;
    bool Covers(std::string_view path) const { return Covering(path) != nullptr; }

  private:
    // By folded path with a trailing '\'.
    std::unordered_map<std::string, std::string> links_;
};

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
    // The links among them.
    ScanLinks scanLinks;
    // The temporary files of runs no longer running that the last scan
    // found (engine paths); the scan removes them once both trees are read.
    std::vector<std::string> leftovers;
    // What the history keeps as it was whatever the run does (HeldRecords.h);
    // shared, so that a pass holding a record needs no writable side.
    std::shared_ptr<HeldRecords> held = std::make_shared<HeldRecords>();
    std::vector<SkippedEntry> skipped;  // what the last scan could not take, in scan order
    // The look-ups of the last scan's files in the library, made while the
    // scan filed them (Settings::planFollowsScan), for the plan that
    // follows; dropped by every step that changes a record.
    std::shared_ptr<const ScanLookUps> scanLookUps;
    // The scan's listing holds this side's history records for its files
    // (ScanSharing.h): nothing changed since the last run.
    bool scanHolds = false;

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
