#include "ScanDifferences.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Exclusions.h"
#include "RecordWalk.h"

namespace kelvo::engine {

namespace {

// The fewest pairs a thread of its own compares: fewer cost more to hand
// over than they take.
constexpr std::size_t kPerThread = 4096;
constexpr std::size_t kMaxThreads = 4;

// A scan record's path below its root, without a copy: the part of its
// folder below the root and its name.
struct Relative {
    std::string_view folder;
    std::string_view name;
};

Relative RelativeTo(const CSyncLibItem& file, std::size_t rootLength) {
    const std::string_view folder = file.FolderPart();
    if (folder.size() >= rootLength) return {folder.substr(rootLength), file.NamePart()};
    // A record whose folder part is shorter than the root: a file at the
    // root whose path was not split at it.
    const std::size_t inName = rootLength - folder.size();
    const std::string_view name = file.NamePart();
    return {std::string_view(), name.substr(std::min(inName, name.size()))};
}

bool SameRelative(const Relative& a, const Relative& b) {
    if (a.folder.size() + a.name.size() != b.folder.size() + b.name.size()) return false;
    if (a.folder.size() == b.folder.size()) return a.folder == b.folder && a.name == b.name;
    std::string joinedA(a.folder), joinedB(b.folder);
    joinedA.append(a.name);
    joinedB.append(b.name);
    return joinedA == joinedB;
}

bool Alike(const CSyncLibItem& a, const CSyncLibItem& b) {
    return a.FileSize() == b.FileSize() && a.ModifiedDate() == b.ModifiedDate();
}

class Counter {
  public:
    Counter(const Settings& settings, const Side& dir1, const Side& dir2)
        : exclusions_(settings, dir1, dir2),
          excluding_(settings.extensions.count > 0 || settings.folders.count > 0),
          dir1_(dir1),
          dir2_(dir2) {}

    long Count() {
        // Both scans file their records folder by folder in the order their
        // listings give, so two folders in step mostly hold the same paths
        // in the same order: those pairs are compared as they come (a large
        // scan's in ranges on several threads at once), and only from the
        // first that differs on is each record looked up.
        const std::vector<CSyncLibItem*> one = RecordsOf(*dir1_.files);
        const std::vector<CSyncLibItem*> two = RecordsOf(*dir2_.files);
        const std::size_t common = std::min(one.size(), two.size());
        struct InStep {
            std::size_t apart = SIZE_MAX;  // the range's first pair that differs in path
            long count = 0;                // the pairs before it that differ in size or time
        };
        const std::size_t ranges = RangesFor(common, kPerThread, kMaxThreads);
        std::vector<InStep> steps(ranges);
        InRanges(common, ranges, [&](std::size_t r, std::size_t begin, std::size_t end) {
            InStep& step = steps[r];
            for (std::size_t i = begin; i < end; ++i) {
                if (i + kRecordsAhead < end) {
                    PrefetchRecord(one[i + kRecordsAhead]);
                    PrefetchRecord(two[i + kRecordsAhead]);
                }
                const CSyncLibItem& a = *one[i];
                const CSyncLibItem& b = *two[i];
                if (!SameRelative(RelativeTo(a, dir1_.scannedRoot.size()),
                                  RelativeTo(b, dir2_.scannedRoot.size()))) {
                    step.apart = i;
                    return;
                }
                if (!Alike(a, b) && !Excluded(a)) ++step.count;
            }
        });
        long count = 0;
        std::size_t apart = common;  // where the scans stop being in step
        for (std::size_t r = 0; r < ranges; ++r) {
            count += steps[r].count;
            if (steps[r].apart != SIZE_MAX) {
                apart = steps[r].apart;
                break;
            }
        }
        for (std::size_t i = apart; i < one.size(); ++i)
            count += Unmatched(*one[i], dir1_, dir2_, true);
        for (std::size_t i = apart; i < two.size(); ++i)
            count += Unmatched(*two[i], dir2_, dir1_, false);
        return count;
    }

  private:
    bool Excluded(const CSyncLibItem& file) const {
        return excluding_ && exclusions_.Excludes(file.File());
    }

    // 1 when `file` of `from` has no counterpart in `to` (or, with
    // `countChanged`, one with another size or time), and is not excluded.
    // A pair found from both sides is counted from `from == dir1` only.
    long Unmatched(const CSyncLibItem& file, const Side& from, const Side& to, bool countChanged) {
        const Relative rel = RelativeTo(file, from.scannedRoot.size());
        counterpart_.assign(to.scannedRoot).append(rel.folder).append(rel.name);
        const LibItemPtr* other = to.files->TryItem(counterpart_);
        const bool differs = other ? countChanged && !Alike(file, **other) : true;
        return differs && !Excluded(file) ? 1 : 0;
    }

    const Exclusions exclusions_;
    const bool excluding_;
    const Side& dir1_;
    const Side& dir2_;
    std::string counterpart_;
};

}  // namespace

long CountDifferingScannedFiles(const Settings& settings, const Side& dir1, const Side& dir2) {
    if (!dir1.files || !dir2.files || dir1.scannedRoot.empty() || dir2.scannedRoot.empty())
        return -1;
    return Counter(settings, dir1, dir2).Count();
}

}  // namespace kelvo::engine
