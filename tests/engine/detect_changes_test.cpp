// Marking a side's library Added, Modified or Deleted against its scan, and
// the two exclusion tests.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChangeDetection.h"
#include "Engine.h"
#include "EventLog.h"
#include "TempDir.h"
#include "kelvo/CSyncEngine.h"
#include "kelvo/platform/FileTime.h"

namespace {

using kvtest::StatusLog;

using kelvo::CollectionPtr;
using kelvo::CSyncEngine;
using kelvo::CSyncLibItem;
using kelvo::LibItemCollection;
using kelvo::LibItemPtr;
using kelvo::platform::MakeDate;
using testing::ElementsAre;

const double kDay = MakeDate(2022, 6, 1, 12, 0, 0);
const double kSecond = 1.0 / 86400.0;

LibItemPtr Item(const std::string& file, double date, int32_t size = 0) {
    auto item = kelvo::MakeLibItem();
    item->SetFile(file);
    item->SetModifiedDate(date);
    item->SetFileSize(size);
    return item;
}

CollectionPtr Keyed(const std::vector<LibItemPtr>& items) {
    auto col = std::make_shared<LibItemCollection>();
    for (const LibItemPtr& item : items) col->Add(item, item->File());
    return col;
}

std::map<std::string, int> Statuses(const CollectionPtr& col) {
    std::map<std::string, int> out;
    for (const LibItemPtr& item : *col) out[item->File()] = item->Status();
    return out;
}

class DetectTest : public testing::Test {
  protected:
    void SetUp() override {
        engine_.SetPath1("\\data\\one");
        engine_.SetPath2("\\data\\two\\");
        engine_.SetEventSink(&log_);
    }
    void Exclude(const std::string& exts, const std::string& folders) {
        engine_.SetExtExclusions(exts);
        engine_.SetFolderExclusions(folders);
    }
    kelvo::engine::Exclusions Exclusions() {
        const kelvo::engine::Engine& e = kelvo::engine::Internals(engine_);
        return kelvo::engine::Exclusions(e.settings, e.dir1, e.dir2);
    }
    void Walk(CollectionPtr& lib, CollectionPtr& dir) {
        const kelvo::engine::Events events(&log_);
        // As the driver does: a listing keyed by its paths that held every
        // record spares the deletion check its look-ups.
        const bool everyRecordListed =
            kelvo::engine::CheckForAdditionsAndModifications(events, Exclusions(), lib, dir);
        kelvo::engine::CheckForDeletions(events, Exclusions(), lib, dir, nullptr,
                                         everyRecordListed);
    }

    CSyncEngine engine_;  // parses the exclusion texts as the property does
    StatusLog log_;
};

TEST_F(DetectTest, MarksAddedModifiedDeletedAndUnchanged) {
    const std::string r = "\\data\\one\\";
    LibItemPtr same = Item(r + "same.txt", kDay);
    LibItemPtr later = Item(r + "later.txt", kDay);
    LibItemPtr earlier = Item(r + "earlier.txt", kDay);
    LibItemPtr sized = Item(r + "sized.txt", kDay, 10);
    LibItemPtr cased = Item(r + "Cased.TXT", kDay);
    LibItemPtr gone = Item(r + "gone.txt", kDay);
    LibItemPtr marked = Item(r + "marked.txt", kDay);
    marked->SetStatus(kelvo::SyncLibItem_Modified);  // an unchanged record keeps its mark
    CollectionPtr lib = Keyed({same, later, earlier, sized, cased, gone, marked});

    LibItemPtr scannedNew = Item(r + "new.txt", kDay + 5 * kSecond, 77);
    CollectionPtr dir =
        Keyed({Item(r + "same.txt", kDay), Item(r + "later.txt", kDay + kSecond),
               Item(r + "earlier.txt", kDay - kSecond), Item(r + "sized.txt", kDay, 99),
               Item(r + "cased.txt", kDay), Item(r + "marked.txt", kDay), scannedNew});
    Walk(lib, dir);

    EXPECT_EQ(Statuses(lib), (std::map<std::string, int>{{r + "same.txt", 0},
                                                         {r + "later.txt", 2},
                                                         {r + "earlier.txt", 2},
                                                         {r + "sized.txt", 0},
                                                         {r + "Cased.TXT", 0},
                                                         {r + "gone.txt", 3},
                                                         {r + "marked.txt", 2},
                                                         {r + "new.txt", 1}}));
    EXPECT_EQ(later->ModifiedDate(), kDay + kSecond);
    EXPECT_EQ(earlier->ModifiedDate(), kDay - kSecond);
    EXPECT_EQ(sized->FileSize(), 10);
    EXPECT_EQ(cased->File(), r + "Cased.TXT");
    // The new library record is a copy of the scanned one.
    const LibItemPtr& added = lib->Item(r + "new.txt");
    EXPECT_NE(added.get(), scannedNew.get());
    EXPECT_EQ(added->ModifiedDate(), scannedNew->ModifiedDate());
    EXPECT_EQ(added->FileSize(), 77);
    EXPECT_EQ(scannedNew->Status(), kelvo::SyncLibItem_OK);
    EXPECT_EQ(lib->Count(), 8);
    EXPECT_THAT(log_.lines, ElementsAre("-1/0 Checking for additions and modifications...",
                                        "-1/0 Checking for deletions..."));
}

// The additions check tells whether every record of the library was found
// under its own path, byte for byte: only then may the deletion check skip
// its look-ups. A path found in another letter case, a record the listing
// lacks, or a listing naming one path twice (no key) all say no.
TEST_F(DetectTest, TellsWhetherEveryRecordWasFoundUnderItsOwnPath) {
    const std::string r = "\\data\\one\\";
    struct Case {
        const char* name;
        std::vector<std::string> library;
        std::vector<std::string> listing;
        bool keyed;
        bool everyRecordListed;
    };
    const std::vector<Case> cases = {
        {"all found", {"a", "b"}, {"a", "b", "new"}, true, true},
        {"empty library", {}, {"a"}, true, true},
        {"another letter case", {"a", "B"}, {"a", "b"}, true, false},
        {"one missing", {"a", "b"}, {"a"}, true, false},
        {"one path twice", {"a", "b"}, {"a", "a"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollectionPtr lib = std::make_shared<LibItemCollection>();
        for (const std::string& name : c.library) lib->Add(Item(r + name, kDay), r + name);
        CollectionPtr dir = std::make_shared<LibItemCollection>();
        for (const std::string& name : c.listing) {
            LibItemPtr item = Item(r + name, kDay);
            if (c.keyed) {
                dir->Add(item, r + name);
            } else {
                dir->Add(item);
            }
        }
        const kelvo::engine::Events events(&log_);
        EXPECT_EQ(kelvo::engine::CheckForAdditionsAndModifications(events, Exclusions(), lib, dir),
                  c.everyRecordListed);
    }
}

// Records found in the library's own order are only counted; found in
// another order, with removed entries in either collection, or twice, the
// answer is the same as with every record found kept, and a library found
// whole with nothing new or changed says it stayed at rest in any order.
TEST_F(DetectTest, EveryRecordFoundInAnyOrderAndWithRemovedEntries) {
    const std::string r = "\\data\\one\\";
    struct Case {
        const char* name;
        std::vector<std::string> library;
        std::vector<std::string> listing;  // "-x": added, then removed
        bool keyed;
        bool everyRecordListed;
        bool atRest;
    };
    const std::vector<Case> cases = {
        {"in order", {"a", "b", "c"}, {"a", "b", "c"}, true, true, true},
        {"in order, then new", {"a", "b"}, {"a", "b", "new"}, true, true, false},
        {"backwards", {"a", "b", "c"}, {"c", "b", "a"}, true, true, true},
        {"backwards, then new", {"a", "b", "c"}, {"c", "b", "new", "a"}, true, true, false},
        {"backwards, one missing", {"a", "b", "c"}, {"c", "a"}, true, false, false},
        {"out of order at the end", {"a", "b", "c"}, {"a", "c", "b"}, true, true, true},
        {"twice, out of order", {"a", "b"}, {"b", "a", "a"}, false, true, true},
        {"twice out of order, one missing", {"a", "b", "c"}, {"b", "a", "a"}, false, false, false},
        {"twice in order, one missing", {"a", "b", "c"}, {"a", "a", "b"}, false, false, false},
        {"removed from the library", {"a", "-x", "b"}, {"a", "b"}, true, true, true},
        {"removed from the listing", {"a", "b"}, {"-x", "a", "-y", "b"}, true, true, true},
        {"removed from both, backwards", {"-w", "a", "b"}, {"b", "-x", "a"}, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fill = [&](LibItemCollection& col, const std::vector<std::string>& names, bool keyed) {
            std::vector<std::string> removed;
            for (const std::string& name : names) {
                const bool gone = name.front() == '-';
                const std::string path = r + (gone ? name.substr(1) : name);
                if (keyed || gone) {
                    col.Add(Item(path, kDay), path);
                } else {
                    col.Add(Item(path, kDay));
                }
                if (gone) removed.push_back(path);
            }
            for (const std::string& path : removed) col.Remove(path);
        };
        CollectionPtr lib = std::make_shared<LibItemCollection>();
        CollectionPtr dir = std::make_shared<LibItemCollection>();
        fill(*lib, c.library, true);
        fill(*dir, c.listing, c.keyed);
        const kelvo::engine::Events events(&log_);
        bool atRest = true;
        EXPECT_EQ(kelvo::engine::CheckForAdditionsAndModifications(events, Exclusions(), lib, dir,
                                                                   0, nullptr, &atRest),
                  c.everyRecordListed);
        EXPECT_EQ(atRest, c.atRest);
    }
    // Records made far apart in memory (many others made between them)
    // are told apart as well as those made side by side.
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "far apart, all found" : "far apart, one missing");
        std::vector<LibItemPtr> between;
        CollectionPtr lib = std::make_shared<LibItemCollection>();
        for (const char* name : {"a", "b", "c"}) {
            lib->Add(Item(r + name, kDay), r + name);
            for (int i = 0; i < 20000; ++i) between.push_back(Item(r + "between", kDay));
        }
        CollectionPtr dir = std::make_shared<LibItemCollection>();
        for (const char* name : {"c", "a", "c", whole ? "b" : "a"}) dir->Add(Item(r + name, kDay));
        const kelvo::engine::Events events(&log_);
        bool atRest = !whole;
        EXPECT_EQ(kelvo::engine::CheckForAdditionsAndModifications(events, Exclusions(), lib, dir,
                                                                   0, nullptr, &atRest),
                  whole);
        EXPECT_EQ(atRest, whole);
    }
    // A library that is its own listing finds itself, in its order.
    CollectionPtr both = Keyed({Item(r + "a", kDay), Item(r + "b", kDay)});
    const kelvo::engine::Events events(&log_);
    EXPECT_TRUE(kelvo::engine::CheckForAdditionsAndModifications(events, Exclusions(), both, both));
}

// A large listing is looked up on several threads ahead of the walk; the
// marks, the times and the answer are those of a walk that looks up one
// record after the other. Changes sit at the edges of the ranges, a path is
// listed twice (an unkeyed listing: the second entry meets the time the
// first one gave), a new file is listed twice (the second entry finds the
// copy the first one added), one record is found in another letter case
// and one is not listed.
TEST_F(DetectTest, ALargeListingIsMarkedAsOneRecordAfterTheOther) {
    const std::string r = "\\data\\one\\";
    const int n = 60000;
    auto name = [&](int i) {
        return r + "d" + std::to_string(i / 25) + "\\f" + std::to_string(i) + ".txt";
    };
    const std::vector<int> edited = {0, 19999, 20000, 20001, 29999, 39999, 40000, 59999};
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "listed backwards" : "listed in the library's order");
        CollectionPtr lib = std::make_shared<LibItemCollection>();
        for (int i = 0; i < n; ++i) {
            const std::string file = i == 50000 ? r + "d2000\\F50000.TXT" : name(i);
            lib->Add(Item(file, kDay), file);
            if (i == 45000) lib->Add(Item(r + "gone.txt", kDay), r + "gone.txt");
        }
        std::vector<LibItemPtr> listed;
        for (int i = 0; i < n; ++i) {
            const bool edit = std::find(edited.begin(), edited.end(), i) != edited.end();
            listed.push_back(Item(name(i), edit ? kDay + kSecond : kDay));
            if (i == 30000 && !reversed) {
                listed.back()->SetModifiedDate(kDay + 2 * kSecond);
                listed.push_back(Item(name(i), kDay));
            }
            if (i == 20000) listed.push_back(Item(r + "new1.txt", kDay + 5 * kSecond));
            if (i == 20000 && !reversed) listed.push_back(Item(r + "new1.txt", kDay + 6 * kSecond));
        }
        if (reversed) std::reverse(listed.begin(), listed.end());
        CollectionPtr dir = std::make_shared<LibItemCollection>();
        for (const LibItemPtr& item : listed) dir->Add(item);  // no keys: a path may come twice

        const kelvo::engine::Events events(&log_);
        EXPECT_FALSE(
            kelvo::engine::CheckForAdditionsAndModifications(events, Exclusions(), lib, dir));

        std::map<std::string, int> marked;
        for (const LibItemPtr& item : *lib)
            if (item->Status() != kelvo::SyncLibItem_OK) marked[item->File()] = item->Status();
        std::map<std::string, int> expected;
        for (int i : edited) expected[name(i)] = 2;
        // Twice: changed, then changed back to what the history held.
        if (!reversed) expected[name(30000)] = 2;
        // Twice: added, then the copy given the second entry's time.
        expected[r + "new1.txt"] = reversed ? 1 : 2;
        EXPECT_EQ(marked, expected);
        EXPECT_EQ(lib->Item(name(30000))->ModifiedDate(), kDay);
        EXPECT_EQ(lib->Item(r + "new1.txt")->ModifiedDate(),
                  reversed ? kDay + 5 * kSecond : kDay + 6 * kSecond);
        EXPECT_EQ(lib->Item(name(59999))->ModifiedDate(), kDay + kSecond);
        EXPECT_EQ(lib->Item(name(50000))->File(), r + "d2000\\F50000.TXT");
        EXPECT_EQ(lib->Count(), n + 2);
    }

    // In step, in order and keyed: every record found under its own path.
    CollectionPtr lib = std::make_shared<LibItemCollection>();
    CollectionPtr dir = std::make_shared<LibItemCollection>();
    for (int i = 0; i < n; ++i) {
        lib->Add(Item(name(i), kDay), name(i));
        dir->Add(Item(name(i), kDay), name(i));
    }
    const kelvo::engine::Events events(&log_);
    EXPECT_TRUE(kelvo::engine::CheckForAdditionsAndModifications(events, Exclusions(), lib, dir));
}

// Look-ups made ahead (while a plan looks at the folders) give the marks
// of look-ups made by the check itself; made for other collections, or for
// a library that has grown since, they are not taken.
TEST_F(DetectTest, LookUpsMadeAheadGiveTheSameMarks) {
    const std::string r = "\\data\\one\\";
    auto make = [&](CollectionPtr& lib, CollectionPtr& dir) {
        lib = Keyed(
            {Item(r + "same.txt", kDay), Item(r + "edited.txt", kDay), Item(r + "gone.txt", kDay)});
        dir = Keyed({Item(r + "same.txt", kDay), Item(r + "edited.txt", kDay + kSecond),
                     Item(r + "new.txt", kDay)});
    };
    const std::map<std::string, int> expected{
        {r + "same.txt", 0}, {r + "edited.txt", 2}, {r + "gone.txt", 3}, {r + "new.txt", 1}};
    const kelvo::engine::Events events(&log_);
    struct Case {
        const char* name;
        bool otherCollections;
        bool grown;
    };
    for (const Case& c :
         {Case{"made for these", false, false}, Case{"made for others", true, false},
          Case{"made before the library grew", false, true}}) {
        SCOPED_TRACE(c.name);
        CollectionPtr lib, dir, otherLib, otherDir;
        make(lib, dir);
        make(otherLib, otherDir);
        const auto ahead = c.otherCollections ? kelvo::engine::LookUpAhead(otherLib, otherDir, 0)
                                              : kelvo::engine::LookUpAhead(lib, dir, 0);
        ASSERT_NE(ahead, nullptr);
        if (c.grown) lib->Add(Item(r + "late.txt", kDay), r + "late.txt");
        const bool everyRecordListed = kelvo::engine::CheckForAdditionsAndModifications(
            events, Exclusions(), lib, dir, 0, ahead.get());
        EXPECT_FALSE(everyRecordListed);
        kelvo::engine::CheckForDeletions(events, Exclusions(), lib, dir, nullptr, false);
        std::map<std::string, int> want = expected;
        if (c.grown) want[r + "late.txt"] = 3;
        EXPECT_EQ(Statuses(lib), want);
        EXPECT_EQ(lib->Item(r + "edited.txt")->ModifiedDate(), kDay + kSecond);
    }
}

// Beside a root that keeps even seconds only, a time one second off is the
// same time; two seconds off is an edit, in either direction.
TEST_F(DetectTest, WithAToleranceTimesWithinItAreUnchanged) {
    const std::string r = "\\data\\one\\";
    struct Case {
        const char* name;
        double scanned;
        int64_t tolerance;
        int status;
    } cases[] = {
        {"later1.txt", kDay + kSecond, 1, 0},     {"earlier1.txt", kDay - kSecond, 1, 0},
        {"later2.txt", kDay + 2 * kSecond, 1, 2}, {"earlier2.txt", kDay - 2 * kSecond, 1, 2},
        {"exact.txt", kDay + kSecond, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibItemPtr known = Item(r + c.name, kDay);
        CollectionPtr lib = Keyed({known});
        CollectionPtr dir = Keyed({Item(r + c.name, c.scanned)});
        const kelvo::engine::Events events(&log_);
        kelvo::engine::CheckForAdditionsAndModifications(events, Exclusions(), lib, dir,
                                                         c.tolerance);
        EXPECT_EQ(known->Status(), c.status);
        // A time within the tolerance leaves the history's time as it was.
        EXPECT_EQ(known->ModifiedDate(), c.status == 0 ? kDay : c.scanned);
    }
}

TEST_F(DetectTest, AnEmptyScanMarksEveryRecordDeletedButTheExcluded) {
    Exclude("tmp", "\\cache");
    CollectionPtr lib = Keyed({Item("\\data\\one\\a.txt", kDay), Item("\\data\\one\\b.tmp", kDay),
                               Item("\\data\\two\\cache\\c.txt", kDay)});
    CollectionPtr dir = Keyed({});
    Walk(lib, dir);
    EXPECT_EQ(Statuses(lib), (std::map<std::string, int>{{"\\data\\one\\a.txt", 3},
                                                         {"\\data\\one\\b.tmp", 0},
                                                         {"\\data\\two\\cache\\c.txt", 0}}));
}

TEST_F(DetectTest, ExcludedNewFilesEnterTheLibraryUnmarked) {
    Exclude("TMP ", "");
    CollectionPtr lib = Keyed({});
    CollectionPtr dir = Keyed({Item("\\data\\one\\x.tmp", kDay), Item("\\data\\one\\y.txt", kDay)});
    Walk(lib, dir);
    EXPECT_EQ(Statuses(lib),
              (std::map<std::string, int>{{"\\data\\one\\x.tmp", 0}, {"\\data\\one\\y.txt", 1}}));
}

TEST_F(DetectTest, ExtensionExclusions) {
    struct Case {
        const char* list;
        const char* path;
        bool excluded;
    };
    const std::vector<Case> cases = {
        {"", "\\d\\a.tmp", false},
        {"tmp", "\\d\\a.tmp", true},
        {"tmp", "\\d\\a.TMP", true},
        {" tmp ,bak", "\\d\\a.bak", true},
        {"tmp,bak", "\\d\\a.tmp.txt", false},
        {".tmp", "\\d\\a.tmp", false},
        {"tmp", "\\d\\noext", false},
        {"tmp,,bak", "\\d\\noext", true},
        {"tmp,", "\\d\\noext", false},
        {",tmp", "\\d\\noext", true},
        {"tmp", "\\d\\dotted.", false},
        {"gitignore", "\\d\\.gitignore", true},
        {"tmp", "\\d\\x.tmp\\file", false},
    };
    for (const Case& c : cases) {
        Exclude(c.list, "");
        EXPECT_EQ(Exclusions().ExcludesExtension(c.path), c.excluded)
            << "'" << c.list << "' " << c.path;
    }
}

TEST_F(DetectTest, FolderExclusions) {
    struct Case {
        const char* list;
        const char* path;
        bool excluded;
    };
    // Path1 is \data\one, Path2 \data\two\ (with its trailing backslash).
    const std::vector<Case> cases = {
        {"", "\\data\\one\\Temp\\a.txt", false},
        {"\\Temp", "\\data\\one\\Temp\\a.txt", true},
        {"\\Temp", "\\data\\one\\temp\\a.txt", true},
        {"\\Temp", "\\data\\one\\Temp\\Sub\\a.txt", false},
        {"\\Temp", "\\data\\one\\a.txt", false},
        {"\\Temp", "\\data\\two\\Temp\\a.txt", true},
        {"\\Temp\\", "\\data\\two\\Temp\\a.txt", true},
        {"\\x|\\Temp", "\\data\\one\\Temp\\a.txt", true},
        {"Temp", "\\data\\one\\Temp\\a.txt", false},
        {"\\Temp\\Sub", "\\data\\one\\Temp\\Sub\\a.txt", true},
        {"\\Temp", "\\elsewhere\\Temp\\a.txt", false},
    };
    for (const Case& c : cases) {
        Exclude("", c.list);
        EXPECT_EQ(Exclusions().InExcludedFolder(c.path), c.excluded)
            << "'" << c.list << "' " << c.path;
    }
}

// On a real tree: a file touched one second later or earlier is Modified.
TEST(DetectOnDiskTest, OneSecondEitherWayIsAModification) {
    kvtest::TempDir tmp;
    tmp.MakeDir("one");
    tmp.MakeDir("two");
    tmp.Write("one/later.txt", "x", 1600000000);
    tmp.Write("one/earlier.txt", "x", 1600000000);
    tmp.Write("one/same.txt", "x", 1600000000);
    CSyncEngine engine;
    engine.SetLibName("kvsync.lib");
    engine.SetPath1(tmp.Engine("one"));
    engine.SetPath2(tmp.Engine("two"));
    engine.LoadLibs();
    engine.LoadPhysicalDirs();
    kelvo::engine::Internals(engine).dir1.library = engine.colDir1Files();
    engine.SaveLibs();

    tmp.Write("one/later.txt", "x", 1600000001);
    tmp.Write("one/earlier.txt", "x", 1599999999);
    tmp.Write("one/same.txt", "xyz", 1600000000);
    tmp.Write("one/new.txt", "n");
    engine.LoadLibs();
    engine.LoadPhysicalDirs();
    kelvo::engine::Engine& s = kelvo::engine::Internals(engine);
    const kelvo::engine::Exclusions exclusions(s.settings, s.dir1, s.dir2);
    kelvo::engine::CheckForAdditionsAndModifications(s.Bind().events, exclusions, s.dir1.library,
                                                     s.dir1.files);
    kelvo::engine::CheckForDeletions(s.Bind().events, exclusions, s.dir1.library, s.dir1.files);
    const std::string r = tmp.Engine("one") + "\\";
    EXPECT_EQ(Statuses(s.dir1.library), (std::map<std::string, int>{{r + "earlier.txt", 2},
                                                                    {r + "later.txt", 2},
                                                                    {r + "same.txt", 0},
                                                                    {r + "new.txt", 1}}));
}

}  // namespace
