// Whole runs with folder renames and deletions: what ends on disk, what was
// copied, and that a change made on the other side survives a rename.

#include "folders_fixture.h"
#include "kelvo/Plan.h"

namespace kvtest {
namespace {

class FolderRuns : public FolderTrees {};

TEST_F(FolderRuns, RenamedTreeEndsRenamedOnTheOtherSideWithNothingCopied) {
    const std::vector<std::string> own = {"A/a0.txt", "A/a1.txt", "A/a2.txt"};
    const std::vector<std::string> sub = {"A/X/x0.txt", "A/X/x1.txt"};
    for (bool parentFirst : {true, false}) {
        SCOPED_TRACE(parentFirst ? "parent first in the library" : "sub-folder first");
        for (int side : {1, 2})
            for (const char* f : {"A", "B"}) Remove(side, f);
        PutBoth(own);
        PutBoth(sub);
        PutBoth({"top.txt"});
        std::vector<std::string> order = parentFirst ? own : sub;
        for (const std::string& f : parentFirst ? sub : own) order.push_back(f);
        order.push_back("top.txt");
        WriteLibraries(order);
        Rename(1, "A", "B");

        events.Clear();
        FullRun();
        EXPECT_FALSE(IsDir(2, "A"));
        for (const char* f : {"B/a0.txt", "B/a2.txt", "B/X/x0.txt", "B/X/x1.txt"})
            EXPECT_EQ(side2.Read(f), side1.Read(f)) << f;
        EXPECT_TRUE(events.added.empty()) << events.added.front();
        EXPECT_TRUE(events.modified.empty());
        EXPECT_TRUE(events.deleted.empty());
        EXPECT_TRUE(events.errors.empty());

        // The next run finds nothing to do.
        events.Clear();
        FullRun();
        EXPECT_TRUE(events.added.empty());
        EXPECT_TRUE(events.modified.empty());
        EXPECT_TRUE(events.deleted.empty());
        EXPECT_TRUE(View(Renamed(1)).empty());
        EXPECT_TRUE(View(Renamed(2)).empty());
    }
}

TEST_F(FolderRuns, ChangesMadeOnTheOtherSideInsideARenamedTreeAreCarriedInOneRun) {
    PutBoth({"A/a0.txt", "A/a1.txt", "A/X/x0.txt", "A/X/x1.txt"});
    WriteLibraries({"A/a0.txt", "A/a1.txt", "A/X/x0.txt", "A/X/x1.txt"});
    Rename(1, "A", "B");
    side2.Write("A/X/x0.txt", "edited on side 2", 1700000000);
    side2.Write("A/a1.txt", "also edited on side 2", 1700000000);
    side2.Write("A/new.txt", "new on side 2", 1700000000);
    std::filesystem::remove(side2.Native("A/X/x1.txt"));

    FullRun();
    for (const std::string& e : events.errors) ADD_FAILURE() << e;
    for (int side : {1, 2}) {
        SCOPED_TRACE(side);
        EXPECT_EQ(Side(side).Read("B/X/x0.txt"), "edited on side 2");
        EXPECT_EQ(Side(side).Read("B/a1.txt"), "also edited on side 2");
        EXPECT_EQ(Side(side).Read("B/new.txt"), "new on side 2");
        EXPECT_EQ(Side(side).Read("B/a0.txt"), "content of A/a0.txt");
        EXPECT_FALSE(Side(side).Exists("B/X/x1.txt"));
        EXPECT_FALSE(Side(side).Exists("A"));
    }
    events.Clear();
    FullRun();
    EXPECT_TRUE(events.added.empty());
    EXPECT_TRUE(events.modified.empty());
    EXPECT_TRUE(events.deleted.empty());
    EXPECT_TRUE(events.errors.empty());
}

TEST_F(FolderRuns, DeletedFolderDisappearsFromTheOtherSideWithItsFiles) {
    PutBoth({"Gone/g0.txt", "Gone/Sub/s.txt", "Keep/k.txt"});
    WriteLibraries({"Gone/g0.txt", "Gone/Sub/s.txt", "Keep/k.txt"});
    Remove(1, "Gone");
    FullRun();
    EXPECT_FALSE(IsDir(2, "Gone"));
    EXPECT_TRUE(side2.Exists("Keep/k.txt"));
    EXPECT_EQ(events.deleted.size(), 2u);
}

TEST_F(FolderRuns, SameRenameOnBothSidesKeepsAFileDeletedInsideOnOneSide) {
    for (int deletingSide : {1, 2}) {
        SCOPED_TRACE(deletingSide);
        for (int side : {1, 2})
            for (const char* f : {"A", "B"}) Remove(side, f);
        PutBoth({"A/x.txt", "A/y.txt", "A/X/z.txt", "top.txt"});
        WriteLibraries({"A/x.txt", "A/y.txt", "A/X/z.txt", "top.txt"});
        Rename(1, "A", "B");
        Rename(2, "A", "B");
        std::filesystem::remove(Side(deletingSide).Native("B/x.txt"));

        events.Clear();
        FullRun();
        for (const std::string& e : events.errors) ADD_FAILURE() << e;
        for (int side : {1, 2}) {
            SCOPED_TRACE(side);
            EXPECT_FALSE(Side(side).Exists("B/x.txt"));
            EXPECT_EQ(Side(side).Read("B/y.txt"), "content of A/y.txt");
            EXPECT_EQ(Side(side).Read("B/X/z.txt"), "content of A/X/z.txt");
            EXPECT_FALSE(Side(side).Exists("A"));
        }
        EXPECT_TRUE(events.added.empty()) << events.added.front();
        EXPECT_EQ(events.deleted.size(), 1u);

        events.Clear();
        FullRun();
        EXPECT_TRUE(events.added.empty());
        EXPECT_TRUE(events.modified.empty());
        EXPECT_TRUE(events.deleted.empty());
        EXPECT_FALSE(side1.Exists("B/x.txt"));
        EXPECT_FALSE(side2.Exists("B/x.txt"));
    }
}

// A deleted folder whose file names another folder of the same depth also
// holds is taken for renamed to it; the other side holds both folders, so
// nothing can be renamed there. It is a deletion: the plan says the folder
// goes, and the run removes it once its files are deleted.
TEST_F(FolderRuns, DeletedFolderTakenForARenameOfAnExistingOneIsRemovedAndPlanned) {
    std::vector<std::string> files = Files("D", 10);
    for (const std::string& f : Files("E", 10)) files.push_back(f);
    PutBoth(files);
    WriteLibraries(files);
    Remove(1, "D");

    Load();
    const kelvo::Plan plan = engine.MakePlan(kelvo::PlanOptions{});
    bool removal = false;
    for (const kelvo::PlanEntry& e : plan.entries) {
        EXPECT_NE(e.kind, kelvo::PlanEntry::Kind::RenameFolder) << e.path;
        if (e.kind == kelvo::PlanEntry::Kind::RemoveFolder) {
            EXPECT_TRUE(e.towardDir2);
            EXPECT_EQ(e.path, P(2, "D"));
            removal = true;
        }
    }
    EXPECT_TRUE(removal);

    events.Clear();
    FullRun();
    for (const std::string& e : events.errors) ADD_FAILURE() << e;
    EXPECT_FALSE(side2.Exists("D"));
    for (const std::string& f : Files("E", 10)) {
        EXPECT_EQ(side1.Read(f), "content of " + f);
        EXPECT_EQ(side2.Read(f), "content of " + f);
    }
    EXPECT_EQ(events.deleted.size(), 10u);
    EXPECT_TRUE(events.added.empty());
}

}  // namespace
}  // namespace kvtest
