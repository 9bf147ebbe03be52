#include "kelvo/Collection.h"
#include "ErrorNumber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using kvtest::ErrorNumber;

using kelvo::Error;
using Col = kelvo::KeyedCollection<int>;

std::shared_ptr<int> P(int v) {
    return std::make_shared<int>(v);
}

std::vector<int> Values(const Col& c) {
    std::vector<int> out;
    for (const auto& p : c) out.push_back(p ? *p : -1);
    return out;
}

std::vector<int> ByPosition(const Col& c) {
    std::vector<int> out;
    for (int32_t i = 1; i <= c.Count(); ++i) out.push_back(*c.Item(i));
    return out;
}

TEST(KeyedCollection, KeysIgnoreLetterCaseIncludingNonAscii) {
    Col c;
    c.Add(P(1), "C:\\Docs\\Übersicht.TXT");
    c.Add(P(2), "straße");
    c.Add(P(3), "ΣΊΣΥΦΟΣ");

    struct Case {
        const char* key;
        int expected;  // 0: absent
    };
    const Case cases[] = {
        {"c:\\docs\\übersicht.txt", 1},
        {"C:\\DOCS\\ÜBERSICHT.txt", 1},
        {"STRASSE", 0},  // simple folding: ß does not become ss
        {"STRAßE", 2},
        {"σίσυφος", 3},
        {"c:\\docs\\ubersicht.txt", 0},
        {" straße", 0},  // keys are not trimmed
        {"", 0},
    };
    for (const Case& k : cases) {
        const std::shared_ptr<int>* found = c.TryItem(k.key);
        if (k.expected == 0) {
            EXPECT_EQ(found, nullptr) << k.key;
            EXPECT_FALSE(c.Contains(k.key)) << k.key;
        } else {
            ASSERT_NE(found, nullptr) << k.key;
            EXPECT_EQ(**found, k.expected) << k.key;
            EXPECT_EQ(*c.Item(k.key), k.expected) << k.key;
        }
    }
}

TEST(KeyedCollection, ErrorsCarryTheirNumbersAndTexts) {
    Col c;
    c.Add(P(1), "Key");
    c.Add(P(2));

    try {
        c.Add(P(3), "KEY");
        FAIL() << "duplicate key accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.Number(), 457);
        EXPECT_EQ(e.Description(),
                  "This key is already associated with an element of this collection");
    }
    EXPECT_EQ(c.Count(), 2) << "a refused add leaves the collection as it was";

    try {
        c.Item("absent");
        FAIL() << "absent key found";
    } catch (const Error& e) {
        EXPECT_EQ(e.Number(), 5);
        EXPECT_EQ(e.Description(), "Invalid procedure call or argument");
    }
    EXPECT_EQ(ErrorNumber([&] { c.Remove("absent"); }), 5);
    EXPECT_EQ(ErrorNumber([&] { Col().Item("x"); }), 5);
    EXPECT_EQ(ErrorNumber([&] { Col().Remove("x"); }), 5);
    for (int32_t bad : {0, -1, 3}) {
        EXPECT_EQ(ErrorNumber([&] { c.Item(bad); }), 9) << bad;
        EXPECT_EQ(ErrorNumber([&] { c.Remove(bad); }), 9) << bad;
    }
}

TEST(KeyedCollection, RemovedKeyCanBeAddedAgain) {
    Col c;
    c.Add(P(1), "a");
    c.Remove("A");
    EXPECT_FALSE(c.Contains("a"));
    c.Add(P(2), "a");
    EXPECT_EQ(*c.Item("a"), 2);
    EXPECT_EQ(Values(c), (std::vector<int>{2}));
}

// TryAdd stores only under a key not taken in any letter case, and leaves
// the item stored there as it was.
TEST(KeyedCollection, TryAddKeepsWhatAKeyHoldsAlready) {
    Col c;
    EXPECT_TRUE(c.TryAdd(P(1), "Dir\\\xc3\x84.txt"));
    EXPECT_FALSE(c.TryAdd(P(2), "dir\\\xc3\xa4.TXT"));
    EXPECT_TRUE(c.TryAdd(P(3), "dir\\b"));
    c.Remove("DIR\\B");
    EXPECT_TRUE(c.TryAdd(P(4), "dir\\B"));
    EXPECT_EQ(*c.Item("DIR\\\xc3\xa4.txt"), 1);
    EXPECT_EQ(*c.Item("dir\\b"), 4);
    EXPECT_EQ(Values(c), (std::vector<int>{1, 4}));
}

TEST(KeyedCollection, RemovalByKeyAndPositionKeepsOrder) {
    struct Step {
        const char* what;
        std::function<void(Col&)> act;
        std::vector<int> after;
    };
    const std::vector<Step> steps = {
        {"remove by key in the middle", [](Col& c) { c.Remove("k3"); }, {1, 2, 4, 5, 6}},
        {"remove first by position", [](Col& c) { c.Remove(1); }, {2, 4, 5, 6}},
        {"remove last by position", [](Col& c) { c.Remove(c.Count()); }, {2, 4, 5}},
        {"remove unkeyed-neighbour by key", [](Col& c) { c.Remove("K4"); }, {2, 5}},
        {"add after removals goes to the end", [](Col& c) { c.Add(P(7), "k7"); }, {2, 5, 7}},
        {"remove by position 2", [](Col& c) { c.Remove(2); }, {2, 7}},
    };
    Col c;
    for (int i = 1; i <= 6; ++i) c.Add(P(i), "k" + std::to_string(i));
    for (const Step& s : steps) {
        s.act(c);
        EXPECT_EQ(Values(c), s.after) << s.what;
        EXPECT_EQ(ByPosition(c), s.after) << s.what;
        EXPECT_EQ(c.Count(), static_cast<int32_t>(s.after.size())) << s.what;
        for (int v : s.after) {
            ASSERT_TRUE(c.Contains("K" + std::to_string(v))) << s.what << " " << v;
            EXPECT_EQ(*c.Item("k" + std::to_string(v)), v) << s.what;
        }
    }
}

TEST(KeyedCollection, NullItemsAreItemsNotHoles) {
    Col c;
    c.Add(nullptr, "n");
    c.Add(P(1));
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(Values(c), (std::vector<int>{-1, 1}));
    EXPECT_EQ(c.Item(1), nullptr);
    EXPECT_TRUE(c.Contains("N"));
}

// Removing many items in one pass, by key and by position in both
// directions, against a plain vector model.
TEST(KeyedCollection, ManyRemovalsInOnePassMatchAModel) {
    constexpr int kItems = 20000;
    struct Pass {
        const char* what;
        void (*run)(Col&, std::vector<int>&);
    };
    const Pass passes[] = {
        {"every other by key",
         [](Col& c, std::vector<int>& m) {
             for (int i = 0; i < kItems; i += 2) c.Remove("Key" + std::to_string(i));
             std::erase_if(m, [](int v) { return v % 2 == 0; });
         }},
        {"backwards by position, every third",
         [](Col& c, std::vector<int>& m) {
             for (int32_t i = c.Count(); i >= 1; --i) {
                 if (*c.Item(i) % 3 == 0) c.Remove(i);
             }
             std::erase_if(m, [](int v) { return v % 3 == 0; });
         }},
        {"forwards by position, every fifth",
         [](Col& c, std::vector<int>& m) {
             for (int32_t i = 1; i <= c.Count();) {
                 if (*c.Item(i) % 5 == 0)
                     c.Remove(i);
                 else
                     ++i;
             }
             std::erase_if(m, [](int v) { return v % 5 == 0; });
         }},
        {"during enumeration, by key of the item in hand",
         [](Col& c, std::vector<int>& m) {
             for (const auto& p : c) {
                 if (*p % 7 == 0) {
                     c.Remove("key" + std::to_string(*p));
                     EXPECT_NE(p, nullptr) << "the loop's reference survives removal";
                 }
             }
             std::erase_if(m, [](int v) { return v % 7 == 0; });
         }},
        {"random positions",
         [](Col& c, std::vector<int>& m) {
             std::mt19937 rng(7);
             for (int n = 0; n < 100 && c.Count() > 0; ++n) {
                 const int32_t pos = static_cast<int32_t>(rng() % c.Count()) + 1;
                 EXPECT_EQ(*c.Item(pos), m[pos - 1]);
                 c.Remove(pos);
                 m.erase(m.begin() + (pos - 1));
             }
         }},
    };
    for (const Pass& pass : passes) {
        Col c;
        std::vector<int> model;
        for (int i = 0; i < kItems; ++i) {
            c.Add(P(i), "key" + std::to_string(i));
            model.push_back(i);
        }
        pass.run(c, model);
        EXPECT_EQ(c.Count(), static_cast<int32_t>(model.size())) << pass.what;
        EXPECT_EQ(Values(c), model) << pass.what;
        EXPECT_EQ(ByPosition(c), model) << pass.what;
        for (int i = 0; i < kItems; i += 97) {
            const bool kept = std::find(model.begin(), model.end(), i) != model.end();
            EXPECT_EQ(c.Contains("KEY" + std::to_string(i)), kept) << pass.what << " " << i;
        }
        // Adding after the pass reuses nothing it should not.
        c.Add(P(kItems), "extra");
        EXPECT_EQ(*c.Item(c.Count()), kItems) << pass.what;
    }
}

TEST(KeyedCollection, EnumerationSurvivesPositionalAccessAndAdds) {
    Col c;
    for (int i = 0; i < 300; ++i) c.Add(P(i), std::to_string(i));
    std::vector<int> seen;
    for (const auto& p : c) {
        seen.push_back(*p);
        if (*p < 100) c.Remove(std::to_string(*p));
        // A far positional jump would close the holes; with the loop open it
        // must not move the items under the iterator.
        if (*p == 150) {
            EXPECT_EQ(*c.Item(c.Count()), 299);
        }
        if (*p == 299) c.Add(P(300), "300");
    }
    std::vector<int> expected;
    for (int i = 0; i <= 300; ++i) expected.push_back(i);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(c.Count(), 201);
    EXPECT_EQ(*c.Item(1), 100);
    EXPECT_EQ(*c.Item(201), 300);
}

TEST(KeyedCollection, EmptyAndSingleItem) {
    Col c;
    EXPECT_EQ(c.Count(), 0);
    EXPECT_TRUE(c.begin() == c.end());
    c.Add(P(5), "only");
    c.Remove(1);
    EXPECT_EQ(c.Count(), 0);
    EXPECT_TRUE(c.begin() == c.end());
    EXPECT_FALSE(c.Contains("only"));
    c.Clear();
    c.Add(P(6), "only");
    EXPECT_EQ(*c.Item(1), 6);
}

TEST(KeyedCollection, ReserveKeepsContent) {
    Col c;
    for (int i = 0; i < 100; ++i) c.Add(P(i), "k" + std::to_string(i));
    c.Reserve(100000);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(*c.Item("K" + std::to_string(i)), i);
}

// The hash table is sized for the keys it holds, not to a power of two:
// every reserved count, grown past, and thinned out by removals, keeps each
// key found and no absent key found.
TEST(KeyedCollection, KeysAreFoundAtEveryTableSize) {
    for (const int reserved : {0, 1, 11, 12, 13, 47, 100, 1000, 4099}) {
        SCOPED_TRACE(reserved);
        Col c;
        c.Reserve(static_cast<std::size_t>(reserved));
        const int total = reserved + reserved / 2 + 20;  // beyond the reserve: the table grows
        for (int i = 0; i < total; ++i) c.Add(P(i), "dir\\f" + std::to_string(i));
        for (int i = 0; i < total; ++i) {
            const auto* found = c.TryItem("DIR\\F" + std::to_string(i));
            ASSERT_NE(found, nullptr) << i;
            EXPECT_EQ(**found, i);
        }
        EXPECT_FALSE(c.Contains("dir\\f" + std::to_string(total)));
        EXPECT_FALSE(c.Contains("dir\\g0"));
        for (int i = 0; i < total; i += 3) c.Remove("dir\\f" + std::to_string(i));
        for (int i = 0; i < total; ++i)
            EXPECT_EQ(c.Contains("dir\\f" + std::to_string(i)), i % 3 != 0) << i;
        for (int i = 0; i < total; i += 3) c.Add(P(-i), "dir\\f" + std::to_string(i));
        for (int i = 0; i < total; i += 3) EXPECT_EQ(*c.Item("dir\\f" + std::to_string(i)), -i);
        EXPECT_EQ(c.Count(), total);
    }
}

// A list of items without keys holds only their references until a key
// or a removal arrives; every mix of unkeyed and keyed adds and removals
// must still match a plain model, in order and by key.
TEST(KeyedCollection, ListsWithoutKeysMatchAModelThroughRemovalsAndKeys) {
    struct Entry {
        int value;
        std::string key;  // empty: added without one
    };
    std::mt19937 rng(11);
    Col c;
    std::vector<Entry> model;
    int next = 0;
    auto check = [&](const char* phase) {
        std::vector<int> values;
        for (const Entry& e : model) values.push_back(e.value);
        ASSERT_EQ(Values(c), values) << phase;
        ASSERT_EQ(ByPosition(c), values) << phase;
        for (const Entry& e : model) {
            if (!e.key.empty()) {
                ASSERT_EQ(*c.Item(e.key), e.value) << phase;
            }
        }
    };
    // Phase 1: no keys at all; removals make holes that are closed again.
    for (int n = 0; n < 3000; ++n) {
        if (model.empty() || rng() % 3 != 0) {
            c.Add(P(next));
            model.push_back({next++, ""});
        } else {
            const auto pos = static_cast<int32_t>(rng() % model.size()) + 1;
            c.Remove(pos);
            model.erase(model.begin() + (pos - 1));
        }
    }
    check("without keys");
    // Phase 2: keys join the unkeyed items; removals by key and position.
    for (int n = 0; n < 3000; ++n) {
        const unsigned pick = rng() % 4;
        if (model.empty() || pick == 0) {
            c.Add(P(next));
            model.push_back({next++, ""});
        } else if (pick == 1) {
            const std::string key = "k\\" + std::to_string(next);
            c.Add(P(next), key);
            model.push_back({next++, key});
        } else if (pick == 2) {
            const auto pos = static_cast<int32_t>(rng() % model.size()) + 1;
            c.Remove(pos);
            model.erase(model.begin() + (pos - 1));
        } else {
            auto it = std::find_if(model.begin(), model.end(),
                                   [](const Entry& e) { return !e.key.empty(); });
            if (it == model.end()) continue;
            c.Remove(it->key);
            model.erase(it);
        }
    }
    check("with keys");
    // Phase 3: every keyed item goes; the list works on without keys.
    for (auto it = model.begin(); it != model.end();) {
        if (it->key.empty()) {
            ++it;
            continue;
        }
        EXPECT_TRUE(c.Contains(it->key));
        c.Remove(it->key);
        it = model.erase(it);
    }
    for (int n = 0; n < 500; ++n) {
        c.Add(P(next));
        model.push_back({next++, ""});
    }
    check("keys gone");
    EXPECT_FALSE(c.Contains("k\\1"));
}

}  // namespace

namespace {

// A finder that tries the key after the one found last answers exactly as
// TryItem does, whatever order the keys are asked in and however the
// collection changes in between (removals that close holes, additions,
// keys in another letter case, keys that are not there).
TEST(KeyedCollection, AnOrderedFinderAnswersAsTryItem) {
    std::mt19937 random(7);
    Col c;
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) {
        keys.push_back("Folder " + std::to_string(i / 10) + "\\File " + std::to_string(i));
        c.Add(P(i), keys.back());
    }
    Col::OrderedFinder finder(c);
    auto same = [&](const std::string& key) {
        const auto* expected = c.TryItem(key);
        const auto* found = finder.TryItem(key);
        ASSERT_EQ(found == nullptr, expected == nullptr) << key;
        if (expected) {
            EXPECT_EQ(found->get(), expected->get()) << key;
        }
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // In order, mostly, with a few skipped, repeated or absent keys.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const unsigned roll = random() % 10;
            if (roll == 0) continue;
            std::string key = keys[i];
            if (roll == 1) std::transform(key.begin(), key.end(), key.begin(), ::toupper);
            if (roll == 2) key += " (absent)";
            same(key);
            if (roll == 3) same(keys[i]);
        }
        // Out of order.
        for (int i = 0; i < 100; ++i) same(keys[random() % keys.size()]);
        // The collection changes between look-ups: removals (enough to
        // close the holes on the next additions) and new keys.
        for (int i = 0; i < 80; ++i) {
            const std::string& key = keys[random() % keys.size()];
            if (c.Contains(key)) c.Remove(key);
        }
        for (int i = 0; i < 20; ++i) {
            keys.push_back("New " + std::to_string(round) + "\\" + std::to_string(i));
            c.Add(P(1000 + i), keys.back());
        }
    }
}

}  // namespace
