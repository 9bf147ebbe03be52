// The plan of a run as data: worked out without changing anything, carried
// out exactly as confirmed; and the history files a stopped run leaves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "EventLog.h"
#include "TempDir.h"
#include "TwoSides.h"
#include "kelvo/CSyncEngine.h"
#include "kelvo/Plan.h"
#include "kelvo/platform/Error.h"

namespace {

using kelvo::Plan;
using kelvo::PlanEntry;
using kvtest::MtimeOf;
using kvtest::Recorder;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr int64_t kT0 = 1700000000;
const char* const kLib = ".kvtest.lib";

// Two sides under one temporary folder, every permission on.
struct Pair {
    Pair() { kvtest::OpenTwoSides(tmp_, engine_, kLib, &rec_); }

    // The steps of a run in the order a host makes them.
    void Steps() {
        engine_.FixForRenamedFolders();
        engine_.FixForDeletedFoldersPrelim();
        engine_.Synchronize();
        engine_.FixForDeletedFoldersCarryOut();
        engine_.SaveLibs();
    }
    Plan Load() {
        engine_.LoadLibs();
        engine_.LoadPhysicalDirs();
        return engine_.MakePlan(kelvo::PlanOptions{});
    }

    // A first run over the same files on both sides.
    void Baseline(const std::vector<std::string>& files) {
        for (const std::string& f : files) {
            tmp_.Write("one/" + f, "base " + f, kT0);
            tmp_.Write("two/" + f, "base " + f, kT0);
        }
        engine_.LoadLibs();
        engine_.LoadPhysicalDirs();
        Steps();
        rec_.log.clear();
    }

    // Every entry below a side: path, kind, content and time.
    std::vector<std::string> Tree(const std::string& side) const {
        std::vector<std::string> out;
        for (auto& e : std::filesystem::recursive_directory_iterator(tmp_.Native(side))) {
            std::string rel = std::filesystem::relative(e.path(), tmp_.Native(side)).string();
            std::string line = rel + (e.is_directory() ? "/" : "=" + tmp_.Read(side + "/" + rel));
            line += "@" + std::to_string(MtimeOf(e.path().string()));
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    static std::vector<std::string> Lines(const Plan& plan) {
        std::vector<std::string> out;
        for (const PlanEntry& e : plan.entries) {
            static const char* const kinds[] = {"rename",  "remove", "add",
                                                "replace", "delete", "skip"};
            std::string line = std::string(kinds[static_cast<int>(e.kind)]) +
                               (e.towardDir2 ? " >2 " : " >1 ") + e.path;
            if (e.kind == PlanEntry::Kind::RenameFolder)
                line += " -> " + e.to + " (" + std::to_string(e.files) + ")";
            if (e.conflict) line += " conflict";
            out.push_back(line);
        }
        return out;
    }
    const PlanEntry& Find(const Plan& plan, const std::string& path) const {
        for (const PlanEntry& e : plan.entries)
            if (e.path == path) return e;
        ADD_FAILURE() << "no entry for " << path;
        return plan.entries.front();
    }
    std::string E1(const std::string& rel) const { return tmp_.Engine("one/" + rel); }
    std::string E2(const std::string& rel) const { return tmp_.Engine("two/" + rel); }

    kvtest::TempDir tmp_;
    kelvo::CSyncEngine engine_;
    Recorder rec_;
};

class PlanTest : public testing::Test, public Pair {};

TEST_F(PlanTest, ListsEveryChangeWithBothSidesAndChangesNothing) {
    Baseline({"keep.txt", "mod.txt", "del.txt", "both.txt", "edited-gone.txt", "Dir/a.txt",
              "Dir/b.txt", "Gone/g.txt"});
    tmp_.Write("one/mod.txt", "edited", kT0 + 10);
    std::filesystem::remove(tmp_.Native("one/del.txt"));
    tmp_.Write("two/add.txt", "new", kT0 + 5);
    tmp_.Write("one/both.txt", "one's edit", kT0 + 20);
    tmp_.Write("two/both.txt", "two's edit", kT0 + 30);
    std::filesystem::remove(tmp_.Native("one/edited-gone.txt"));
    tmp_.Write("two/edited-gone.txt", "edited", kT0 + 40);
    std::filesystem::rename(tmp_.Native("one/Dir"), tmp_.Native("one/Moved"));
    std::filesystem::remove_all(tmp_.Native("one/Gone"));
    const std::vector<std::string> before1 = Tree("one"), before2 = Tree("two");

    const Plan plan = Load();
    // A deletion beats a modification: the file edited on two and deleted on
    // one goes, marked as a conflict.
    EXPECT_THAT(
        Lines(plan),
        ElementsAre("rename >2 " + E2("Dir") + " -> " + E2("Moved") + " (2)",
                    "replace >2 " + E2("mod.txt"), "delete >2 " + E2("del.txt"),
                    "delete >2 " + E2("edited-gone.txt") + " conflict",
                    "delete >2 " + E2("Gone/g.txt"), "add >1 " + E1("add.txt"),
                    "replace >1 " + E1("both.txt") + " conflict", "remove >2 " + E2("Gone")));
    const PlanEntry& mod = Find(plan, E2("mod.txt"));
    EXPECT_TRUE(mod.sourceState.present);
    EXPECT_EQ(mod.sourceState.size, 6u);
    EXPECT_TRUE(mod.targetState.present);
    EXPECT_EQ(mod.targetState.size, std::string("base mod.txt").size());
    EXPECT_GT(mod.sourceState.date, mod.targetState.date);
    EXPECT_FALSE(Find(plan, E2("del.txt")).sourceState.present);

    // Nothing on disk, and nothing in the engine's collections, changed.
    EXPECT_EQ(Tree("one"), before1);
    EXPECT_EQ(Tree("two"), before2);
    for (const kelvo::CollectionPtr& col : {engine_.colLib1(), engine_.colLib2()}) {
        for (const kelvo::LibItemPtr& r : *col) {
            EXPECT_EQ(r->Status(), kelvo::SyncLibItem_OK) << r->File();
            EXPECT_EQ(r->StatusTested(), kelvo::SyncLibItem_OK) << r->File();
        }
    }
    EXPECT_EQ(engine_.colLib2()->TryItem(E2("Moved/a.txt")), nullptr);

    // Carried out as confirmed, the run does what the plan said.
    engine_.SetConfirmedPlan(plan);
    Steps();
    EXPECT_EQ(tmp_.Read("two/Moved/a.txt"), "base Dir/a.txt");
    EXPECT_FALSE(tmp_.Exists("two/Dir"));
    EXPECT_FALSE(tmp_.Exists("two/Gone"));
    EXPECT_EQ(tmp_.Read("two/mod.txt"), "edited");
    EXPECT_EQ(tmp_.Read("one/add.txt"), "new");
    EXPECT_EQ(tmp_.Read("one/both.txt"), "two's edit");
    EXPECT_FALSE(tmp_.Exists("two/del.txt"));
    EXPECT_THAT(rec_.Results(), testing::Not(Contains(HasSubstr("ERR"))));
}

// A plan that is the run's last step is worked out on the run's own records:
// the same entries as on copies, nothing on disk changed, and no step takes
// the used-up records for a run; LoadLibs starts a sound new one.
TEST_F(PlanTest, ALastStepPlanIsTheSamePlanAndLeavesNoRecordsForARun) {
    Baseline(
        {"keep.txt", "mod.txt", "del.txt", "both.txt", "Dir/a.txt", "Dir/b.txt", "Gone/g.txt"});
    tmp_.Write("one/mod.txt", "edited", kT0 + 10);
    std::filesystem::remove(tmp_.Native("one/del.txt"));
    tmp_.Write("two/add.txt", "new", kT0 + 5);
    tmp_.Write("one/both.txt", "one's edit", kT0 + 20);
    tmp_.Write("two/both.txt", "two's edit", kT0 + 30);
    std::filesystem::rename(tmp_.Native("one/Dir"), tmp_.Native("one/Moved"));
    std::filesystem::remove_all(tmp_.Native("one/Gone"));
    const std::vector<std::string> before1 = Tree("one"), before2 = Tree("two");

    const std::vector<std::string> copied = Lines(Load());
    kelvo::PlanOptions last;
    last.lastStep = true;
    EXPECT_EQ(Lines(engine_.MakePlan(last)), copied);
    EXPECT_EQ(Tree("one"), before1);
    EXPECT_EQ(Tree("two"), before2);

    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"LoadPhysicalDirs", [&] { engine_.LoadPhysicalDirs(); }},
        {"MakePlan", [&] { engine_.MakePlan(kelvo::PlanOptions{}); }},
        {"FixForRenamedFolders", [&] { engine_.FixForRenamedFolders(); }},
        {"FixForRenamedFolders_ForceMarkDelete",
         [&] { engine_.FixForRenamedFolders_ForceMarkDelete(); }},
        {"FixForDeletedFoldersPrelim", [&] { engine_.FixForDeletedFoldersPrelim(); }},
        {"Synchronize", [&] { engine_.Synchronize(); }},
        {"SuperSynchronize", [&] { engine_.SuperSynchronize(); }},
        {"FixForDeletedFoldersCarryOut", [&] { engine_.FixForDeletedFoldersCarryOut(); }},
        {"SaveLibs", [&] { engine_.SaveLibs(); }},
    };
    for (const auto& [name, step] : steps) {
        try {
            step();
            ADD_FAILURE() << name << " worked on used-up records";
        } catch (const kelvo::Error& e) {
            EXPECT_EQ(e.Number(), 91) << name;
            EXPECT_THAT(e.Description(), HasSubstr("used up by its last plan")) << name;
        }
    }
    EXPECT_EQ(Tree("one"), before1);
    EXPECT_EQ(Tree("two"), before2);

    // A new run, without a scan yet, has none of the old one's scans.
    engine_.LoadLibs();
    EXPECT_EQ(engine_.colDir1Files(), nullptr);
    EXPECT_EQ(engine_.colDir2Files(), nullptr);
    engine_.LoadPhysicalDirs();
    EXPECT_EQ(Lines(engine_.MakePlan(kelvo::PlanOptions{})), copied);
    Steps();
    EXPECT_EQ(tmp_.Read("two/Moved/a.txt"), "base Dir/a.txt");
    EXPECT_FALSE(tmp_.Exists("two/Dir"));
    EXPECT_EQ(tmp_.Read("one/add.txt"), "new");
    EXPECT_FALSE(tmp_.Exists("two/del.txt"));
}

// After a run in step, a plan that finds no change spares the conflict
// check and the passes; a single change of any kind, or a mark a host left
// on a record, still gives the plan those steps would give, on copies and
// on the run's own records alike.
TEST(Plan, FromARunInStepEachSingleChangeIsPlanned) {
    struct Case {
        const char* name;
        std::function<void(Pair&)> change;     // on disk, before the load
        std::function<void(Pair&)> onRecords;  // on the loaded history, before the plan
        std::function<std::vector<std::string>(const Pair&)> expected;
    };
    auto none = [](Pair&) {};
    const std::vector<Case> cases = {
        {"nothing changed", none, none, [](const Pair&) { return std::vector<std::string>{}; }},
        {"edited on one", [](Pair& p) { p.tmp_.Write("one/a.txt", "edited", kT0 + 10); }, none,
         [](const Pair& p) { return std::vector<std::string>{"replace >2 " + p.E2("a.txt")}; }},
        {"edited on two", [](Pair& p) { p.tmp_.Write("two/d/b.txt", "edited", kT0 + 10); }, none,
         [](const Pair& p) { return std::vector<std::string>{"replace >1 " + p.E1("d/b.txt")}; }},
        {"added on one", [](Pair& p) { p.tmp_.Write("one/d/new.txt", "new", kT0); }, none,
         [](const Pair& p) { return std::vector<std::string>{"add >2 " + p.E2("d/new.txt")}; }},
        {"deleted on two", [](Pair& p) { std::filesystem::remove(p.tmp_.Native("two/a.txt")); },
         none,
         [](const Pair& p) { return std::vector<std::string>{"delete >1 " + p.E1("a.txt")}; }},
        {"edited on both",
         [](Pair& p) {
             p.tmp_.Write("one/a.txt", "one's", kT0 + 10);
             p.tmp_.Write("two/a.txt", "two's", kT0 + 20);
         },
         none,
         [](const Pair& p) {
             return std::vector<std::string>{"replace >1 " + p.E1("a.txt") + " conflict"};
         }},
        {"folder renamed on one",
         [](Pair& p) { std::filesystem::rename(p.tmp_.Native("one/d"), p.tmp_.Native("one/e")); },
         none,
         [](const Pair& p) {
             return std::vector<std::string>{"rename >2 " + p.E2("d") + " -> " + p.E2("e") +
                                             " (2)"};
         }},
        {"a tested mark a host left", none,
         [](Pair& p) {
             p.engine_.colLib1()->Item(p.E1("a.txt"))->SetStatusTested(kelvo::SyncLibItem_Added);
         },
         [](const Pair&) { return std::vector<std::string>{}; }},
        {"a tested mark a host left on a record it holds back", none,
         [](Pair& p) {
             const kelvo::LibItemPtr& record = p.engine_.colLib2()->Item(p.E2("d/c.txt"));
             record->SetStatusTested(kelvo::SyncLibItem_Modified);
             record->SetStatusOverride(true);
         },
         [](const Pair& p) { return std::vector<std::string>{"replace >1 " + p.E1("d/c.txt")}; }},
        {"a conflict mark a host left", none,
         [](Pair& p) {
             p.engine_.colLib1()
                 ->Item(p.E1("a.txt"))
                 ->SetConflict(std::make_shared<const kelvo::ConflictMark>());
         },
         [](const Pair&) { return std::vector<std::string>{}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool lastStep : {false, true}) {
            SCOPED_TRACE(lastStep ? "on the run's own records" : "on copies");
            Pair p;
            p.Baseline({"a.txt", "d/b.txt", "d/c.txt"});
            c.change(p);
            p.engine_.LoadLibs();
            p.engine_.LoadPhysicalDirs();
            c.onRecords(p);
            kelvo::PlanOptions options;
            options.lastStep = lastStep;
            EXPECT_EQ(Pair::Lines(p.engine_.MakePlan(options)), c.expected(p));
        }
    }
}

// A scan told that the plan follows looks its files up for the plan as it
// files them; the plan is the one made without, whatever changed on disk,
// in a tree of many batches of files, and when between the scan and the
// plan a step changed the records or the history gained and lost a record
// (the look-ups of the scan are then not taken). The plan counts the files
// that differ too: the count is the one made after it.
TEST(Plan, LookUpsMadeByTheScanGiveThePlanMadeWithout) {
    struct Case {
        const char* name;
        int files;                                          // d/f0.txt ...
        std::function<void(Pair&)> change;                  // on disk, before the load
        std::function<void(Pair&)> between = [](Pair&) {};  // after the scan
    };
    // A change the user left out at a review: the plan is empty, yet a
    // file differs.
    auto leftOut = [](Pair& p) {
        p.tmp_.Write("one/d/f1.txt", "left out", kT0 + 10);
        Plan plan = p.Load();
        for (PlanEntry& e : plan.entries) e.ticked = false;
        p.engine_.SetShowUI(true);
        p.engine_.SetConfirmedPlan(plan);
        p.Steps();
        p.engine_.ClearConfirmedPlan();
        p.engine_.SetShowUI(false);
    };
    auto edit = [](const char* side, int i) {
        return [side, i](Pair& p) {
            p.tmp_.Write(std::string(side) + "/d/f" + std::to_string(i) + ".txt", "edited",
                         kT0 + 10);
        };
    };
    const std::vector<Case> cases = {
        {"nothing changed", 3, [](Pair&) {}},
        {"a change left out before", 3, leftOut},
        {"edited on one", 3, edit("one", 1)},
        {"edited on both", 3,
         [](Pair& p) {
             p.tmp_.Write("one/d/f0.txt", "one's", kT0 + 10);
             p.tmp_.Write("two/d/f0.txt", "two's", kT0 + 20);
         }},
        {"added and deleted", 3,
         [](Pair& p) {
             p.tmp_.Write("two/d/new.txt", "new", kT0);
             std::filesystem::remove(p.tmp_.Native("one/d/f2.txt"));
         }},
        {"folder renamed", 3,
         [](Pair& p) { std::filesystem::rename(p.tmp_.Native("one/d"), p.tmp_.Native("one/e")); }},
        {"many files, edits at the ends", 2600,
         [edit](Pair& p) {
             for (int i : {0, 1023, 1024, 2047, 2599}) edit(i % 2 ? "one" : "two", i)(p);
             p.tmp_.Write("one/d/new.txt", "new", kT0);
         }},
        {"a step between", 3,
         [](Pair& p) { std::filesystem::rename(p.tmp_.Native("two/d"), p.tmp_.Native("two/e")); },
         [](Pair& p) { p.engine_.FixForRenamedFolders(); }},
        {"a record taken out of the history and put back", 3, edit("one", 0),
         [](Pair& p) {
             const std::string path = p.E1("d/f0.txt");
             kelvo::LibItemPtr back = p.engine_.colLib1()->Item(path)->CloneObject();
             p.engine_.colLib1()->Remove(path);
             p.engine_.colLib1()->Add(back, path);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> plans[2];
        long differing[2] = {};
        for (const bool follows : {false, true}) {
            Pair p;
            std::vector<std::string> files;
            for (int i = 0; i < c.files; ++i) files.push_back("d/f" + std::to_string(i) + ".txt");
            p.Baseline(files);
            c.change(p);
            p.engine_.SetPlanFollowsScan(follows);
            p.engine_.LoadLibs();
            p.engine_.LoadPhysicalDirs();
            c.between(p);
            kelvo::PlanOptions options;
            options.lastStep = true;
            plans[follows] = Pair::Lines(p.engine_.MakePlan(options));
            differing[follows] = p.engine_.CountDifferingScannedFiles();
            // Each pair has folders of its own: named from there.
            const std::string root = p.tmp_.Engine();
            for (std::string& line : plans[follows])
                for (std::size_t at; (at = line.find(root)) != std::string::npos;)
                    line.replace(at, root.size(), "~");
        }
        EXPECT_EQ(plans[1], plans[0]);
        EXPECT_EQ(differing[1], differing[0]);
        if (std::string(c.name) == "a change left out before") {
            EXPECT_THAT(plans[1], IsEmpty());
            EXPECT_EQ(differing[1], 1);
        }
    }
}

TEST_F(PlanTest, OnlyTheTickedEntriesAreCarriedOut) {
    Baseline({"mod.txt", "del.txt"});
    tmp_.Write("one/mod.txt", "edited", kT0 + 10);
    tmp_.Write("one/add.txt", "new", kT0 + 10);
    std::filesystem::remove(tmp_.Native("one/del.txt"));
    Plan plan = Load();
    ASSERT_EQ(plan.entries.size(), 3u);
    for (PlanEntry& e : plan.entries)
        if (e.kind != PlanEntry::Kind::Add) e.ticked = false;
    engine_.SetShowUI(true);  // a confirmed plan asks nobody
    engine_.SetConfirmedPlan(plan);
    Steps();
    EXPECT_EQ(tmp_.Read("two/add.txt"), "new");
    EXPECT_EQ(tmp_.Read("two/mod.txt"), "base mod.txt");
    EXPECT_TRUE(tmp_.Exists("two/del.txt"));
    EXPECT_THAT(rec_.Results(), ElementsAre("ADD " + E2("add.txt")));
}

// A file changed between the plan and its execution (while the user read
// the plan) is left alone and reported, on either side. A changed target is
// the user's newer version, told as such.
TEST(Plan, AFileChangedAfterThePlanIsLeftAloneAndReported) {
    struct Case {
        const char* what;
        const char* rel;   // written after the plan
        const char* side;  // "one" or "two"
        const char* message;
    };
    const char* const kSource = "changed after the plan was made";
    const char* const kTarget = "changed during the run; it will be looked at again next time";
    const Case cases[] = {
        {"source edited again", "mod.txt", "one", kSource},
        {"target edited", "mod.txt", "two", kTarget},
        {"deleted file's target edited", "del.txt", "two", kTarget},
        {"added file appeared on the target", "add.txt", "two", kTarget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair p;
        p.Baseline({"mod.txt", "del.txt"});
        p.tmp_.Write("one/mod.txt", "edited", kT0 + 10);
        p.tmp_.Write("one/add.txt", "new", kT0 + 10);
        std::filesystem::remove(p.tmp_.Native("one/del.txt"));
        const Plan plan = p.Load();
        ASSERT_EQ(plan.entries.size(), 3u);

        p.tmp_.Write(std::string(c.side) + "/" + c.rel, "a later edit", kT0 + 100);
        p.engine_.SetConfirmedPlan(plan);
        p.Steps();
        EXPECT_EQ(p.tmp_.Read(std::string(c.side) + "/" + c.rel), "a later edit");
        const std::string target = p.tmp_.Engine(std::string("two/") + c.rel);
        EXPECT_THAT(p.rec_.Results(),
                    Contains(AllOf(HasSubstr("ERR " + target + " 75"), HasSubstr(c.message))));
    }
}

// An empty plan says only that nothing changed since the last run; how many
// files the two scans still disagree on is counted from what they found.
TEST(Plan, FilesThatDifferAreCountedFromTheScans) {
    struct File {
        const char* path;
        const char* content;
        int64_t time;
    };
    struct Case {
        const char* name;
        std::vector<File> one, two;
        long differing;
    };
    const std::vector<Case> cases = {
        {"alike",
         {{"a.txt", "a", kT0}, {"d/b.txt", "b", kT0}},
         {{"a.txt", "a", kT0}, {"d/b.txt", "b", kT0}},
         0},
        {"on one side only",
         {{"a.txt", "a", kT0}},
         {{"a.txt", "a", kT0}, {"d/e/c.txt", "c", kT0}},
         1},
        {"another second", {{"a.txt", "a", kT0}}, {{"a.txt", "a", kT0 + 1}}, 1},
        {"another size", {{"a.txt", "a", kT0}}, {{"a.txt", "ab", kT0}}, 1},
        {"only the case differs", {{"Dir/A.txt", "a", kT0}}, {{"dir/a.TXT", "a", kT0}}, 0},
        {"excluded", {{"a.txt", "a", kT0}, {"x.tmp", "x", kT0}}, {{"a.txt", "a", kT0}}, 0},
        {"each side its own", {{"a.txt", "a", kT0}}, {{"b.txt", "b", kT0}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir tmp;
        kelvo::CSyncEngine engine;
        Recorder rec;
        kvtest::OpenTwoSides(tmp, engine, kLib, &rec);
        engine.SetExtExclusions("tmp");
        for (const File& f : c.one) tmp.Write(std::string("one/") + f.path, f.content, f.time);
        for (const File& f : c.two) tmp.Write(std::string("two/") + f.path, f.content, f.time);
        EXPECT_EQ(engine.CountDifferingScannedFiles(), -1) << "nothing scanned yet";
        engine.LoadLibs();
        engine.LoadPhysicalDirs();
        EXPECT_EQ(engine.CountDifferingScannedFiles(), c.differing);
    }
}

// A run that stops before saving leaves no history file it created; one it
// found stays.
TEST(History, ARunThatStopsBeforeSavingLeavesNoHistoryItCreated) {
    kvtest::TempDir tmp;
    tmp.MakeDir("one");
    tmp.MakeDir("two");
    tmp.Write("one/a.txt", "a", kT0);
    auto Engine = [&](kelvo::CSyncEngine& e) {
        e.SetPath1(tmp.Engine("one"));
        e.SetPath2(tmp.Engine("two"));
        e.SetLibName(kLib);
        e.SetAllowCopyToDir2(true);
    };
    {
        kelvo::CSyncEngine e;
        Engine(e);
        e.LoadLibs();
        EXPECT_TRUE(tmp.Exists(std::string("one/") + kLib)) << "made at load";
        e.LoadPhysicalDirs();
        e.Synchronize();
    }
    EXPECT_FALSE(tmp.Exists(std::string("one/") + kLib));
    EXPECT_FALSE(tmp.Exists(std::string("two/") + kLib));
    {
        kelvo::CSyncEngine e;
        Engine(e);
        e.LoadLibs();
        e.LoadPhysicalDirs();
        e.Synchronize();
        e.SaveLibs();
    }
    ASSERT_TRUE(tmp.Exists(std::string("one/") + kLib));
    ASSERT_TRUE(tmp.Exists(std::string("two/") + kLib));
    {
        kelvo::CSyncEngine e;  // stops after loading histories it did not create
        Engine(e);
        e.LoadLibs();
    }
    EXPECT_TRUE(tmp.Exists(std::string("one/") + kLib));
    EXPECT_TRUE(tmp.Exists(std::string("two/") + kLib));
}

}  // namespace
