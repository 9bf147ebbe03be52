#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kelvo/Conflict.h"

namespace kelvo::engine {

// A list of exclusions as the host set it: the trimmed text and its entries.
struct ExclusionList {
    std::string text;
    std::vector<std::string> entries;  // entries 1..count stored at 0..count-1
    int32_t count = 0;
};

// How many of a side's files a run may delete before it asks (ShowUI) or
// refuses: more than `fraction` of the files the side holds and more than
// `minFiles` files. Off (fraction < 0) unless a host turns it on.
struct DeletionLimit {
    double fraction = -1;
    int32_t minFiles = 10;
    bool On() const { return fraction >= 0; }
};

// How a large history is loaded and saved on more than one thread: the
// fields of its text are read and its records made on a thread of their
// own while the caller files them, and a save's check of what is still on
// disk is shared by two threads. Fixed for a run; tests make both happen
// for small histories.
struct HistoryReadAhead {
    std::size_t from = 256 * 1024;  // text size (bytes) from which it reads ahead
    std::size_t batch = 512;        // steps handed over at once
    // Records of a side from which a save checks what is still on disk on
    // two threads.
    std::size_t saveSplitFrom = 16384;
};

// What the host chose for a run, read by the units and changed only by the
// engine's property setters.
struct Settings {
    std::string libName;       // the history file's name in each root
    ExclusionList extensions;  // "," separated extensions
    ExclusionList folders;     // "|" separated folders below either root
    bool recycle = false;      // removed and replaced files go to the trash
    bool showUI = false;       // ask the user before changes are made
    bool debugMode = false;    // a dry run: copies and deletions are not made
    ConflictMode conflictMode = ConflictMode::Newer;  // how files changed on both sides settle
    DeletionLimit deletionLimit;
    HistoryReadAhead readAhead;
    // The plan is worked out right after the scan, on the run's own
    // records, with nothing changed in between: the scan looks its files
    // up in the library for it as it files them.
    bool planFollowsScan = false;
    // The scan may file an unchanged file's history record in its listing
    // instead of a record of its own (see ScanSharing.h); the host changes
    // no record between the engine's steps.
    bool scanHoldsHistory = false;
};

// The throughput figures of the copy passes, in KB/s.
struct Throughput {
    double last = 0;    // the last pass run, preview passes included
    double toDir1 = 0;  // the pass that wrote into dir1
    double toDir2 = 0;  // the pass that wrote into dir2
};

}  // namespace kelvo::engine
