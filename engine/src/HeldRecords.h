#pragma once

#include <vector>

#include "kelvo/CSyncLibItem.h"

namespace kelvo::engine {

// Records a side's history keeps as they were, whatever this run saw or
// did: a deletion that failed on the other side (kept, so that the next run
// sees the file deleted again and tries once more instead of forgetting
// it), and the records of a part of the tree the run left alone (an
// unreadable folder, a skipped entry). SaveLibs writes them after the
// library's own records, unless the library writes the same path itself.
struct HeldRecords {
    std::vector<LibItemPtr> records;  // copies: File and ModifiedDate matter

    void Hold(const CSyncLibItem& record) { records.push_back(record.CloneObject()); }
    void Clear() { records.clear(); }
    bool Empty() const { return records.empty(); }
};

}  // namespace kelvo::engine
