#pragma once

#include <memory>

#include "Bindings.h"
#include "Settings.h"
#include "Side.h"

// The scan of both trees into the file and folder collections.
namespace kelvo::engine {

// Lists both trees into new file and folder collections of their sides.
//
// Requires: `host.fs` set; the roots of both sides named (the libraries
// need not be loaded). Effect: confines the file system to the two roots
// (ConfineTo); gives each side new file and folder collections, the links
// it found (not followed, nothing below them is taken as deleted), the
// entries it left alone (such as an unreadable sub-folder: frozen on both
// sides, see FrozenEntries.h) and the time step of its root; outside a dry
// run (debugMode) removes the temporary files that ended runs left. Links,
// the library file and the engine's temporary files are never listed.
// Returns whether files were found locked (never: no file is tested).
// Failure: before anything is listed, when a root is blank, spelled with
// "." or "..", missing, no folder, or the roots overlap; when a root cannot
// be read; when a listing step fails otherwise (with ShowUI the user may
// retry it).
//
// With `ahead` (see StartScanAhead) the folders it has read already are
// taken from it when it read the same roots through the same file system,
// with the same library name, and the load it was started with ended at
// most a second ago; otherwise it is dropped and every folder is read now.
// The records, their order, the errors and the events are the same either
// way.
class ScanAhead;
bool LoadPhysicalDirs(const Bindings& host, const Settings& settings, Side& dir1, Side& dir2,
                      std::shared_ptr<ScanAhead> ahead = nullptr);

// Starts reading both trees ahead, on the scan's pool of threads, for a
// scan that follows at once: called when the load has opened the roots, so
// that the folders are read while the histories are parsed. Null when it
// cannot help or could mislead: the file system lists on one thread only,
// the user may be asked something during the load (ShowUI: the scan could
// start long after), or a root is unusable (the scan reports that itself).
// Reads only; `fs` is kept alive while it reads.
std::shared_ptr<ScanAhead> StartScanAhead(std::shared_ptr<platform::FileSystem> fs,
                                          const Settings& settings, const Side& dir1,
                                          const Side& dir2);
// The load that `ahead` was started with has ended: the scan must follow
// within a second to take what was read.
void LoadEnded(ScanAhead& ahead);
// The histories the load made: from now on, the reads ahead may hold their
// records (Settings::scanHoldsHistory). Nothing may change them until the
// scan has ended.
void HistoriesLoaded(ScanAhead& ahead, CollectionPtr history1, CollectionPtr history2);

}  // namespace kelvo::engine
