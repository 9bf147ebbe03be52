// Records in collections keyed by their paths: such a collection holds no
// copy of a key that is the record's own path, it asks the record. That must
// never show: a record is found under the key it was added with, in any
// letter case, whatever is done to its path afterwards (set again, moved
// from, assigned over), in every collection that holds it, exactly as if
// each collection had kept its own copy of the key.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ErrorNumber.h"
#include "kelvo/CSyncLibItem.h"
#include "kelvo/Collection.h"
#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"

namespace {

using kvtest::ErrorNumber;
using kvtest::Upper;

using kelvo::LibItemCollection;
using kelvo::LibItemPtr;
using kelvo::MakeLibItem;
using kelvo::platform::FoldCase;

// Paths whose folding is more than lowering ASCII letters, or that are long
// (past the 64 bytes compared at a time, and a name too long for a
// record's own block).
const std::string kLongName = std::string(70000, 'n') + ".txt";
const std::vector<std::pair<std::string, std::string>> kSpelledTwoWays = {
    {"C:\\Root\\Straße\\ÄRGER.txt", "c:\\root\\STRAßE\\ärger.TXT"},
    // A long s and a Kelvin sign, which fold to ASCII letters.
    {"C:\\Root\\\xC5\xBF\\\xE2\x84\xAA", "C:\\root\\s\\k"},
    {"C:\\Root\\ΣΊΣΥΦΟΣ\\Σίσυφος.doc", "c:\\root\\σίσυφοσ\\ΣΊΣΥΦΟΣ.DOC"},
    {"C:\\Root\\" + std::string(100, 'A') + "\\" + std::string(130, 'b') + "é",
     "c:\\ROOT\\" + std::string(100, 'a') + "\\" + std::string(130, 'B') + "É"},
    {"C:\\Root\\Long\\" + kLongName, "c:\\root\\long\\" + Upper(kLongName)},
    {"C:\\Root\\Folder\\", "c:\\root\\FOLDER\\"},
    {"NoFolderPart", "nofolderpart"},
    {"\xC3\\bad\\\xFFname", "\xC3\\BAD\\\xFFNAME"},  // bytes that are no UTF-8
};

TEST(RecordsKeyedByPath, FoundUnderEverySpellingAndCaseOnlyTwinsRefused) {
    LibItemCollection c;
    std::vector<LibItemPtr> records;
    for (const auto& [path, other] : kSpelledTwoWays) {
        records.push_back(MakeLibItem(path));
        c.Add(records.back(), path);
    }
    for (std::size_t i = 0; i < kSpelledTwoWays.size(); ++i) {
        const auto& [path, other] = kSpelledTwoWays[i];
        SCOPED_TRACE(path.substr(0, 40));
        EXPECT_EQ(c.Item(path), records[i]);
        EXPECT_EQ(c.Item(other), records[i]);
        EXPECT_EQ(c.Item(FoldCase(path)), records[i]);
        EXPECT_EQ(ErrorNumber([&] { c.Add(MakeLibItem(other), other); }), 457);
        EXPECT_FALSE(c.Contains(path + "x"));
        EXPECT_FALSE(c.Contains(path.substr(0, path.size() - 1)));
    }
    // Removal by another spelling, then the path is free again.
    c.Remove(kSpelledTwoWays[0].second);
    EXPECT_FALSE(c.Contains(kSpelledTwoWays[0].first));
    EXPECT_EQ(c.Count(), static_cast<int32_t>(kSpelledTwoWays.size() - 1));
    c.Add(records[0], kSpelledTwoWays[0].first);
    EXPECT_EQ(c.Item(kSpelledTwoWays[0].second), records[0]);
}

TEST(RecordsKeyedByPath, PathSetAgainKeepsTheKeyItWasAddedWith) {
    LibItemCollection a, b;
    auto record = MakeLibItem("C:\\Root\\Old\\file.txt");
    a.Add(record, "C:\\Root\\Old\\file.txt");
    record->SetFile("C:\\Root\\New\\File.txt");
    EXPECT_EQ(record->File(), "C:\\Root\\New\\File.txt");
    EXPECT_EQ(a.Item("c:\\root\\old\\FILE.TXT"), record);
    EXPECT_FALSE(a.Contains("C:\\Root\\New\\File.txt"));
    // Another collection takes it under its new path; both keys hold on
    // through further changes, case-only ones too.
    b.Add(record, "C:\\Root\\New\\File.txt");
    record->SetFile("C:\\Root\\NEW\\file.txt");
    record->SetFile("D:\\elsewhere");
    EXPECT_EQ(a.Item("C:\\Root\\Old\\file.txt"), record);
    EXPECT_EQ(b.Item("C:\\Root\\New\\File.txt"), record);
    EXPECT_FALSE(a.Contains("D:\\elsewhere"));
    EXPECT_FALSE(b.Contains("D:\\elsewhere"));
    // Removed under the old key (as a rename's re-pointing does), and added
    // again under the path it has now.
    a.Remove("C:\\Root\\Old\\file.txt");
    EXPECT_EQ(a.Count(), 0);
    a.Add(record, "D:\\elsewhere");
    EXPECT_EQ(a.Item("d:\\ELSEWHERE"), record);
    EXPECT_EQ(b.Item("c:\\root\\new\\file.txt"), record);
    b.Remove("C:\\Root\\New\\File.txt");
    EXPECT_FALSE(b.Contains("C:\\Root\\New\\File.txt"));
    // A key that is not the record's path is a key of its own.
    b.Add(record, "C:\\Other\\Key");
    EXPECT_EQ(b.Item("c:\\other\\key"), record);
    record->SetFile("C:\\Other\\Key2");
    EXPECT_EQ(b.Item("C:\\Other\\Key"), record);
}

TEST(RecordsKeyedByPath, MovedAssignedAndCopiedRecordsKeepTheirKeys) {
    LibItemCollection c;
    auto keyed = MakeLibItem("C:\\A\\keyed.txt");
    auto other = MakeLibItem("C:\\B\\other.txt");
    other->SetRenamedFolder("C:\\B2\\");
    c.Add(keyed, "C:\\A\\keyed.txt");
    c.Add(other, "C:\\B\\other.txt");
    // Assigned over: it takes the other's fields, its key stays.
    *keyed = *other;
    EXPECT_EQ(keyed->File(), "C:\\B\\other.txt");
    EXPECT_EQ(keyed->RenamedFolder(), "C:\\B2\\");
    EXPECT_EQ(c.Item("C:\\A\\keyed.txt"), keyed);
    EXPECT_EQ(c.Item("C:\\B\\other.txt"), other);
    // Moved from: the one moved from loses its path, not its key.
    auto third = MakeLibItem("C:\\C\\third.txt");
    *third = std::move(*other);
    EXPECT_EQ(third->File(), "C:\\B\\other.txt");
    EXPECT_EQ(c.Item("C:\\B\\other.txt"), other);
    EXPECT_EQ(c.Item("C:\\A\\keyed.txt"), keyed);
    c.Add(third, "C:\\C\\third.txt");  // a key of its own: not its path now
    EXPECT_EQ(c.Item("C:\\C\\third.txt"), third);
    // A copy is keyed nowhere: its path is its own, and a collection can
    // take it under that path.
    kelvo::CSyncLibItem copy(*keyed);
    EXPECT_EQ(copy.File(), "C:\\B\\other.txt");
    EXPECT_EQ(copy.RenamedFolder(), "C:\\B2\\");
    auto fromCopy = keyed->CloneObject();
    EXPECT_EQ(fromCopy->File(), "C:\\B\\other.txt");
    LibItemCollection d;
    d.Add(fromCopy, "C:\\B\\other.txt");
    fromCopy->SetFile("C:\\B\\moved.txt");
    EXPECT_EQ(d.Item("c:\\b\\OTHER.txt"), fromCopy);
    EXPECT_EQ(c.Count(), 3);
}

// Keys the records hold and keys stored for them side by side: the first
// stored key arrives after many held ones, removals leave holes that a far
// jump closes, and clearing starts all over.
TEST(RecordsKeyedByPath, HeldAndStoredKeysSideBySide) {
    LibItemCollection c;
    std::vector<std::pair<std::string, LibItemPtr>> keyed;  // key, record
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 300; ++i) {
            const std::string path =
                "C:\\R\\Folder " + std::to_string(i / 20) + "\\f" + std::to_string(i);
            LibItemPtr r = MakeLibItem(path);
            // Every seventh under a key that is not its path, and an unkeyed
            // item now and then.
            const std::string key = i % 7 == 6 ? path + ".other" : path;
            if (i % 11 == 10) {
                c.Add(r);
            } else {
                c.Add(r, key);
                keyed.emplace_back(key, r);
            }
        }
        for (std::size_t i = 0; i < keyed.size();) {
            if (i % 3 == 1) {
                c.Remove(Upper(keyed[i].first));
                keyed.erase(keyed.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        EXPECT_NE(c.Item(c.Count() - 1), nullptr);  // closes the holes
        for (const auto& [key, r] : keyed) {
            ASSERT_EQ(c.Item(Upper(key)), r) << key;
            ASSERT_EQ(c.Contains(r->File()), r->File() == key) << key;
        }
        c.Clear();
        keyed.clear();
        EXPECT_FALSE(c.Contains("C:\\R\\Folder 0\\f0"));
    }
}

// The slots of a collection are its items in order while no removal has
// left a hole; with one there is no such array, until holes are closed.
TEST(RecordsKeyedByPath, SlotsAreTheItemsInOrderWhileThereIsNoHole) {
    LibItemCollection c;
    EXPECT_EQ(c.Slots(), nullptr);
    std::vector<LibItemPtr> records;
    for (int i = 0; i < 200; ++i) {
        records.push_back(MakeLibItem("C:\\R\\f" + std::to_string(i)));
        c.Add(records.back(),
              i % 2 ? std::optional<std::string_view>(records.back()->File()) : std::nullopt);
    }
    const LibItemPtr* slots = c.Slots();
    ASSERT_NE(slots, nullptr);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(slots[i], records[static_cast<std::size_t>(i)]);
    c.Remove(std::string("C:\\R\\f1"));
    EXPECT_EQ(c.Slots(), nullptr);
    EXPECT_EQ(c.Item(150), records[150]);  // a far jump closes the holes
    slots = c.Slots();
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(slots[0], records[0]);
    EXPECT_EQ(slots[1], records[2]);
    EXPECT_EQ(slots[198], records[199]);
    c.Clear();
    EXPECT_EQ(c.Slots(), nullptr);
}

// Random additions, path changes, moves and removals on records held by
// two collections, against a model that keeps every key as added.
TEST(RecordsKeyedByPath, MatchAModelThatCopiesEveryKey) {
    std::mt19937 rng(5);
    const std::vector<std::string> folders = {"C:\\R\\", "C:\\R\\Sub\\", "C:\\R\\Süb\\",
                                              "C:\\R\\sub\\Deep\\" + std::string(80, 'd') + "\\"};
    const std::vector<std::string> names = {
        "a", "A.txt", "straße", "STRASSE", "ſ", "x\xFF", std::string(90, 'L')};
    auto randomPath = [&] {
        std::string p = folders[rng() % folders.size()] + names[rng() % names.size()];
        if (rng() % 3 == 0) p = Upper(p);
        return p + std::to_string(rng() % 4);
    };
    std::vector<LibItemPtr> pool;
    for (int i = 0; i < 40; ++i) pool.push_back(MakeLibItem(randomPath()));
    LibItemCollection cols[2];
    std::vector<std::pair<std::string, kelvo::CSyncLibItem*>> order[2];  // key, record
    auto find = [&](int c, const std::string& key) -> kelvo::CSyncLibItem* {
        for (const auto& [k, r] : order[c])
            if (FoldCase(k) == FoldCase(key)) return r;
        return nullptr;
    };
    auto check = [&](int step) {
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(cols[c].Count(), static_cast<int32_t>(order[c].size())) << step;
            std::size_t i = 0;
            for (const LibItemPtr& r : cols[c]) ASSERT_EQ(r.get(), order[c][i++].second) << step;
            for (const auto& [k, r] : order[c]) {
                ASSERT_TRUE(cols[c].Contains(Upper(k))) << step << " " << k;
                ASSERT_EQ(cols[c].Item(k).get(), r) << step;
            }
            LibItemCollection::OrderedFinder finder(cols[c]);
            for (const auto& [k, r] : order[c]) ASSERT_EQ(finder.TryItem(k)->get(), r) << step;
            // Paths the records have now are found only where they are keys.
            for (const LibItemPtr& r : pool) {
                const std::string now = r->File();
                ASSERT_EQ(cols[c].TryItem(now) ? cols[c].TryItem(now)->get() : nullptr,
                          find(c, now))
                    << step << " " << now;
            }
        }
    };
    for (int step = 0; step < 3000; ++step) {
        const int c = static_cast<int>(rng() % 2);
        LibItemPtr& r = pool[rng() % pool.size()];
        switch (rng() % 7) {
            case 0:
            case 1: {  // added under its path, or now and then another key
                const std::string key = rng() % 5 == 0 ? randomPath() : r->File();
                if (find(c, key)) {
                    ASSERT_EQ(ErrorNumber([&] { cols[c].Add(r, key); }), 457);
                } else {
                    cols[c].Add(r, key);
                    order[c].emplace_back(key, r.get());
                }
                break;
            }
            case 2:  // its path set again
                r->SetFile(randomPath());
                break;
            case 3: {  // assigned from (or moved from) another record
                LibItemPtr& from = pool[rng() % pool.size()];
                if (rng() % 2) {
                    *r = *from;
                } else if (r != from) {
                    *r = std::move(*from);
                    from->SetFile(randomPath());
                }
                break;
            }
            case 4: {  // removed by key
                if (order[c].empty()) break;
                const std::size_t i = rng() % order[c].size();
                cols[c].Remove(rng() % 2 ? Upper(order[c][i].first) : order[c][i].first);
                order[c].erase(order[c].begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
            case 5: {  // removed by position
                if (order[c].empty()) break;
                const std::size_t i = rng() % order[c].size();
                cols[c].Remove(static_cast<int32_t>(i + 1));
                order[c].erase(order[c].begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
            case 6:  // a new record in its place: the collections keep the old
                if (rng() % 4 == 0) r = MakeLibItem(randomPath());
                break;
        }
        if (step % 50 == 0) check(step);
    }
    check(-1);
}

}  // namespace
