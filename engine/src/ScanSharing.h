#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Settings.h"
#include "Side.h"
#include "kelvo/CSyncLibItem.h"

// A scan that finds a file as its side's history knows it (same path, byte
// for byte, and the same time) may file the history's record in its
// listing instead of a record of its own (Settings::scanHoldsHistory): a
// tree that did not change then costs one record a file on each side, not
// two. That holds only while nothing changes a record: the held records
// are kept when the scan found every file of both sides so, where no
// step has anything to change; any other scan gives its listing records of
// its own before it ends, as if nothing had been held. Every step that
// replaces a history lets go of held records first.
namespace kelvo::engine {

// Whether a run's scans may hold history records: the host asked for it
// (Settings::scanHoldsHistory) and nobody is asked anything between the
// steps (no ShowUI).
inline bool ScanMayHoldHistory(const Settings& settings) {
    return settings.scanHoldsHistory && !settings.showUI;
}

// The record the scan files for the file at `path` with these date, size
// and fingerprint: the history record of that path when `library` (null:
// none) holds it at rest with the same date, given the size and
// fingerprint and marked held; otherwise a record of its own. `held` tells
// which. Several threads may call this at once for different paths, while
// nothing changes `library`.
LibItemPtr ScannedRecord(const LibItemCollection* library, const std::string& path, double date,
                         int32_t size, uint64_t fingerprint, bool& held);

// The list of the side's history folder index for `folder` when it holds
// `files` (the folder's files as the scan found them, in order), every one
// of them a held record, and nothing else; null otherwise. The scan's
// folder then takes that list instead of one of its own: both list the
// folder's files in the order the last run saved them, and nothing changes
// either list while the records are held (GiveOwnRecords gives the
// folder a list of its own again).
CollectionPtr HistoryListFor(const Side& side, const CSyncLibItem& folder,
                             const std::vector<LibItemPtr>& files);

// After both sides were scanned, `held1` and `held2` being the held
// records each side's listing has: keeps them when every history record
// of both sides is held and neither listing has any other file (nothing
// changed: Side::scanHolds is set); otherwise gives both listings records
// of their own.
void SettleHeldRecords(Side& dir1, Side& dir2, std::size_t held1, std::size_t held2);

// Puts a record of its own in the side's listing (its file collection and
// its folders' sub-item lists) for each history record the listing holds,
// and gives every history record marked held its own fields back (no
// size, no fingerprint, no mark), also those no listing holds any more (a
// scan that failed). Does nothing when no history record is marked.
void GiveOwnRecords(Side& side);

}  // namespace kelvo::engine
