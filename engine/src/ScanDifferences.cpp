#include "ScanDifferences.h"

#include <string>
#include <string_view>

#include "Exclusions.h"

namespace kelvo::engine {

namespace {

// The files of `from` that `to` does not hold alike (with `countChanged`
// false: only those it does not hold at all, so that a file on both sides
// is counted once).
long Unmatched(const Exclusions& exclusions, const Side& from, const Side& to, bool countChanged) {
    const LibItemCollection& files = *from.files;
    const LibItemCollection& others = *to.files;
    long count = 0;
    std::string counterpart = to.scannedRoot;
    const std::size_t rootLength = from.scannedRoot.size();
    for (const LibItemPtr& file : files) {
        const std::string& path = file->File();
        if (path.size() < rootLength || exclusions.Excludes(path)) continue;
        counterpart.resize(to.scannedRoot.size());
        counterpart.append(std::string_view(path).substr(rootLength));
        const LibItemPtr* other = others.TryItem(counterpart);
        if (!other) {
            ++count;
        } else if (countChanged && ((*other)->FileSize() != file->FileSize() ||
                                    (*other)->ModifiedDate() != file->ModifiedDate())) {
            ++count;
        }
    }
    return count;
}

}  // namespace

long CountDifferingScannedFiles(const Settings& settings, const Side& dir1, const Side& dir2) {
    if (!dir1.files || !dir2.files || dir1.scannedRoot.empty() || dir2.scannedRoot.empty())
        return -1;
    const Exclusions exclusions(settings, dir1, dir2);
    return Unmatched(exclusions, dir1, dir2, true) + Unmatched(exclusions, dir2, dir1, false);
}

}  // namespace kelvo::engine
