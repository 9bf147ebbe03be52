// How many files two scans disagree on, for scans large enough to be
// compared in ranges on several threads.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "ScanDifferences.h"
#include "Settings.h"
#include "Side.h"

namespace {

using kelvo::LibItemCollection;
using kelvo::LibItemPtr;

const double kDay = 44713.5;
// Dates count in days, so this is one second as a fraction of a day.
const double kSecond = 1.0 / 86400.0;

// A side scanned below `root` with the files `0 .. n-1` (in folders of 20),
// but for `left` and with `extra` after the file of that number.
struct Scan {
    std::set<int> edited, resized, left;
    // The default of -1 matches no file number, since those start at 0, so no extra file is added.
    int extraAfter = -1;
};

// Both sides get the same paths below their roots, so files of the two sides can pair only by what
// follows `root`.
void Fill(kelvo::engine::Side& side, const std::string& root, int n, const Scan& scan) {
    side.files = std::make_shared<LibItemCollection>();
    side.scannedRoot = root;
    auto add = [&](const std::string& rel, double date, int32_t size) {
        LibItemPtr item = kelvo::MakeLibItem(root + rel);
        item->SetModifiedDate(date);
        item->SetFileSize(size);
        side.files->Add(item, root + rel);
    };
    for (int i = 0; i < n; ++i) {
        if (!scan.left.count(i)) {
            add("d" + std::to_string(i / 20) + "\\f" + std::to_string(i) + ".txt",
                scan.edited.count(i) ? kDay + kSecond : kDay, scan.resized.count(i) ? 2 : 1);
        }
        // Stands outside the check of `left`, so the extra file is added even where its numbered
        // file is left out. After 25000 it is d1250\extra.txt.
        if (i == scan.extraAfter) add("d" + std::to_string(i / 20) + "\\extra.txt", kDay, 1);
    }
}

TEST(ScanDifferences, LargeScansAreCountedAsPairByPair) {
    struct Case {
        const char* name;
        Scan one, two;
        long differing;
    };
    const int n = 40000;
    const Scan same;
    // A file on one side only counts as one difference, as does a changed pair. The second case
    // gives 4 edited + 2 resized on dir1 + 1 edited on dir2 = 7. In the third, the extra file
    // moves dir2's later files one place on, so file 39000 still has to meet its own counterpart:
    // 2 edited + 1 extra = 3.
    const std::vector<Case> cases = {
        {"in step", same, same, 0},
        {"times and sizes at the edges of the ranges",
         Scan{{0, 19999, 20000, 39999}, {20001, 29999}, {}, -1}, Scan{{30000}, {}, {}, -1}, 7},
        {"a file on dir2 only, late", Scan{{100, 39000}, {}, {}, -1}, Scan{{}, {}, {}, 25000}, 3},
        {"a file on dir1 only, early", Scan{{}, {}, {}, 10}, Scan{{30001}, {}, {}, -1}, 2},
        {"a file missing from dir2 in the middle", Scan{{35000}, {}, {}, -1},
         Scan{{}, {}, {21000}, -1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelvo::engine::Settings settings;
        kelvo::engine::Side dir1("dir1", "Path1"), dir2("dir2", "Path2");
        Fill(dir1, "\\r1\\", n, c.one);
        Fill(dir2, "\\r2\\", n, c.two);
        EXPECT_EQ(kelvo::engine::CountDifferingScannedFiles(settings, dir1, dir2), c.differing);
    }
}

}  // namespace
