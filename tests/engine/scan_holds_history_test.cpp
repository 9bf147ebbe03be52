// A scan of an unchanged pair holds the histories' own records in its
// listings; a scan that finds anything else holds none of them by the time
// it ends. Either way a run plans, does and saves what it would without.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventLog.h"
#include "FaultyFileSystem.h"
#include "TempDir.h"
#include "TwoSides.h"
#include "kelvo/CSyncEngine.h"
#include "kelvo/Plan.h"
#include "kelvo/platform/Error.h"

namespace {

using kvtest::MtimeOf;
using kvtest::Recorder;

constexpr int64_t kT0 = 1700000000;
const char* const kLib = ".kvtest.lib";

struct Pair {
    explicit Pair(bool holds) {
        kvtest::OpenTwoSides(tmp_, engine_, kLib, &rec_);
        engine_.SetFileSystem(fs_);
        engine_.SetScanHoldsHistory(holds);
    }

    void Steps() {
        engine_.FixForRenamedFolders();
        engine_.FixForDeletedFoldersPrelim();
        engine_.Synchronize();
        engine_.FixForDeletedFoldersCarryOut();
        engine_.SaveLibs();
    }
    void Scan() {
        engine_.LoadLibs();
        engine_.LoadPhysicalDirs();
    }
    // A first run over the same `count` files (in three folders) on both
    // sides.
    void Baseline(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string f = "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt";
            tmp_.Write("one/" + f, "base " + f, kT0);
            tmp_.Write("two/" + f, "base " + f, kT0);
        }
        Scan();
        Steps();
        rec_.log.clear();
    }

    // Every entry below a side: path, content and time.
    std::vector<std::string> Tree(const std::string& side) const {
        std::vector<std::string> out;
        for (auto& e : std::filesystem::recursive_directory_iterator(tmp_.Native(side))) {
            std::string rel = std::filesystem::relative(e.path(), tmp_.Native(side)).string();
            if (rel == kLib) continue;  // compared apart: its time is the save's
            if (e.is_symlink() || (!e.is_regular_file() && !e.is_directory())) {
                out.push_back(rel + " (other)");
                continue;
            }
            std::string line = rel + (e.is_directory() ? "/" : "=" + tmp_.Read(side + "/" + rel));
            if (!e.is_directory()) line += "@" + std::to_string(MtimeOf(e.path().string()));
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // What a run leaves to compare with another pair's: the events, the
    // trees and the history files, each pair's root named "~".
    std::vector<std::string> Outcome() const {
        std::vector<std::string> out = rec_.log;
        for (const char* side : {"one", "two"}) {
            for (std::string& line : Tree(side)) out.push_back(std::string(side) + ": " + line);
            out.push_back(std::string(side) +
                          " history: " + tmp_.Read(std::string(side) + "/" + kLib));
        }
        const std::string root = tmp_.Engine();
        for (std::string& line : out)
            for (std::size_t at; (at = line.find(root)) != std::string::npos;)
                line.replace(at, root.size(), "~");
        return out;
    }

    kvtest::TempDir tmp_;
    kelvo::CSyncEngine engine_;
    Recorder rec_;
    std::shared_ptr<kvtest::FaultyFileSystem> fs_ = std::make_shared<kvtest::FaultyFileSystem>();
};

// How many of a side's listed files are its library's own records.
std::size_t HeldBy(const kelvo::CollectionPtr& listing, const kelvo::CollectionPtr& library) {
    std::size_t held = 0;
    for (const kelvo::LibItemPtr& record : *listing) {
        const kelvo::LibItemPtr* known = library->TryItem(record->File());
        if (known && *known == record) ++held;
    }
    return held;
}

// A listing of records of its own, each with what the scan saw; a library
// of records that show nothing of a scan.
void ExpectOwnRecords(const kelvo::CollectionPtr& listing, const kelvo::CollectionPtr& library) {
    EXPECT_EQ(HeldBy(listing, library), 0u);
    for (const kelvo::LibItemPtr& record : *listing) {
        EXPECT_NE(record->ScanFingerprint(), 0u) << record->File();
        EXPECT_FALSE(record->HeldForScan()) << record->File();
    }
    for (const kelvo::LibItemPtr& record : *library) {
        EXPECT_EQ(record->FileSize(), 0) << record->File();
        EXPECT_EQ(record->ScanFingerprint(), 0u) << record->File();
        EXPECT_FALSE(record->HeldForScan()) << record->File();
    }
}

TEST(ScanHoldsHistory, RunsAsWithoutAndHoldsOnlyWhereNothingChanged) {
    struct Case {
        const char* name;
        std::function<void(Pair&)> change;  // on disk, after the first run
        bool held;                          // the listings hold the histories' records
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](Pair&) {}, true},
        {"nothing changed, an extension excluded",
         [](Pair& p) { p.engine_.SetExtExclusions("txt"); }, true},
        {"an empty folder made on one", [](Pair& p) { p.tmp_.MakeDir("one/d0/empty"); }, true},
        {"a pipe beside the files",
         [](Pair& p) { ASSERT_EQ(mkfifo(p.tmp_.Native("two/d1/pipe").c_str(), 0600), 0); }, true},
        {"edited on one", [](Pair& p) { p.tmp_.Write("one/d1/f4.txt", "edited", kT0 + 10); },
         false},
        {"edited on both",
         [](Pair& p) {
             p.tmp_.Write("one/d1/f4.txt", "one's", kT0 + 10);
             p.tmp_.Write("two/d1/f4.txt", "two's", kT0 + 20);
         },
         false},
        {"added on two", [](Pair& p) { p.tmp_.Write("two/d2/new.txt", "new", kT0); }, false},
        {"deleted on one", [](Pair& p) { std::filesystem::remove(p.tmp_.Native("one/d0/f3.txt")); },
         false},
        {"a folder renamed on two",
         [](Pair& p) {
             std::filesystem::rename(p.tmp_.Native("two/d1"), p.tmp_.Native("two/moved"));
         },
         false},
        {"a folder deleted on one",
         [](Pair& p) { std::filesystem::remove_all(p.tmp_.Native("one/d2")); }, false},
        {"a file become a link on one",
         [](Pair& p) {
             std::filesystem::remove(p.tmp_.Native("one/d0/f0.txt"));
             std::filesystem::create_symlink("/etc/hostname", p.tmp_.Native("one/d0/f0.txt"));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> outcomes[2], plans[2];
        for (const bool holds : {false, true}) {
            Pair p(holds);
            p.Baseline(12);
            c.change(p);
            p.Scan();
            if (holds && c.held) {
                EXPECT_EQ(HeldBy(p.engine_.colDir1Files(), p.engine_.colLib1()), 12u);
                EXPECT_EQ(HeldBy(p.engine_.colDir2Files(), p.engine_.colLib2()), 12u);
                const kelvo::LibItemPtr& held =
                    p.engine_.colLib1()->Item(p.tmp_.Engine("one/d0/f0.txt"));
                EXPECT_EQ(held->FileSize(),
                          static_cast<int32_t>(std::string("base d0/f0.txt").size()));
                EXPECT_NE(held->ScanFingerprint(), 0u);
            } else {
                ExpectOwnRecords(p.engine_.colDir1Files(), p.engine_.colLib1());
                ExpectOwnRecords(p.engine_.colDir2Files(), p.engine_.colLib2());
            }
            for (const kelvo::PlanEntry& e : p.engine_.MakePlan(kelvo::PlanOptions{}).entries)
                plans[holds].push_back(std::to_string(static_cast<int>(e.kind)) + " " +
                                       e.path.substr(p.tmp_.Engine().size()));
            p.Steps();
            outcomes[holds] = p.Outcome();
        }
        EXPECT_EQ(plans[1], plans[0]);
        EXPECT_EQ(outcomes[1], outcomes[0]);
    }
}

// Many files: the folders read while the histories load are more than the
// reads keep pending, so the reads wait for the histories; a history that
// fails to load lets them go.
TEST(ScanHoldsHistory, ReadsThatWaitForTheHistoriesHoldThemAndGoOnWithoutThem) {
    Pair p(true);
    constexpr int kFiles = 30000;
    for (int i = 0; i < kFiles; ++i) {
        const std::string f =
            "d" + std::to_string(i % 60) + "/file-with-a-longer-name-" + std::to_string(i) + ".txt";
        p.tmp_.Write("one/" + f, "x", kT0);
        p.tmp_.Write("two/" + f, "x", kT0);
    }
    p.Scan();
    p.Steps();
    p.Scan();
    EXPECT_EQ(HeldBy(p.engine_.colDir1Files(), p.engine_.colLib1()), std::size_t{kFiles});
    EXPECT_EQ(HeldBy(p.engine_.colDir2Files(), p.engine_.colLib2()), std::size_t{kFiles});
    p.Steps();

    // A history that is no history: the load fails, and no read is left
    // waiting.
    p.tmp_.Write(std::string("two/") + kLib, std::string(4096, '\x01'));
    EXPECT_THROW(p.engine_.LoadLibs(), kelvo::Error);
}

// A scan that fails after it held records gives them back: the history's
// records show nothing of it, and the next scan holds them again.
TEST(ScanHoldsHistory, AFailedScanGivesTheHistoryItsRecordsBack) {
    Pair p(true);
    p.Baseline(12);
    // Two's folder cannot be read: its scan fails, while one's is filed.
    // (The pattern names the listing of the folder itself: "*.*" below it.)
    p.fs_->Add({kvtest::FsOp::List, p.tmp_.Engine("two") + "\\[*].[*]", EIO});
    p.engine_.LoadLibs();
    EXPECT_THROW(p.engine_.LoadPhysicalDirs(), kelvo::Error);
    EXPECT_FALSE(p.fs_->Failed().empty());
    for (const kelvo::LibItemPtr& record : *p.engine_.colLib1()) {
        EXPECT_EQ(record->FileSize(), 0) << record->File();
        EXPECT_EQ(record->ScanFingerprint(), 0u) << record->File();
        EXPECT_FALSE(record->HeldForScan()) << record->File();
    }
    for (const kelvo::LibItemPtr& record : *p.engine_.colLib2()) {
        EXPECT_EQ(record->FileSize(), 0) << record->File();
        EXPECT_FALSE(record->HeldForScan()) << record->File();
    }
    p.fs_->Clear();
    p.Scan();
    EXPECT_EQ(HeldBy(p.engine_.colDir1Files(), p.engine_.colLib1()), 12u);
}

// After a scan that held the histories' records, the steps that replace a
// history give the listings records of their own first: a new load and
// scan, and a merge, run as without.
TEST(ScanHoldsHistory, StepsThatReplaceAHistoryLetGoOfHeldRecords) {
    std::vector<std::string> outcomes[2];
    for (const bool holds : {false, true}) {
        Pair p(holds);
        p.Baseline(12);
        p.Scan();
        if (holds) {
            EXPECT_EQ(HeldBy(p.engine_.colDir1Files(), p.engine_.colLib1()), 12u);
        }
        const kelvo::CollectionPtr listing = p.engine_.colDir1Files();
        const kelvo::CollectionPtr library = p.engine_.colLib1();
        // A second load and scan over the first: the listing kept from
        // before holds records of its own.
        p.engine_.LoadLibs();
        ExpectOwnRecords(listing, library);
        p.engine_.LoadPhysicalDirs();
        if (holds) {
            EXPECT_EQ(HeldBy(p.engine_.colDir1Files(), p.engine_.colLib1()), 12u);
        }
        p.tmp_.Write("two/d0/f0.txt", "edited after the scan", kT0 + 30);
        p.engine_.SuperSynchronize();
        p.engine_.SaveLibs();
        outcomes[holds] = p.Outcome();
    }
    EXPECT_EQ(outcomes[1], outcomes[0]);
}

}  // namespace
