// Removing on the other side the folders deleted on one side: gating,
// permissions, confirmation, folders that must stay, and the path guard.

#include "Engine.h"
#include "folders_fixture.h"

namespace kvtest {
namespace {

using kelvo::LibItemPtr;

// Each test builds both trees and their libraries, deletes on side 1, then calls Load and
// FixForRenamedFolders before the two deletion steps. No synchronization runs in between, so the
// tests take the files off side 2 by hand before FixForDeletedFoldersCarryOut.
class Deletions : public FolderTrees {
  protected:
    // Gone (two files) deleted on side 1 since the last synchronization;
    // Keep untouched.
    void GoneOnSide1() {
        PutBoth({"Gone/g0.txt", "Gone/g1.txt", "Keep/k.txt"});
        WriteLibraries({"Gone/g0.txt", "Gone/g1.txt", "Keep/k.txt"});
        Remove(1, "Gone");
    }
    // What Synchronize does to the files of a deleted folder.
    void DeleteFilesOnSide2(const std::string& folder) {
        // Only files directly in the folder go; sub-folders and their contents stay, and the
        // emptied folder itself is left for the engine to remove.
        for (const auto& entry : std::filesystem::directory_iterator(side2.Native(folder)))
            if (entry.is_regular_file()) std::filesystem::remove(entry.path());
    }
    // Positions count from 1. After GoneOnSide1, position 1 is the entry of Gone.
    LibItemPtr Entry(int side, int position) { return Renamed(side)->Item(position); }
};

TEST_F(Deletions, NothingHappensBeforeTheRenamedFolderStepHasRun) {
    GoneOnSide1();
    // With its files gone the folder could be removed, so only the skipped FixForRenamedFolders
    // can be what keeps it.
    DeleteFilesOnSide2("Gone");
    engine.SetShowUI(true);
    Load();
    EXPECT_TRUE(engine.FixForDeletedFoldersPrelim());
    EXPECT_TRUE(engine.FixForDeletedFoldersCarryOut());
    EXPECT_TRUE(IsDir(2, "Gone"));
    EXPECT_TRUE(ui->folderShown.empty());
}

TEST_F(Deletions, ConfirmedFolderIsRemovedOnceEmptyAndItsEntryCompleted) {
    GoneOnSide1();
    engine.SetShowUI(true);
    Load();
    ASSERT_TRUE(engine.FixForRenamedFolders());
    // The answer must be queued before the preliminary step, which asks for it.
    ui->folderSteps.push_back(ConfirmStep{});
    EXPECT_TRUE(engine.FixForDeletedFoldersPrelim());
    ASSERT_EQ(ui->folderModes, std::vector<int16_t>{1});
    ASSERT_EQ(ui->folderShown[0].size(), 1u);
    EXPECT_EQ(ui->folderShown[0][0].path, P(2, "Gone"));
    // The preview puts its finding in StatusTested; Status and StatusComplete change only once the
    // folder is really removed.
    EXPECT_EQ(Entry(1, 1)->StatusTested(), kelvo::SyncLibItem_DeletedFolder);
    EXPECT_TRUE(events.Saw("Confirming deleted folders..."));
    EXPECT_TRUE(IsDir(2, "Gone"));  // the preliminary step removes nothing

    DeleteFilesOnSide2("Gone");
    EXPECT_TRUE(engine.FixForDeletedFoldersCarryOut());
    EXPECT_FALSE(IsDir(2, "Gone"));
    EXPECT_TRUE(IsDir(2, "Keep"));
    // Carrying out moves the deletion from Status to StatusComplete, so the entry has nothing
    // pending but still tells what was done.
    EXPECT_EQ(Entry(1, 1)->Status(), kelvo::SyncLibItem_OK);
    EXPECT_EQ(Entry(1, 1)->StatusComplete(), kelvo::SyncLibItem_DeletedFolder);
    EXPECT_TRUE(events.Saw("Deleting " + P(2, "Gone")));
}

TEST_F(Deletions, WithoutConfirmationThePreliminaryStepLooksAtNothing) {
    GoneOnSide1();
    Load();
    ASSERT_TRUE(engine.FixForRenamedFolders());
    // Loading and the renamed folder step may have reported statuses; clearing them makes the
    // check below speak for the preliminary step alone.
    events.statuses.clear();
    EXPECT_TRUE(engine.FixForDeletedFoldersPrelim());
    EXPECT_TRUE(events.statuses.empty());
    EXPECT_EQ(Entry(1, 1)->StatusTested(), kelvo::SyncLibItem_OK);
    DeleteFilesOnSide2("Gone");
    // Removal does not depend on the preview: StatusTested is still OK here, and the folder goes
    // all the same.
    EXPECT_TRUE(engine.FixForDeletedFoldersCarryOut());
    EXPECT_FALSE(IsDir(2, "Gone"));
}

TEST_F(Deletions, PermissionOfTheTargetSideGovernsOfferAndRemoval) {
    GoneOnSide1();
    engine.SetShowUI(true);
    // The deletion happened on side 1, but the folder to remove lies on side 2, so side 2's
    // permission decides.
    engine.SetAllowDeleteFromDir2(false);
    Load();
    ASSERT_TRUE(engine.FixForRenamedFolders());
    EXPECT_TRUE(engine.FixForDeletedFoldersPrelim());
    EXPECT_TRUE(ui->folderShown.empty());
    DeleteFilesOnSide2("Gone");
    EXPECT_TRUE(engine.FixForDeletedFoldersCarryOut());
    EXPECT_TRUE(IsDir(2, "Gone"));
    // A deletion held back by permission stays pending, unlike a folder that must stay, which is
    // marked done.
    EXPECT_EQ(Entry(1, 1)->Status(), kelvo::SyncLibItem_DeletedFolder);
}

TEST_F(Deletions, FoldersThatStillHoldFilesOrAreProtectedStayButAreMarkedDone) {
    struct Case {
        const char* name;
        std::string folder;
        bool emptyFirst;
    };
    const Case cases[] = {
        {"still holds files", "Gone", false},
        {"hidden", ".Hidden", true},
        {"empty sub-folder beside a file", "Deep", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int side : {1, 2}) Remove(side, c.folder);
        // Entry 1 is the folder and entry 2 its Sub. For ".Hidden" both files are removed below,
        // so only the protection can keep it; for the other two x.txt remains.
        PutBoth({c.folder + "/x.txt", c.folder + "/Sub/y.txt"});
        WriteLibraries({c.folder + "/x.txt", c.folder + "/Sub/y.txt"});
        Remove(1, c.folder);
        Load();
        ASSERT_TRUE(engine.FixForRenamedFolders());
        std::filesystem::remove(side2.Native(c.folder + "/Sub/y.txt"));
        if (c.emptyFirst) std::filesystem::remove(side2.Native(c.folder + "/x.txt"));

        EXPECT_TRUE(engine.FixForDeletedFoldersCarryOut());
        EXPECT_TRUE(IsDir(2, c.folder));
        for (int i = 1; i <= 2; ++i) {
            EXPECT_EQ(Entry(1, i)->Status(), kelvo::SyncLibItem_OK);
            EXPECT_EQ(Entry(1, i)->StatusComplete(), kelvo::SyncLibItem_DeletedFolder);
        }
    }
}

TEST_F(Deletions, UntickedFolderStaysAndKeepsItsDeletion) {
    GoneOnSide1();
    engine.SetShowUI(true);
    Load();
    ASSERT_TRUE(engine.FixForRenamedFolders());
    ConfirmStep step;
    // The step as a whole is accepted with this one folder left out, so the preliminary step still
    // returns true.
    step.untick = {P(2, "Gone")};
    ui->folderSteps.push_back(step);
    EXPECT_TRUE(engine.FixForDeletedFoldersPrelim());
    DeleteFilesOnSide2("Gone");
    EXPECT_TRUE(engine.FixForDeletedFoldersCarryOut());
    EXPECT_TRUE(IsDir(2, "Gone"));
    EXPECT_EQ(Entry(1, 1)->Status(), kelvo::SyncLibItem_DeletedFolder);
    // The override records the user's refusal, and the carry-out then passes over the folder
    // although it is empty and its deletion is still pending.
    EXPECT_TRUE(Entry(1, 1)->StatusOverride());
}

TEST_F(Deletions, FolderMissingOnTheOtherSideTooIsSettledInThePreview) {
    GoneOnSide1();
    Remove(2, "Gone");
    engine.SetShowUI(true);
    Load();
    ASSERT_TRUE(engine.FixForRenamedFolders());
    EXPECT_TRUE(engine.FixForDeletedFoldersPrelim());
    EXPECT_TRUE(ui->folderShown.empty());
    // The preview itself clears the entry, as no folder is left to offer or remove; no carry-out
    // is needed.
    EXPECT_EQ(Entry(1, 1)->Status(), kelvo::SyncLibItem_OK);
    EXPECT_EQ(Entry(1, 1)->StatusTested(), kelvo::SyncLibItem_OK);
}

TEST_F(Deletions, CancelledConfirmationRemovesNothing) {
    GoneOnSide1();
    engine.SetShowUI(true);
    Load();
    ASSERT_TRUE(engine.FixForRenamedFolders());
    ConfirmStep decline;
    decline.accept = false;
    ui->folderSteps.push_back(decline);
    // Declining the whole list returns false, where unticking a single folder returns true.
    EXPECT_FALSE(engine.FixForDeletedFoldersPrelim());
    EXPECT_TRUE(IsDir(2, "Gone"));
    EXPECT_EQ(Entry(1, 1)->Status(), kelvo::SyncLibItem_DeletedFolder);
}

TEST_F(Deletions, DeletedSubFolderOfARenamedFolderIsFoundUnderItsNewName) {
    PutBoth({"A/a0.txt", "A/a1.txt", "A/Y/y.txt"});
    WriteLibraries({"A/a0.txt", "A/a1.txt", "A/Y/y.txt"});
    Rename(1, "A", "B");
    Remove(1, "B/Y");
    engine.SetShowUI(true);
    Load();
    // The first answer is for the rename of A to B, the second for the deletion of B/Y.
    ui->folderSteps = {ConfirmStep{}, ConfirmStep{}};
    ASSERT_TRUE(engine.FixForRenamedFolders());
    ASSERT_TRUE(IsDir(2, "B/Y"));
    // The renamed folder step rewrote this entry from A/Y to B/Y, which lets the deletion steps
    // find the folder on side 2.
    EXPECT_EQ(Entry(1, 2)->File(), P(1, "B/Y"));

    EXPECT_TRUE(engine.FixForDeletedFoldersPrelim());
    ASSERT_EQ(ui->folderShown.size(), 2u);
    ASSERT_EQ(ui->folderShown[1].size(), 1u);
    EXPECT_EQ(ui->folderShown[1][0].path, P(2, "B/Y"));
    DeleteFilesOnSide2("B/Y");
    EXPECT_TRUE(engine.FixForDeletedFoldersCarryOut());
    EXPECT_FALSE(IsDir(2, "B/Y"));
    EXPECT_TRUE(IsDir(2, "B"));
}

TEST_F(Deletions, ParentRemovedFirstTakesItsEmptySubFolderAlong) {
    PutBoth({"P/p.txt", "P/C/c.txt", "Keep/k.txt"});
    WriteLibraries({"P/p.txt", "P/C/c.txt", "Keep/k.txt"});
    Remove(1, "P");
    Load();
    ASSERT_TRUE(engine.FixForRenamedFolders());
    std::filesystem::remove(side2.Native("P/p.txt"));
    std::filesystem::remove(side2.Native("P/C/c.txt"));
    EXPECT_TRUE(engine.FixForDeletedFoldersCarryOut());
    EXPECT_FALSE(IsDir(2, "P"));
    EXPECT_EQ(Entry(1, 1)->StatusComplete(), kelvo::SyncLibItem_DeletedFolder);
    // P went first and took C with it, so C's entry is cleared without being credited with a
    // removal.
    EXPECT_EQ(Entry(1, 2)->Status(), kelvo::SyncLibItem_OK);
    EXPECT_EQ(Entry(1, 2)->StatusComplete(), kelvo::SyncLibItem_OK);  // nothing left to remove
}

TEST_F(Deletions, OnlyFoldersInsideTheOtherRootAreEverRemoved) {
    GoneOnSide1();
    Load();
    ASSERT_TRUE(engine.FixForRenamedFolders());
    DeleteFilesOnSide2("Gone");
    TempDir outside;
    // The folder is empty, so nothing but the check of the path can keep it from being removed.
    outside.MakeDir("Empty");
    // Entries pointing outside the root, at the root itself, or climbing out.
    const std::string paths[] = {outside.Engine("Empty"),
                                 Root(1) + "\\..\\" +
                                     std::filesystem::path(outside.Native()).filename().string() +
                                     "\\Empty",
                                 Root(1)};
    // The second path begins with the root's own text and leaves it through "..", so comparing
    // prefixes alone would let it pass.
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        LibItemPtr e = Entry(1, 1);
        e->SetFile(path);
        // One entry serves all three paths, so its pending deletion is set anew for each.
        e->SetStatus(kelvo::SyncLibItem_DeletedFolder);
        e->SetStatusComplete(kelvo::SyncLibItem_OK);
        EXPECT_TRUE(engine.FixForDeletedFoldersCarryOut());
        EXPECT_EQ(e->StatusComplete(), kelvo::SyncLibItem_OK);
        EXPECT_TRUE(outside.Exists("Empty"));
    }
    EXPECT_TRUE(std::filesystem::is_directory(side2.Native()));
    // Gone stays although it is empty, because the entry that named it now points elsewhere.
    EXPECT_TRUE(IsDir(2, "Gone"));
}

}  // namespace
}  // namespace kvtest
