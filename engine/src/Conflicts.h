#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/CSyncLibItem.h"
#include "kelvo/Conflict.h"

// Conflict detection: once change detection has marked both sides' library
// records, the files changed on both sides since the last run are found and
// both records of each are given one shared ConflictMark, which the preview,
// the confirmations and the carrying-out passes read.
namespace kelvo::engine {

// What the run may do to each side, as far as settling a conflict needs it.
struct ConflictPermissions {
    bool copyInto1 = true;
    bool copyInto2 = true;
    bool deleteFrom1 = true;
    bool deleteFrom2 = true;
};

// The conflict of one file, from its record on each side and the scan's
// record of it (null where the side has none). nullopt when it is none:
// only one side (or neither) changed, both deleted it, or both changed it to
// the same size within the same whole second (or within `toleranceSeconds`,
// where one root keeps coarser times).
std::optional<ConflictMark> ClassifyConflict(const CSyncLibItem& record1,
                                             const CSyncLibItem* scanned1,
                                             const CSyncLibItem& record2,
                                             const CSyncLibItem* scanned2, ConflictMode mode,
                                             const ConflictPermissions& allowed,
                                             int64_t toleranceSeconds = 0);

// Marks every conflict between the two libraries (clearing old marks) and
// returns the marks in the order of library 1.
std::vector<std::shared_ptr<const ConflictMark>> MarkConflicts(
    LibItemCollection& lib1, const LibItemCollection& scan1, const std::string& root1,
    LibItemCollection& lib2, const LibItemCollection& scan2, const std::string& root2,
    ConflictMode mode, const ConflictPermissions& allowed, int64_t toleranceSeconds = 0);

// Takes the records of a conflict that was left alone out of both
// libraries, so that the next run finds the file again (as added on both
// sides, or on the side that still holds it) instead of taking the two
// different copies for a pair in step. A record missing from a history
// never causes a deletion.
void ForgetConflict(const ConflictMark& mark, LibItemCollection& lib1, LibItemCollection& lib2);

}  // namespace kelvo::engine
