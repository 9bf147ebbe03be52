// Carrying folder renames across: the outcomes per entry, the confirmation
// loop, library re-pointing, parent/child orders, refused and unsafe renames.

#include "Engine.h"
#include "FolderDetection.h"
#include "FolderSteps.h"
#include "folders_fixture.h"
#include "kelvo/platform/Error.h"

namespace kvtest {
namespace {

using kelvo::CollectionPtr;
using kelvo::LibItemPtr;

class Renames : public FolderTrees {
  protected:
    LibItemPtr Entry(int side, int position) { return Renamed(side)->Item(position); }
    // The paths of the library's last `count` records, in library order.
    std::vector<std::string> LibraryTail(int side, int count) {
        CollectionPtr lib = side == 1 ? engine.colLib1() : engine.colLib2();
        std::vector<std::string> all;
        for (const LibItemPtr& r : *lib) all.push_back(r->File());
        return std::vector<std::string>(all.end() - std::min<int>(count, all.size()), all.end());
    }
};

TEST_F(Renames, WithoutConfirmationEveryRenameIsCarriedOverAndLibraryRecordsRepointed) {
    PutBoth({"A/f0.txt", "A/f1.txt", "A/f2.txt", "C/c0.txt", "C/c1.txt", "top.txt"});
    WriteLibraries({"A/f0.txt", "A/f1.txt", "A/f2.txt", "top.txt", "C/c0.txt", "C/c1.txt"});
    Rename(1, "A", "B");  // seen on side 1, carried to side 2
    Rename(2, "C", "D");  // seen on side 2, carried to side 1
    Load();

    EXPECT_TRUE(engine.FixForRenamedFolders());

    EXPECT_TRUE(IsDir(2, "B"));
    EXPECT_FALSE(IsDir(2, "A"));
    EXPECT_EQ(side2.Read("B/f1.txt"), "content of A/f1.txt");
    EXPECT_TRUE(IsDir(1, "D"));
    EXPECT_FALSE(IsDir(1, "C"));
    EXPECT_TRUE(ui->folderShown.empty());
    EXPECT_TRUE(kelvo::engine::Internals(engine).folderFixDone);

    LibItemPtr e = Entry(1, 1);
    EXPECT_EQ(e->Status(), kelvo::SyncLibItem_OK);
    EXPECT_EQ(e->StatusComplete(), kelvo::SyncLibItem_Modified);
    EXPECT_EQ(e->File(), P(1, "A"));
    EXPECT_EQ(Entry(2, 1)->StatusComplete(), kelvo::SyncLibItem_Modified);

    // Re-pointed records are keyed by their new paths and moved to the end
    // of the library (last found first).
    EXPECT_EQ(LibRecord(1, "A/f0.txt"), nullptr);
    ASSERT_NE(LibRecord(1, "B/f0.txt"), nullptr);
    // Side 2's rename re-points side 1's records of the folder it moved
    // there (C to D) as well.
    EXPECT_EQ(LibraryTail(1, 5),
              (std::vector<std::string>{P(1, "B/f2.txt"), P(1, "B/f1.txt"), P(1, "B/f0.txt"),
                                        P(1, "D/c1.txt"), P(1, "D/c0.txt")}));
    EXPECT_NE(LibRecord(2, "D/c0.txt"), nullptr);
    EXPECT_EQ(LibRecord(2, "C/c0.txt"), nullptr);
    EXPECT_NE(LibRecord(1, "top.txt"), nullptr);

    EXPECT_TRUE(
        events.Saw("Renaming " + P(2, "A") + " to " + P(2, "B") + " and updating libraries..."));
    EXPECT_TRUE(events.Saw("Finishing fixing renamed folders..."));
    EXPECT_FALSE(events.Saw("Confirming renamed folders..."));
}

TEST_F(Renames, OutcomeDependsOnWhatTheOtherSideHolds) {
    struct Case {
        const char* name;
        bool oldOnOther;
        bool newOnOther;
        kelvo::CSyncLibItem_StatusCodeEnum status;
        bool renamed;
    };
    const Case cases[] = {
        {"carried over", true, false, kelvo::SyncLibItem_OK, true},
        {"old folder gone there too", false, false, kelvo::SyncLibItem_DeletedFolder, false},
        // Nothing can be renamed there, and the old folder is gone here:
        // it goes there too once its files are deleted.
        {"new name already there", true, true, kelvo::SyncLibItem_DeletedFolder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int side : {1, 2})
            for (const char* f : {"A", "B"}) Remove(side, f);
        PutBoth({"A/f0.txt", "A/f1.txt"});
        WriteLibraries({"A/f0.txt", "A/f1.txt"});
        Rename(1, "A", "B");
        if (!c.oldOnOther) Remove(2, "A");
        if (c.newOnOther) side2.Write("B/own.txt", "side 2's own");
        Load();

        EXPECT_TRUE(engine.FixForRenamedFolders());
        LibItemPtr e = Entry(1, 1);
        EXPECT_EQ(e->Status(), c.status);
        EXPECT_EQ(e->StatusComplete(),
                  c.renamed ? kelvo::SyncLibItem_Modified : kelvo::SyncLibItem_OK);
        EXPECT_EQ(IsDir(2, "A"), c.oldOnOther && !c.renamed);
        EXPECT_EQ(LibRecord(1, "B/f0.txt") != nullptr, c.renamed);
        EXPECT_EQ(LibRecord(1, "A/f0.txt") != nullptr, !c.renamed);
        if (c.newOnOther) {
            EXPECT_EQ(side2.Read("B/own.txt"), "side 2's own");
        }
    }
}

TEST_F(Renames, ConfirmedRenameIsCarriedOverAndAnUntickedOneKeepsStatusFour) {
    PutBoth({"A/a.txt", "C/c.txt"});
    WriteLibraries({"A/a.txt", "C/c.txt"});
    Rename(1, "A", "B");
    Rename(1, "C", "D");
    engine.SetShowUI(true);
    Load();
    ConfirmStep step;
    step.untick = {P(2, "C")};
    ui->folderSteps.push_back(step);

    EXPECT_TRUE(engine.FixForRenamedFolders());

    ASSERT_EQ(ui->folderModes, std::vector<int16_t>{0});
    ASSERT_EQ(ui->folderShown.size(), 1u);
    ASSERT_EQ(ui->folderShown[0].size(), 2u);
    EXPECT_EQ(ui->folderShown[0][0].path, P(2, "A"));
    EXPECT_TRUE(events.Saw("Confirming renamed folders..."));

    EXPECT_TRUE(IsDir(2, "B"));
    EXPECT_TRUE(IsDir(2, "C"));
    EXPECT_FALSE(IsDir(2, "D"));
    LibItemPtr unticked = Entry(1, 2);
    EXPECT_EQ(unticked->Status(), kelvo::SyncLibItem_RenamedFolder);
    EXPECT_EQ(unticked->StatusTested(), kelvo::SyncLibItem_RenamedFolder);
    EXPECT_TRUE(unticked->StatusOverride());
    EXPECT_NE(LibRecord(1, "C/c.txt"), nullptr);
    EXPECT_EQ(LibRecord(1, "D/c.txt"), nullptr);
    EXPECT_NE(LibRecord(1, "B/a.txt"), nullptr);
}

TEST_F(Renames, WithNothingToConfirmNoDialogIsShownButTheCarryingOutStillRuns) {
    PutBoth({"A/a.txt", "G/g.txt"});
    WriteLibraries({"A/a.txt", "G/g.txt"});
    Remove(1, "G");  // a deletion only
    Rename(1, "A", "B");
    Remove(2, "A");  // gone on the other side as well: nothing to rename
    engine.SetShowUI(true);
    Load();
    EXPECT_TRUE(engine.FixForRenamedFolders());
    EXPECT_TRUE(ui->folderShown.empty());
    EXPECT_FALSE(events.Saw("Confirming renamed folders..."));
    EXPECT_TRUE(events.Saw("Finishing fixing renamed folders..."));
    EXPECT_EQ(Entry(1, 1)->Status(), kelvo::SyncLibItem_DeletedFolder);
    EXPECT_TRUE(kelvo::engine::Internals(engine).folderFixDone);
}

TEST_F(Renames, DeclinedConfirmationAsksAgainUnlessTheCancelIsConfirmed) {
    PutBoth({"A/a.txt"});
    WriteLibraries({"A/a.txt"});
    Rename(1, "A", "B");
    engine.SetShowUI(true);
    Load();

    // First decline: the user does not want to stop, so a fresh dialog comes.
    int asked = 0;
    engine.UserCancel()->SetConfirmation([&] { return ++asked > 1; });
    ConfirmStep decline;
    decline.accept = false;
    ui->folderSteps = {decline, decline};
    EXPECT_FALSE(engine.FixForRenamedFolders());
    EXPECT_EQ(ui->folderShown.size(), 2u);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(IsDir(2, "A"));
    EXPECT_FALSE(kelvo::engine::Internals(engine).folderFixDone);
    EXPECT_NE(LibRecord(1, "A/a.txt"), nullptr);

    engine.UserCancel()->Reset();
    engine.UserCancel()->SetConfirmation([] { return false; });
    ConfirmStep accept;
    ui->folderSteps = {decline, accept};
    EXPECT_TRUE(engine.FixForRenamedFolders());
    EXPECT_TRUE(IsDir(2, "B"));
    EXPECT_TRUE(kelvo::engine::Internals(engine).folderFixDone);
}

TEST_F(Renames, ParentAndChildEntriesInEitherOrder) {
    const std::vector<std::string> parentFiles = {"D/A/f0.txt", "D/A/f1.txt"};
    const std::vector<std::string> childFiles = {"D/A/X/g0.txt", "D/A/X/g1.txt"};
    struct Case {
        const char* name;
        bool parentFirst;
    };
    for (const Case c : {Case{"parent first", true}, Case{"child first", false}}) {
        SCOPED_TRACE(c.name);
        for (int side : {1, 2}) Remove(side, "D");
        PutBoth(parentFiles);
        PutBoth(childFiles);
        std::vector<std::string> order = c.parentFirst ? parentFiles : childFiles;
        for (const std::string& f : c.parentFirst ? childFiles : parentFiles) order.push_back(f);
        WriteLibraries(order);
        Rename(1, "D/A", "D/Alpha");
        Load();

        EXPECT_TRUE(engine.FixForRenamedFolders());
        // Either way the whole folder ends renamed on the other side.
        EXPECT_FALSE(IsDir(2, "D/A"));
        EXPECT_TRUE(side2.Exists("D/Alpha/f0.txt"));
        EXPECT_TRUE(side2.Exists("D/Alpha/X/g0.txt"));

        std::vector<EntryView> entries = View(Renamed(1));
        ASSERT_EQ(entries.size(), 2u);
        if (c.parentFirst) {
            // The child entry now names the renamed path; at its own turn old
            // and new both exist, so it ends OK with no second rename.
            EXPECT_EQ(entries[0], (EntryView{P(1, "D/A"), P(1, "D/Alpha"), 0}));
            EXPECT_EQ(entries[1], (EntryView{P(1, "D/Alpha/X"), P(1, "D/Alpha/X"), 0}));
            EXPECT_EQ(Entry(1, 1)->StatusComplete(), kelvo::SyncLibItem_Modified);
            EXPECT_EQ(Entry(1, 2)->StatusComplete(), kelvo::SyncLibItem_OK);
        } else {
            // The child's rename renames the parent level; the parent entry
            // then finds its old folder gone and becomes a deletion.
            EXPECT_EQ(entries[0], (EntryView{P(1, "D/A/X"), P(1, "D/Alpha/X"), 0}));
            EXPECT_EQ(entries[1], (EntryView{P(1, "D/A"), P(1, "D/Alpha"), 5}));
            EXPECT_EQ(Entry(1, 1)->StatusComplete(), kelvo::SyncLibItem_Modified);
        }
        // The rename moved the whole tree on the other side, so the records
        // of every folder in it follow, whichever entry did the renaming.
        for (const char* f : {"f0.txt", "f1.txt", "X/g0.txt", "X/g1.txt"}) {
            EXPECT_NE(LibRecord(1, std::string("D/Alpha/") + f), nullptr) << f;
            EXPECT_EQ(LibRecord(1, std::string("D/A/") + f), nullptr) << f;
        }
        EXPECT_EQ(engine.colLib1()->Count(), 4);
    }
}

TEST_F(Renames, ShorterNewNameRewritesTheChildEntryAndSiblingsWithTheSamePrefixStay) {
    PutBoth({"D/Alpha/f.txt", "D/Alpha/X/g.txt", "D/AlphaB/h.txt"});
    WriteLibraries({"D/Alpha/f.txt", "D/Alpha/X/g.txt", "D/AlphaB/h.txt"});
    Rename(1, "D/Alpha", "D/A");
    Remove(1, "D/AlphaB");
    Load();
    EXPECT_TRUE(engine.FixForRenamedFolders());
    std::vector<EntryView> entries = View(Renamed(1));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].file, P(1, "D/A/X"));
    // A folder whose name merely begins with the renamed one is another
    // folder: its entry keeps its path.
    EXPECT_EQ(entries[2], (EntryView{P(1, "D/AlphaB"), "", 5}));
    EXPECT_TRUE(IsDir(2, "D/AlphaB"));
}

TEST_F(Renames, CorrectedNewNameIsUsedOnlyWhenItLiesInsideTheRoot) {
    TempDir outside;
    outside.MakeDir("Elsewhere");
    struct Case {
        const char* name;
        std::string corrected;
        const char* expectOnOther;  // folder that the old one became, or ""
    };
    const Case cases[] = {
        {"inside", P(1, "Chosen"), "Chosen"},
        {"outside the root", outside.Engine("Elsewhere"), ""},
        {"the root itself", Root(1), ""},
        {"climbing out", P(1, "x") + "\\..\\..\\esc", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int side : {1, 2})
            for (const char* f : {"A", "B", "Chosen"}) Remove(side, f);
        PutBoth({"A/a.txt", "A/b.txt"});
        WriteLibraries({"A/a.txt", "A/b.txt"});
        Rename(1, "A", "B");
        side1.MakeDir("Chosen");
        engine.SetShowUI(true);
        Load();
        ConfirmStep step;
        step.during = [&] { Renamed(1)->Item(1)->SetRenamedFolder(c.corrected); };
        ui->folderSteps = {step};

        EXPECT_TRUE(engine.FixForRenamedFolders());
        LibItemPtr e = Entry(1, 1);
        if (*c.expectOnOther) {
            EXPECT_TRUE(IsDir(2, c.expectOnOther));
            EXPECT_FALSE(IsDir(2, "A"));
            EXPECT_EQ(e->StatusComplete(), kelvo::SyncLibItem_Modified);
        } else {
            EXPECT_TRUE(IsDir(2, "A"));  // refused: left where it is
            EXPECT_EQ(e->Status(), kelvo::SyncLibItem_DeletedFolder);
            EXPECT_EQ(LibRecord(1, "A/a.txt") != nullptr, true);
        }
        EXPECT_TRUE(outside.Exists("Elsewhere"));
        EXPECT_FALSE(side2.Exists("esc"));
    }
}

// Refuses renames whose new name (the last component) is a chosen one. Only
// the last component is compared: the random name of the temporary folder
// must never match by chance.
class RefusingRenames : public kelvo::platform::ForwardingFileSystem {
  public:
    using ForwardingFileSystem::ForwardingFileSystem;
    std::string refuse;
    void Rename(const std::string& from, const std::string& to, bool replace) override {
        const std::string name = to.substr(to.find_last_of('\\') + 1);
        if (!refuse.empty() && name == refuse)
            throw kelvo::Error(kelvo::err::kPermissionDenied, "Permission denied: " + to);
        ForwardingFileSystem::Rename(from, to, replace);
    }
};

TEST_F(Renames, RenameRefusedByThePlatformEndsTheRunAfterPuttingRecordsBack) {
    auto fs = std::make_shared<RefusingRenames>(kelvo::platform::RealFileSystem());
    engine.SetFileSystem(fs);
    PutBoth({"A/a0.txt", "A/a1.txt", "C/c0.txt"});
    WriteLibraries({"A/a0.txt", "A/a1.txt", "C/c0.txt"});
    Rename(1, "A", "B");
    Rename(1, "C", "Refused");
    Load();
    fs->refuse = "Refused";

    try {
        engine.FixForRenamedFolders();
        FAIL() << "the refused rename must end the call";
    } catch (const kelvo::Error& e) {
        EXPECT_EQ(e.Number(), kelvo::err::kPermissionDenied);
    }
    EXPECT_TRUE(IsDir(2, "B"));  // the rename done before stays done
    EXPECT_TRUE(IsDir(2, "C"));
    // The records of the completed rename are back in the library, under
    // their new paths; those of the refused one were never taken out.
    EXPECT_NE(LibRecord(1, "B/a0.txt"), nullptr);
    EXPECT_NE(LibRecord(1, "B/a1.txt"), nullptr);
    EXPECT_NE(LibRecord(1, "C/c0.txt"), nullptr);
    EXPECT_EQ(engine.colLib1()->Count(), 3);
    EXPECT_FALSE(kelvo::engine::Internals(engine).folderFixDone);
}

TEST_F(Renames, LevelsRenamedBeforeARefusalTakeTheirRecordsAlong) {
    auto fs = std::make_shared<RefusingRenames>(kelvo::platform::RealFileSystem());
    engine.SetFileSystem(fs);
    PutBoth({"D/A/P/p0.txt", "D/A/P/p1.txt"});
    WriteLibraries({"D/A/P/p0.txt", "D/A/P/p1.txt"});
    Rename(1, "D/A", "D/B");
    Rename(1, "D/B/P", "D/B/Q");
    Load();
    fs->refuse = "Q";  // the parent level goes through, the leaf is refused
    EXPECT_THROW(engine.FixForRenamedFolders(), kelvo::Error);
    EXPECT_TRUE(side2.Exists("D/B/P/p0.txt"));
    EXPECT_NE(LibRecord(1, "D/B/P/p0.txt"), nullptr);
    EXPECT_NE(LibRecord(1, "D/B/P/p1.txt"), nullptr);
    EXPECT_EQ(engine.colLib1()->Count(), 2);
}

TEST_F(Renames, RepointedRecordWhosePathIsAlreadyDescribedKeepsTheExistingRecord) {
    // Z held one file; C existed before with a file of the same name, so Z
    // is taken as renamed to C. C is gone from side 2, so Z becomes C there.
    PutBoth({"C/readme.txt", "Z/readme.txt"});
    WriteLibraries({"C/readme.txt", "Z/readme.txt"});
    Remove(1, "Z");
    Remove(2, "C");
    Load();
    kelvo::engine::Engine& st = kelvo::engine::Internals(engine);
    st.dir1.renamedFolders = kelvo::engine::CheckForRenamedAndDeletedFolders(
        st.Bind().events, kelvo::engine::Exclusions(st.settings, st.dir1, st.dir2), st.dir1.root,
        st.dir2.root, st.dir1.libraryFolders, st.dir1.folders, false);
    ASSERT_EQ(View(Renamed(1)),
              (std::vector<EntryView>{{P(1, "Z"), P(1, "C"), kelvo::SyncLibItem_RenamedFolder}}));
    LibItemPtr existing1 = LibRecord(1, "C/readme.txt");
    LibItemPtr existing2 = LibRecord(2, "C/readme.txt");
    kelvo::engine::ApplyRenamedFolders(st.Bind(), st.dir1, st.dir2, false);
    EXPECT_TRUE(IsDir(2, "C"));
    EXPECT_FALSE(IsDir(2, "Z"));
    EXPECT_EQ(LibRecord(1, "C/readme.txt"), existing1);
    EXPECT_EQ(LibRecord(1, "Z/readme.txt"), nullptr);
    EXPECT_EQ(engine.colLib1()->Count(), 1);
    // On the other side the library keeps its record of C; the scan, which
    // had no C, now lists the moved file there.
    EXPECT_EQ(LibRecord(2, "C/readme.txt"), existing2);
    EXPECT_NE(engine.colDir2Files()->TryItem(P(2, "C/readme.txt")), nullptr);
    EXPECT_EQ(engine.colDir2Files()->TryItem(P(2, "Z/readme.txt")), nullptr);
}

TEST_F(Renames, RenameFolderPathRenamesEveryDifferingLevelAndRefusesTheRest) {
    using kelvo::engine::RenameFolderPath;
    kelvo::platform::FileSystem& st = *kelvo::engine::Internals(engine).fs;
    struct Case {
        const char* name;
        std::vector<std::string> before;  // folders on side 2
        std::string from, to;             // relative to side 2
        bool doRename;
        bool result;
        std::vector<std::string> after;  // folders that must exist afterwards
    };
    const Case cases[] = {
        {"leaf", {"X/A"}, "X/A", "X/B", true, true, {"X/B"}},
        {"parent and leaf", {"X/A/P"}, "X/A/P", "X/B/Q", true, true, {"X/B/Q"}},
        {"case-only level left alone", {"X/A/P"}, "X/A/P", "x/A/Q", true, true, {"X/A/Q"}},
        {"test only", {"X/A"}, "X/A", "X/B", false, true, {"X/A"}},
        {"depth differs", {"X/A"}, "X/A", "X/A/B", true, false, {"X/A"}},
        {"both names exist", {"X/A", "X/B"}, "X/A", "X/B", true, false, {"X/A", "X/B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Remove(2, "X");
        for (const std::string& f : c.before) side2.MakeDir(f);
        EXPECT_EQ(RenameFolderPath(st, P(2, c.from), P(2, c.to), c.doRename, Root(2)), c.result);
        for (const std::string& f : c.after) EXPECT_TRUE(IsDir(2, f)) << f;
    }

    // Outside the root nothing is touched, whatever the paths say.
    TempDir outside;
    outside.MakeDir("A");
    EXPECT_FALSE(RenameFolderPath(st, outside.Engine("A"), outside.Engine("B"), true, Root(2)));
    EXPECT_TRUE(outside.Exists("A"));
    side2.MakeDir("In");
    EXPECT_FALSE(RenameFolderPath(st, P(2, "In"), outside.Engine("In2"), true, Root(2)));
    EXPECT_FALSE(RenameFolderPath(st, P(2, "In"), Root(2), true, Root(2)));
    EXPECT_TRUE(IsDir(2, "In"));
}

}  // namespace
}  // namespace kvtest
