// Path keys in the keyed collection: keys added folder by folder share their
// leading bytes in storage, which must never show. Every key must be found
// under every letter case, distinct keys with long common beginnings must
// stay distinct, and removals, compaction and re-adding must keep all that,
// checked against a plain model.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ErrorNumber.h"
#include "kelvo/Collection.h"
#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"

namespace {

using kvtest::ErrorNumber;
using kvtest::Upper;

using Col = kelvo::KeyedCollection<std::string>;

// Paths of a tree as a scan adds them: folder by folder, with names that
// begin alike, names that are prefixes of others, deep and shallow folders,
// folders as keys with their trailing backslash, and non-ASCII letters.
std::vector<std::string> TreeKeys() {
    std::vector<std::string> keys;
    const std::vector<std::string> folders = {
        "C:\\Root\\",
        "C:\\Root\\Docs\\",
        "C:\\Root\\Docs\\Old\\",
        "C:\\Root\\Docs\\Old\\Older\\Oldest\\",
        "C:\\Root\\Documents\\",
        "C:\\Root\\Ärger\\",
        "C:\\Root\\ärger2\\",
        "C:\\R\\",
        "C:\\",
    };
    for (const std::string& folder : folders) {
        keys.push_back(folder);
        for (const char* name : {"a", "a.txt", "a.txt.bak", "file1", "file10", "file100",
                                 "File2.TXT", "Σίσυφος.doc", "x"}) {
            keys.push_back(folder + name);
        }
    }
    // Keys that are not paths, and a path without a folder part.
    for (const char* other : {"plain", "plainer", "C:", "\\", "\\\\", "\\a\\"})
        keys.push_back(other);
    return keys;
}

TEST(KeyedCollectionPaths, EveryKeyFoundUnderAnyCaseAndOnlyItself) {
    const std::vector<std::string> keys = TreeKeys();
    Col c;
    for (const std::string& k : keys) c.Add(std::make_shared<std::string>(k), k);
    ASSERT_EQ(c.Count(), static_cast<int32_t>(keys.size()));
    for (const std::string& k : keys) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(c.Contains(k));
        EXPECT_EQ(*c.Item(k), k);
        EXPECT_EQ(*c.Item(Upper(k)), k);
        EXPECT_EQ(*c.Item(kelvo::platform::FoldCase(k)), k);
        EXPECT_EQ(ErrorNumber([&] { c.Add(nullptr, Upper(k)); }), 457);
        // Near misses: one byte more, one less, the last one changed.
        EXPECT_FALSE(c.Contains(k + "z"));
        if (k.size() > 1) {
            const std::string shorter = k.substr(0, k.size() - 1);
            bool isKey = false;
            for (const std::string& other : keys) isKey |= Upper(other) == Upper(shorter);
            EXPECT_EQ(c.Contains(shorter), isKey);
        }
        std::string changed = k;
        changed.back() = changed.back() == '#' ? '%' : '#';
        EXPECT_FALSE(c.Contains(changed));
    }
    EXPECT_FALSE(c.Contains("C:\\Root\\Docs\\Old\\Older\\"));
    EXPECT_EQ(ErrorNumber([&] { c.Item("C:\\Root\\Docs\\b"); }), 5);
}

TEST(KeyedCollectionPaths, RemovalsCompactionAndReAddingMatchAModel) {
    std::mt19937 rng(11);
    Col c;
    std::vector<std::string> order;            // the model: keys in order
    std::map<std::string, std::string> byKey;  // folded key -> key
    auto add = [&](const std::string& k) {
        const std::string folded = kelvo::platform::FoldCase(k);
        if (byKey.count(folded)) {
            EXPECT_EQ(ErrorNumber([&] { c.Add(nullptr, k); }), 457) << k;
            return;
        }
        c.Add(std::make_shared<std::string>(k), k);
        byKey[folded] = k;
        order.push_back(k);
    };
    auto removeAt = [&](std::size_t i) {
        byKey.erase(kelvo::platform::FoldCase(order[i]));
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(i));
    };
    auto check = [&](const char* when) {
        ASSERT_EQ(c.Count(), static_cast<int32_t>(order.size())) << when;
        std::size_t i = 0;
        for (const auto& p : c) ASSERT_EQ(*p, order[i++]) << when;
        for (const std::string& k : order) ASSERT_EQ(*c.Item(Upper(k)), k) << when;
    };

    for (int round = 0; round < 3; ++round) {
        // A scan's worth of folders, then some keys again in other folders.
        for (int f = 0; f < 30; ++f) {
            const std::string folder = "C:\\Data\\Set" + std::to_string(round) + "\\Part" +
                                       std::to_string(f % 7) + "\\F" + std::to_string(f) + "\\";
            add(folder);
            for (int n = 0; n < 25; ++n) add(folder + "item" + std::to_string(n) + ".dat");
        }
        for (int n = 0; n < 50; ++n)
            add("c:\\data\\set0\\part" + std::to_string(rng() % 7) + "\\f" +
                std::to_string(rng() % 30) + "\\ITEM" + std::to_string(rng() % 30) + ".DAT");
        check("after adding");
        // Remove by key, the first keys of folders (the ones others share
        // with) most of all, then by position.
        for (std::size_t i = 0; i < order.size();) {
            if (rng() % 3 == 0 || order[i].back() == '\\') {
                c.Remove(Upper(order[i]));
                removeAt(i);
            } else {
                ++i;
            }
        }
        check("after removing by key");
        for (int n = 0; n < 200 && !order.empty(); ++n) {
            const std::size_t i = rng() % order.size();
            ASSERT_EQ(*c.Item(static_cast<int32_t>(i + 1)), order[i]);
            c.Remove(static_cast<int32_t>(i + 1));
            removeAt(i);
        }
        check("after removing by position");
        // Removed keys come back; present ones stay refused.
        for (int n = 0; n < 100; ++n)
            add("C:\\Data\\Set" + std::to_string(round) + "\\Part" + std::to_string(n % 7) + "\\F" +
                std::to_string(n % 30) + "\\item" + std::to_string(n % 25) + ".dat");
        check("after adding again");
    }
    c.Clear();
    EXPECT_EQ(c.Count(), 0);
    EXPECT_FALSE(c.Contains(order.front()));
    c.Add(std::make_shared<std::string>("again"), order.front());
    EXPECT_EQ(*c.Item(order.front()), "again");
}

TEST(KeyedCollectionPaths, ReservedCollectionWithoutKeysThenKeys) {
    Col c;
    c.Reserve(1000);
    for (int i = 0; i < 100; ++i) c.Add(std::make_shared<std::string>(std::to_string(i)));
    EXPECT_FALSE(c.Contains("C:\\a\\1"));
    EXPECT_EQ(ErrorNumber([&] { c.Remove("C:\\a\\1"); }), 5);
    for (int i = 0; i < 2000; ++i) c.Add(nullptr, "C:\\a\\" + std::to_string(i));
    EXPECT_EQ(c.Count(), 2100);
    for (int i = 0; i < 2000; i += 7) EXPECT_TRUE(c.Contains("c:\\A\\" + std::to_string(i)));
    EXPECT_EQ(*c.Item(100), "99");
}

}  // namespace
