// One pass of copies and deletions (ApplyFileChanges) over hand-built
// libraries on real temporary folders.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ChangeExecution.h"
#include "Engine.h"
#include "EventLog.h"
#include "ScriptedUI.h"
#include "TempDir.h"
#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/FileTime.h"
#include "support/PathProcs.h"
#include "support/ReservedNames.h"

namespace {

using kvtest::MtimeOf;
using kvtest::Recorder;

using kelvo::CollectionPtr;
using kelvo::CSyncLibItem;
using kelvo::LibItemCollection;
using kelvo::LibItemPtr;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

// Whole seconds let the date tests step by exactly one. Source() stamps its files at kT0 + 100 by
// default and Target() at kT0, so a plain pair is a source 100 seconds later than its counterpart.
constexpr int64_t kT0 = 1700000000;  // a fixed past moment (seconds since 1970)

// The local date-time the engine gives a file whose mtime is `unixSeconds`.
double DateOf(int64_t unixSeconds) {
    return kelvo::support::FileTimeToDate(kelvo::platform::UnixToFileTime(unixSeconds, 0));
}

// A source side "src" and a target side "dst" under one temporary folder,
// with their libraries built by hand.
class ExecTest : public testing::Test {
  protected:
    // Connects the recorder and the scripted UI to the engine state before each test, so the
    // events of every Run end up in rec_. The log keeps growing over several runs in one test: a
    // test that compares it after a second Run must clear it first or list the lines of both runs.
    void SetUp() override {
        tmp_.MakeDir("src");
        tmp_.MakeDir("dst");
        // Engine() gives a path in the form the records use, with backslashes. Native() gives the
        // host's path for std::filesystem and MtimeOf. The two must not be mixed.
        srcRoot_ = tmp_.Engine("src");
        dstRoot_ = tmp_.Engine("dst");
        state_.sink = &rec_;
        state_.ui = ui_;
    }

    // Builds a record without adding it to a collection or touching the disk. Source() and
    // Target() add it under its key and write the file.
    static LibItemPtr Record(const std::string& file, double date,
                             kelvo::CSyncLibItem_StatusCodeEnum status, int32_t size = 0) {
        auto r = kelvo::MakeLibItem();
        r->SetFile(file);
        r->SetModifiedDate(date);
        r->SetStatus(status);
        r->SetFileSize(size);
        return r;
    }
    // A source record for src/<rel>, written to disk unless `onDisk` is false.
    LibItemPtr Source(const std::string& rel, kelvo::CSyncLibItem_StatusCodeEnum status,
                      int64_t mtime = kT0 + 100, const std::string& content = "new content",
                      bool onDisk = true) {
        // With onDisk false only the record exists. Deletions are set up this way, since a deleted
        // source file has a record but no file.
        if (onDisk) tmp_.Write("src/" + rel, content, mtime);
        // The record's date comes from the same mtime as the file on disk, so the two agree and a
        // test can tell which side is later from the mtimes alone.
        LibItemPtr r = Record(tmp_.Engine("src/" + rel), DateOf(mtime), status,
                              static_cast<int32_t>(content.size()));
        // The key is the full engine path. Records are processed in the order they are added here,
        // which the expected logs depend on.
        src_->Add(r, r->File());
        return r;
    }
    // A target library record for dst/<rel> (also in the target scan).
    LibItemPtr Target(const std::string& rel, int64_t mtime = kT0,
                      const std::string& content = "old content", bool onDisk = true) {
        if (onDisk) tmp_.Write("dst/" + rel, content, mtime);
        // The size is left at 0 and the status is OK, meaning unchanged on the target side. A test
        // that needs a target changed on its own side has to set the status afterwards.
        LibItemPtr r = Record(tmp_.Engine("dst/" + rel), DateOf(mtime), kelvo::SyncLibItem_OK);
        dst_->Add(r, r->File());
        // Both collections hold the same record object, so a status set through one shows through
        // the other. Membership is separate: a record can leave the library and stay in the scan.
        scan_->Add(r, r->File());
        return r;
    }

    // Carries changes one way, from src to dst. The sides are rebuilt on each call but point at
    // the fixture's collections, so a second Run starts from whatever the first left in them. Any
    // replacement of state_.fs or of the collections has to be made before the call.
    void Run(bool preview, bool copy = true, bool del = true) {
        kelvo::engine::Side source("dir1", "Path1");
        kelvo::engine::Side target("dir2", "Path2");
        source.root = srcRoot_;
        source.library = src_;
        target.root = dstRoot_;
        target.library = dst_;
        target.files = scan_;
        target.copyInto = copy;
        target.deleteFrom = del;
        // The whole result is replaced, so a figure a test puts in last_ beforehand must not
        // survive the run.
        last_ = kelvo::engine::ApplyFileChanges(state_.Bind(), state_.settings, source, target,
                                                preview);
    }

    // Names in a folder of the target that carry the reserved temporary prefix.
    std::vector<std::string> TempFiles(const std::string& rel = "dst") const {
        // Searches at every depth below the folder, so a leftover in a subfolder created by the
        // copy is found too. The folder has to exist, as the iterator throws otherwise.
        std::vector<std::string> out;
        for (auto& e : std::filesystem::recursive_directory_iterator(tmp_.Native(rel))) {
            std::string name = e.path().filename().string();
            if (kelvo::support::IsReservedTempName(name)) out.push_back(name);
        }
        return out;
    }

    kvtest::TempDir tmp_;
    std::string srcRoot_, dstRoot_;
    CollectionPtr src_ = std::make_shared<LibItemCollection>();
    CollectionPtr dst_ = std::make_shared<LibItemCollection>();
    // Passed as target.files, apart from the library in dst_, so that tests can check what a run
    // does to each of them.
    CollectionPtr scan_ = std::make_shared<LibItemCollection>();
    kelvo::engine::Engine state_;
    kelvo::engine::PassResult last_;  // what the last Run returned
    Recorder rec_;
    // Shared with state_.ui, so a test can still install a hook after SetUp has run.
    std::shared_ptr<kvtest::ScriptedUI> ui_ = std::make_shared<kvtest::ScriptedUI>();
};

TEST_F(ExecTest, AddCopiesIntoNewFolderChainWithEventsInOrder) {
    // Neither dst/a nor dst/a/b exists yet, so the copy has to create both levels before it can
    // place the file.
    LibItemPtr s = Source("a/b/new.txt", kelvo::SyncLibItem_Added, kT0 + 100, "fresh");
    const std::string target = tmp_.Engine("dst/a/b/new.txt");
    Run(false);

    // The total is -1 until the records are counted. After that it is the number of changed
    // records plus one: one addition gives 2.
    EXPECT_THAT(rec_.log,
                ElementsAre("WS 0/-1 Preparing...", "WS 0/-1 Preparing to synchronize...",
                            "WS 1/2 Comparing " + s->File(),
                            "WS 1/2 Copying " + s->File() + " to " + target, "ADD " + target));
    EXPECT_EQ(tmp_.Read("dst/a/b/new.txt"), "fresh");
    // The copy takes over the source's mtime and not the moment of copying. Later date comparisons
    // between the two sides depend on that.
    EXPECT_EQ(MtimeOf(tmp_.Native("dst/a/b/new.txt")), kT0 + 100);
    EXPECT_THAT(TempFiles(), IsEmpty());

    // The new record sits in both the target library and the target scan.
    const LibItemPtr* inLib = dst_->TryItem(target);
    const LibItemPtr* inScan = scan_->TryItem(target);
    ASSERT_TRUE(inLib && inScan);
    // One shared object is expected here, not two equal ones.
    EXPECT_EQ(inLib->get(), inScan->get());
    EXPECT_EQ((*inLib)->File(), target);
    EXPECT_EQ((*inLib)->StatusComplete(), kelvo::SyncLibItem_Added);
    // What the run did is noted in StatusComplete. Status marks a change made on the record's own
    // side, so it stays OK for a file that only arrived by copying.
    EXPECT_EQ((*inLib)->Status(), kelvo::SyncLibItem_OK);
    EXPECT_EQ((*inLib)->ModifiedDate(), s->ModifiedDate());
    // The new record's size stays 0 although five bytes were copied, so it can't be used as the
    // size of the file.
    EXPECT_EQ((*inLib)->FileSize(), 0);
    // The source record keeps its change and has no plan left.
    EXPECT_EQ(s->Status(), kelvo::SyncLibItem_Added);
    EXPECT_EQ(s->StatusTested(), kelvo::SyncLibItem_OK);
}

TEST_F(ExecTest, CopiesReportTheirProgressByBytesUnderTheTargetName) {
    // 20 << 20 is 20,971,520 bytes.
    const std::string big(20u << 20, 'b');  // past the size of one reported chunk
    Source("big.bin", kelvo::SyncLibItem_Added, kT0 + 100, big);
    Source("empty.txt", kelvo::SyncLibItem_Added, kT0 + 100, "");
    Run(false);
    const std::string bigTarget = tmp_.Engine("dst/big.bin");
    const std::string total = "/" + std::to_string(big.size());
    std::vector<std::string> forBig;
    for (const std::string& line : rec_.progress) {
        // A progress line reads "<target> <done>/<total>". The space after the name keeps a longer
        // name that merely starts with this one from matching.
        if (line.rfind(bigTarget + " ", 0) == 0) forBig.push_back(line);
    }
    ASSERT_GE(forBig.size(), 2u) << "a long copy reports on its way, not only at its end";
    EXPECT_EQ(forBig.back(), bigTarget + " " + std::to_string(big.size()) + total);
    // Starting below zero lets a first report of 0 bytes pass the strictly increasing check.
    long last = -1;
    for (const std::string& line : forBig) {
        SCOPED_TRACE(line);
        EXPECT_THAT(line, testing::EndsWith(total));
        // Skips the name and its space. stol stops at the slash, so "1048576/20971520" yields
        // 1048576.
        const long done = std::stol(line.substr(bigTarget.size() + 1));
        EXPECT_GT(done, last);
        last = done;
    }
    // An empty file still gets a report, with both figures 0.
    EXPECT_THAT(rec_.progress, testing::Contains(tmp_.Engine("dst/empty.txt") + " 0/0"));
}

TEST_F(ExecTest, ReplaceOfOlderCounterpartRaisesModifiedNotAdded) {
    // The source calls this an addition, but the target already has a counterpart. That
    // counterpart decides the event: MOD instead of ADD.
    LibItemPtr s = Source("f.txt", kelvo::SyncLibItem_Added, kT0 + 100, "newer");
    LibItemPtr t = Target("f.txt", kT0, "older");
    Run(false);

    EXPECT_THAT(rec_.log, ElementsAre("WS 0/-1 Preparing...", "WS 0/-1 Preparing to synchronize...",
                                      "WS 1/2 Comparing " + s->File(),
                                      "WS 1/2 Copying " + s->File() + " to " + t->File(),
                                      "MOD " + t->File()));
    EXPECT_EQ(tmp_.Read("dst/f.txt"), "newer");
    EXPECT_EQ(MtimeOf(tmp_.Native("dst/f.txt")), kT0 + 100);
    EXPECT_EQ(t->ModifiedDate(), s->ModifiedDate());
    EXPECT_EQ(t->StatusComplete(), kelvo::SyncLibItem_Modified);
    EXPECT_EQ(t->Status(), kelvo::SyncLibItem_OK);
    // The existing record is updated in place, so t shows the new date and no second record is
    // added.
    EXPECT_EQ(dst_->Count(), 1);
    EXPECT_THAT(TempFiles(), IsEmpty());
}

// Between two new copies (the target changed too) the source must be later
// by at least one whole second. When only the source changed since the last
// run (the target record is unchanged), its version is carried whichever is
// later (a file restored from a backup), unless both have the same second.
TEST_F(ExecTest, ReplaceOnlyWhenSourceIsLaterByAWholeSecond) {
    // The source is fixed at kT0 + 100. Against a target that changed too, 99 is replaced, while
    // 100 and 101 are kept. Against an unchanged target, 101 is replaced as well, and only the
    // equal second, 100, is kept.
    struct Case {
        kelvo::CSyncLibItem_StatusCodeEnum targetStatus;
        int64_t targetMtime;
        bool replaced;
    } cases[] = {
        {kelvo::SyncLibItem_Added, kT0 + 99, true},   {kelvo::SyncLibItem_Added, kT0 + 100, false},
        {kelvo::SyncLibItem_Added, kT0 + 101, false}, {kelvo::SyncLibItem_OK, kT0 + 99, true},
        {kelvo::SyncLibItem_OK, kT0 + 100, false},    {kelvo::SyncLibItem_OK, kT0 + 101, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.targetStatus) + " " + std::to_string(c.targetMtime - kT0));
        // Every case reuses the same path, so fresh collections keep the records of the previous
        // case, with their finished statuses, out of this one. The files on disk are simply
        // rewritten.
        src_ = std::make_shared<LibItemCollection>();
        dst_ = std::make_shared<LibItemCollection>();
        scan_ = std::make_shared<LibItemCollection>();
        rec_.log.clear();
        LibItemPtr s = Source("f.txt", kelvo::SyncLibItem_Modified, kT0 + 100, "src");
        LibItemPtr t = Target("f.txt", c.targetMtime, "dst");
        // Target() always builds an unchanged record, so the status of the case is put in
        // afterwards and before the run.
        t->SetStatus(c.targetStatus);
        Run(false);
        EXPECT_EQ(tmp_.Read("dst/f.txt"), c.replaced ? "src" : "dst");
        if (!c.replaced) {
            // A kept file leaves only the Comparing line. The total is still 2, because the source
            // record counts as changed even though nothing is copied.
            EXPECT_THAT(rec_.log,
                        ElementsAre("WS 0/-1 Preparing...", "WS 0/-1 Preparing to synchronize...",
                                    "WS 1/2 Comparing " + s->File()));
            EXPECT_EQ(t->StatusComplete(), kelvo::SyncLibItem_OK);
        }
    }
}

TEST_F(ExecTest, NothingHappensWhenEitherFileIsMissingOnDisk) {
    // Covers both halves of the check: here the source file is gone although its record says
    // Modified, and in the second pair the target file is gone although the library still lists
    // it.
    LibItemPtr a = Source("gone-src.txt", kelvo::SyncLibItem_Modified, kT0 + 100, "x", false);
    Target("gone-src.txt", kT0);
    LibItemPtr b = Source("gone-dst.txt", kelvo::SyncLibItem_Modified, kT0 + 100, "x");
    Target("gone-dst.txt", kT0, "old", false);
    Run(true);
    EXPECT_EQ(a->StatusTested(), kelvo::SyncLibItem_OK);
    EXPECT_EQ(b->StatusTested(), kelvo::SyncLibItem_OK);
    // Neither record gets a plan, so the preview as a whole reports nothing to do.
    EXPECT_FALSE(last_.changesPending);
    Run(false);
    EXPECT_THAT(rec_.Results(), IsEmpty());
    // A missing target with a known record is not recreated by the copy.
    EXPECT_FALSE(tmp_.Exists("dst/gone-dst.txt"));
}

// The copy carries the source's attributes, over a read-only old copy too.
TEST_F(ExecTest, CopiesCarryTheSourceAttributes) {
    namespace attr = kelvo::platform::attr;
    const uint32_t bits = attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive;
    LibItemPtr add = Source("add.txt", kelvo::SyncLibItem_Added);
    LibItemPtr mod = Source("mod.txt", kelvo::SyncLibItem_Modified, kT0 + 100, "new");
    LibItemPtr modT = Target("mod.txt", kT0, "old");
    // The old copy is made read-only to show that this neither blocks the replacement nor leaks
    // into the result, which must carry the source's bits.
    state_.fs->SetAttributes(modT->File(), attr::kReadOnly);
    for (const LibItemPtr& r : {add, mod}) state_.fs->SetAttributes(r->File(), bits);
    // The expected bits are read back from the source instead of taken from `bits`, because a file
    // system may not store all of them. The copy has to match what was really kept.
    const uint32_t want = *state_.fs->GetAttributes(add->File()) & bits;
    Run(false);
    EXPECT_THAT(rec_.Results(),
                ElementsAre("ADD " + tmp_.Engine("dst/add.txt"), "MOD " + modT->File()));
    EXPECT_EQ(*state_.fs->GetAttributes(tmp_.Engine("dst/add.txt")) & bits, want);
    EXPECT_EQ(*state_.fs->GetAttributes(modT->File()) & bits, want);
    EXPECT_EQ(tmp_.Read("dst/mod.txt"), "new");
}

// A folder where the library knew a file is left alone, even with recycling.
TEST_F(ExecTest, ReplacementRefusesAFolderStandingAtTheTarget) {
    LibItemPtr s = Source("x", kelvo::SyncLibItem_Modified, kT0 + 100, "file");
    LibItemPtr t = Target("x", kT0, "", false);
    // Writing a file below dst/x turns x into a folder, while the library record above still
    // describes it as a file.
    tmp_.Write("dst/x/inner.txt", "user data");
    state_.settings.recycle = true;
    Run(false);
    EXPECT_EQ(tmp_.Read("dst/x/inner.txt"), "user data");
    // The refusal is reported as an error on the target, not passed over in silence, and no
    // half-made copy may stay beside the folder.
    EXPECT_THAT(rec_.Results(),
                ElementsAre(StartsWith("ERR " + t->File() + " 75 While Modifying - ")));
    EXPECT_THAT(TempFiles(), IsEmpty());
}

TEST_F(ExecTest, DeleteRemovesCounterpartFromLibraryButNotFromScan) {
    // The source record is marked Deleted and has no file. The counterpart is found through the
    // target library.
    LibItemPtr s = Source("old.txt", kelvo::SyncLibItem_Deleted, kT0, "", false);
    LibItemPtr t = Target("old.txt", kT0);
    Run(false);
    EXPECT_THAT(rec_.log, ElementsAre("WS 0/-1 Preparing...", "WS 0/-1 Preparing to synchronize...",
                                      "WS 1/2 Comparing " + s->File(),
                                      "WS 1/2 Deleting " + t->File(), "DEL " + t->File()));
    EXPECT_FALSE(tmp_.Exists("dst/old.txt"));
    // The record leaves the library but remains in the scan, so a later reader of the scan can't
    // take presence there as proof that the file still exists. StatusComplete tells the two apart.
    EXPECT_FALSE(dst_->Contains(t->File()));
    EXPECT_TRUE(scan_->Contains(t->File()));
    EXPECT_EQ(t->StatusComplete(), kelvo::SyncLibItem_Deleted);
    EXPECT_EQ(t->Status(), kelvo::SyncLibItem_OK);
}

TEST_F(ExecTest, DeleteDeletesReadOnlyFileOutrightAndLeavesSystemFiles) {
    Source("ro.txt", kelvo::SyncLibItem_Deleted, kT0, "", false);
    LibItemPtr ro = Target("ro.txt");
    // A read-only bit must not stop a deletion, whereas the system bit set below makes the run
    // skip the file without raising any event.
    state_.fs->SetAttributes(ro->File(), kelvo::platform::attr::kReadOnly);
    LibItemPtr sys = Target("sys.txt");
    Source("sys.txt", kelvo::SyncLibItem_Deleted, kT0, "", false);
    state_.fs->SetAttributes(sys->File(), kelvo::platform::attr::kSystem);
    // Not every host stores the system bit. Without it sys.txt is an ordinary file that may be
    // deleted, so the checks on it are made only when the bit was kept.
    const bool systemKept =
        (*state_.fs->GetAttributes(sys->File()) & kelvo::platform::attr::kSystem) != 0;
    state_.settings.recycle = true;  // deletion is outright all the same
    Run(false);
    EXPECT_FALSE(tmp_.Exists("dst/ro.txt"));
    if (systemKept) {
        EXPECT_TRUE(tmp_.Exists("dst/sys.txt"));
        EXPECT_THAT(rec_.Results(), ElementsAre("DEL " + ro->File()));
    }
}

TEST_F(ExecTest, DeleteWithoutCounterpartDoesNothing) {
    // The file is unknown on the target side, so there is nothing to delete. The preview gives it
    // no plan and the real run raises no event.
    LibItemPtr s = Source("never.txt", kelvo::SyncLibItem_Deleted, kT0, "", false);
    Run(true);
    EXPECT_EQ(s->StatusTested(), kelvo::SyncLibItem_OK);
    Run(false);
    EXPECT_THAT(rec_.Results(), IsEmpty());
}

TEST_F(ExecTest, PreviewPlansEveryKindAndTouchesNothing) {
    LibItemPtr ok = Source("same.txt", kelvo::SyncLibItem_OK);
    // Same mtime as the source's default, so this pair is in step and its record must come out of
    // the preview without a plan.
    Target("same.txt", kT0 + 100);
    LibItemPtr add = Source("add.txt", kelvo::SyncLibItem_Added);
    LibItemPtr mod = Source("mod.txt", kelvo::SyncLibItem_Modified);
    LibItemPtr modTarget = Target("mod.txt", kT0, "old");
    LibItemPtr del = Source("del.txt", kelvo::SyncLibItem_Deleted, kT0, "", false);
    Target("del.txt");
    // A stale figure is planted to show that a preview, which times no copies, reports 0 and not
    // an earlier value.
    last_.averageKBPS = 42;
    Run(true);

    EXPECT_EQ(ok->StatusTested(), kelvo::SyncLibItem_OK);
    EXPECT_EQ(add->StatusTested(), kelvo::SyncLibItem_Added);
    EXPECT_EQ(mod->StatusTested(), kelvo::SyncLibItem_Modified);
    EXPECT_EQ(del->StatusTested(), kelvo::SyncLibItem_Deleted);
    EXPECT_TRUE(last_.changesPending);
    EXPECT_EQ(last_.averageKBPS, 0);
    // Preview: total = records + 1, and the position moves on every record.
    EXPECT_THAT(rec_.log,
                ElementsAre("WS 0/-1 Preparing...", "WS 1/5 Comparing " + ok->File(),
                            "WS 2/5 Comparing " + add->File(), "WS 3/5 Comparing " + mod->File(),
                            "WS 4/5 Comparing " + del->File()));
    EXPECT_FALSE(tmp_.Exists("dst/add.txt"));
    EXPECT_EQ(tmp_.Read("dst/mod.txt"), "old");
    EXPECT_TRUE(tmp_.Exists("dst/del.txt"));
    // The three are same.txt, mod.txt and del.txt. The planned addition isn't recorded and the
    // planned deletion isn't removed.
    EXPECT_EQ(dst_->Count(), 3);
    EXPECT_EQ(modTarget->StatusComplete(), kelvo::SyncLibItem_OK);
}

// Carrying out counts only the records that carry a change.
TEST_F(ExecTest, CarryingOutPositionsCountOnlyChangedRecords) {
    LibItemPtr ok1 = Source("a-ok.txt", kelvo::SyncLibItem_OK);
    LibItemPtr add = Source("b-add.txt", kelvo::SyncLibItem_Added);
    LibItemPtr ok2 = Source("c-ok.txt", kelvo::SyncLibItem_OK);
    LibItemPtr add2 = Source("d-add.txt", kelvo::SyncLibItem_Added);
    Run(false);
    const std::string t1 = tmp_.Engine("dst/b-add.txt");
    const std::string t2 = tmp_.Engine("dst/d-add.txt");
    // Two changed records give a total of 3. The position is one more than the number of changed
    // records already finished: a-ok and b-add are both compared at 1, and c-ok and d-add at 2.
    // Unchanged records are still announced but don't move it.
    EXPECT_THAT(rec_.log,
                ElementsAre("WS 0/-1 Preparing...", "WS 0/-1 Preparing to synchronize...",
                            "WS 1/3 Comparing " + ok1->File(), "WS 1/3 Comparing " + add->File(),
                            "WS 1/3 Copying " + add->File() + " to " + t1, "ADD " + t1,
                            "WS 2/3 Comparing " + ok2->File(), "WS 2/3 Comparing " + add2->File(),
                            "WS 2/3 Copying " + add2->File() + " to " + t2, "ADD " + t2));
}

TEST_F(ExecTest, UntickedRecordOnlyComparedAndKeepsItsPlan) {
    LibItemPtr s = Source("f.txt", kelvo::SyncLibItem_Added);
    s->SetStatusTested(kelvo::SyncLibItem_Added);
    // The override stands for a record the user has unticked after a preview. It isn't counted as
    // a change, so the total below is 0 + 1, and its plan survives where a processed record's plan
    // would be cleared.
    s->SetStatusOverride(true);
    Run(false);
    EXPECT_THAT(rec_.log, ElementsAre("WS 0/-1 Preparing...", "WS 0/-1 Preparing to synchronize...",
                                      "WS 1/1 Comparing " + s->File()));
    EXPECT_EQ(s->StatusTested(), kelvo::SyncLibItem_Added);
    EXPECT_FALSE(tmp_.Exists("dst/f.txt"));
}

TEST_F(ExecTest, PermissionsGateCopiesAndDeletions) {
    Source("add.txt", kelvo::SyncLibItem_Added);
    Source("del.txt", kelvo::SyncLibItem_Deleted, kT0, "", false);
    LibItemPtr del = Target("del.txt");
    // With copying off, add.txt is passed over without an error and its record keeps its change,
    // so the second run below can still carry it out.
    Run(false, /*copy=*/false, /*del=*/true);
    EXPECT_THAT(rec_.Results(), ElementsAre("DEL " + del->File()));
    EXPECT_FALSE(tmp_.Exists("dst/add.txt"));

    rec_.log.clear();
    // A fresh pair is needed, since the first run has already removed del.txt from the disk and
    // from the target library.
    Target("del2.txt");
    Source("del2.txt", kelvo::SyncLibItem_Deleted, kT0, "", false);
    Run(false, /*copy=*/true, /*del=*/false);
    // The addition held back before now goes through, and del2.txt stays because deleting is off
    // this time.
    EXPECT_THAT(rec_.Results(), ElementsAre("ADD " + tmp_.Engine("dst/add.txt")));
    EXPECT_TRUE(tmp_.Exists("dst/del2.txt"));
}

TEST_F(ExecTest, DebugModeTouchesNoFileButStampsTheReplacedCopy) {
    LibItemPtr add = Source("add.txt", kelvo::SyncLibItem_Added);
    LibItemPtr mod = Source("mod.txt", kelvo::SyncLibItem_Modified, kT0 + 100, "new");
    LibItemPtr modT = Target("mod.txt", kT0, "old");
    LibItemPtr del = Source("sub/del.txt", kelvo::SyncLibItem_Deleted, kT0, "", false);
    LibItemPtr delT = Target("sub/del.txt");
    // In debug mode the missing folders deep and deep/er must not be created either, though the
    // ADD event is raised as usual.
    Source("deep/er/x.txt", kelvo::SyncLibItem_Added);
    state_.settings.debugMode = true;
    Run(false);

    const std::string addT = tmp_.Engine("dst/add.txt");
    const std::string deepT = tmp_.Engine("dst/deep/er/x.txt");
    // The events are the same as in a real run, so they don't show whether any file was touched.
    EXPECT_THAT(rec_.Results(), ElementsAre("ADD " + addT, "MOD " + modT->File(),
                                            "DEL " + delT->File(), "ADD " + deepT));
    EXPECT_FALSE(tmp_.Exists("dst/add.txt"));
    EXPECT_FALSE(tmp_.Exists("dst/deep"));
    EXPECT_EQ(tmp_.Read("dst/mod.txt"), "old");
    EXPECT_EQ(MtimeOf(tmp_.Native("dst/mod.txt")), kT0 + 100);  // stamped all the same
    EXPECT_TRUE(tmp_.Exists("dst/sub/del.txt"));
    // Records are updated as if everything had happened.
    EXPECT_TRUE(dst_->Contains(addT));
    // The record goes although the file is still there. After a debug run the library and the disk
    // disagree.
    EXPECT_FALSE(dst_->Contains(delT->File()));
    EXPECT_EQ(modT->StatusComplete(), kelvo::SyncLibItem_Modified);
    // No copy was really made, so there is nothing to time.
    EXPECT_EQ(last_.averageKBPS, 0);
}

TEST_F(ExecTest, CancelStopsAfterTheRecordInHand) {
    LibItemPtr a = Source("a.txt", kelvo::SyncLibItem_Added, kT0 + 100, std::string(2048, 'a'));
    LibItemPtr b = Source("b.txt", kelvo::SyncLibItem_Added);
    LibItemPtr c = Source("c.txt", kelvo::SyncLibItem_Added);
    // The host's cancel command arrives while the first record is processed.
    ui_->onDoEvents = [&] { state_.userCancel->Cancel(); };
    Run(false);
    EXPECT_TRUE(tmp_.Exists("dst/a.txt"));
    EXPECT_FALSE(tmp_.Exists("dst/b.txt"));
    EXPECT_FALSE(tmp_.Exists("dst/c.txt"));
    // A single call shows that the loop really stopped and didn't walk on through b and c doing
    // nothing.
    EXPECT_EQ(ui_->doEventsCalls, 1);
    EXPECT_EQ(b->StatusTested(), kelvo::SyncLibItem_OK);
    // The figure is computed from the copies timed so far: 2 KB within the
    // same second (or over one whole second) is 2 KB/s.
    EXPECT_DOUBLE_EQ(last_.averageKBPS, 2.0);
}

TEST_F(ExecTest, ThroughputIsTheMeanOfPerFileRates) {
    Source("a.txt", kelvo::SyncLibItem_Added, kT0 + 100, std::string(1024, 'a'));
    // The files give 1 KB/s and 3 KB/s when each copy counts as one second, and their mean is (1 +
    // 3) / 2 = 2. Dividing all 4 KB by one shared second would give 4 instead.
    Source("b.txt", kelvo::SyncLibItem_Added, kT0 + 100, std::string(3072, 'b'));
    Run(false);
    EXPECT_DOUBLE_EQ(last_.averageKBPS, 2.0);
}

TEST_F(ExecTest, EmptySourceLibraryOnlyPrepares) {
    last_.averageKBPS = 7;
    Run(true);
    EXPECT_THAT(rec_.log, ElementsAre("WS 0/-1 Preparing..."));
    Run(false);
    // The log wasn't cleared, so the first line belongs to the preview and the other two to the
    // real run. Without records no Comparing line follows.
    EXPECT_THAT(rec_.log, ElementsAre("WS 0/-1 Preparing...", "WS 0/-1 Preparing...",
                                      "WS 0/-1 Preparing to synchronize..."));
    EXPECT_EQ(last_.averageKBPS, 0);
}

TEST_F(ExecTest, AdditionNeverOverwritesAFileThatAppearedMeanwhile) {
    Source("late.txt", kelvo::SyncLibItem_Added, kT0 + 100, "from source");
    // The file exists on disk but in neither the library nor the scan, so the run plans an
    // addition and meets the file only when it places the copy.
    tmp_.Write("dst/late.txt", "written by the user after the scan");
    Run(false);
    EXPECT_EQ(tmp_.Read("dst/late.txt"), "written by the user after the scan");
    ASSERT_EQ(rec_.Results().size(), 1u);
    EXPECT_THAT(rec_.Results()[0],
                StartsWith("ERR " + tmp_.Engine("dst/late.txt") + " 58 While Adding - "));
    EXPECT_THAT(TempFiles(), IsEmpty());
    // A refused addition must not be recorded, or the library would claim a copy that was never
    // made.
    EXPECT_FALSE(dst_->Contains(tmp_.Engine("dst/late.txt")));
}

// --- fault injection

// Fails the copy after writing part of the destination, as a full disk does.
class FailingCopy : public kelvo::platform::ForwardingFileSystem {
  public:
    using ForwardingFileSystem::ForwardingFileSystem;
    // Counts attempts, including those that fail.
    int renames = 0;
    bool failRename = false;
    std::vector<std::string> recycled;
    std::vector<std::string> copiedTo;
    // On by default. Tests that only need the recording, or only a failing rename, switch it off.
    bool failCopy = true;
    kelvo::platform::CopyResult CopyFile(
        const std::string& source, const std::string& destination,
        const kelvo::platform::CopyProgress& progress = nullptr) override {
        copiedTo.push_back(destination);
        if (!failCopy) return ForwardingFileSystem::CopyFile(source, destination, progress);
        // Target() here is the wrapped file system, not the fixture's method. Three bytes are
        // really written before the throw, so the engine is left with a partial file to clean up.
        auto f = Target().Open(destination, kelvo::platform::OpenMode::Write);
        f->Write("par", 3);
        f->Close();
        // The message carries the destination as passed in, which is the temporary name. That lets
        // a test check that the user sees the real name instead.
        throw kelvo::Error(kelvo::err::kDiskFull, "Disk full (" + destination + ")");
    }
    void Rename(const std::string& from, const std::string& to, bool replace) override {
        ++renames;
        if (failRename)
            throw kelvo::Error(kelvo::err::kPermissionDenied, "Permission denied (" + to + ")");
        ForwardingFileSystem::Rename(from, to, replace);
    }
    // Once set it stays set, and any file without the reserved prefix in the folder sets it. It
    // proves something only when the target is the only such file there.
    bool targetInPlaceAtRecycle = false;
    std::vector<std::string> recycledContents;
    void Recycle(const std::string& path) override {
        recycled.push_back(path);
        // When the old copy goes to the trash, a version (the old one, or
        // the new) must be in place under the user's name.
        std::filesystem::path host = *Target().HostPath(path);
        for (auto& e : std::filesystem::directory_iterator(host.parent_path())) {
            if (!kelvo::support::IsReservedTempName(e.path().filename().string()))
                targetInPlaceAtRecycle = true;
        }
        // The contents have to be read before the file is removed below, so that a test can tell
        // which version was sent to the trash.
        std::ifstream in(host);
        recycledContents.emplace_back(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
        // Deletes instead of recycling, so the tests leave nothing in the trash of the machine
        // they run on.
        ForwardingFileSystem::DeleteFile(path);
    }
};

TEST_F(ExecTest, FailedReplacementKeepsTheOldCopy) {
    // Wraps the current file system, so every call that isn't overridden still reaches the real
    // disk.
    auto faulty = std::make_shared<FailingCopy>(state_.fs);
    state_.fs = faulty;
    LibItemPtr s = Source("f.txt", kelvo::SyncLibItem_Modified, kT0 + 100, "newer");
    LibItemPtr t = Target("f.txt", kT0, "precious old copy");
    // Run both ways because recycling adds a step of its own for the old copy, and a failed copy
    // must leave that copy in place in either case.
    for (bool recycle : {false, true}) {
        SCOPED_TRACE(recycle);
        rec_.log.clear();
        state_.settings.recycle = recycle;
        // The failed first pass took the source record out of its library, so it has to be put
        // back or the second pass would have nothing to do.
        if (!src_->Contains(s->File())) src_->Add(s, s->File());
        Run(false);
        // Not recorded as done: the next run finds the file new on its side
        // and tries again.
        EXPECT_FALSE(src_->Contains(s->File()));
        EXPECT_EQ(tmp_.Read("dst/f.txt"), "precious old copy");
        EXPECT_EQ(MtimeOf(tmp_.Native("dst/f.txt")), kT0);
        EXPECT_THAT(rec_.Results(), ElementsAre(StartsWith("ERR " + t->File() +
                                                           " 61 While Modifying - Disk full")));
        EXPECT_THAT(TempFiles(), IsEmpty());
        // A failed copy must end the replacement before anything goes to the trash.
        EXPECT_THAT(faulty->recycled, IsEmpty());
        EXPECT_EQ(t->ModifiedDate(), DateOf(kT0));
        EXPECT_EQ(t->StatusComplete(), kelvo::SyncLibItem_OK);
        // A failed copy still counts in the figure.
        EXPECT_DOUBLE_EQ(last_.averageKBPS, 5.0 / 1024);
    }
    // The copy went to a reserved temporary name beside the target.
    ASSERT_FALSE(faulty->copiedTo.empty());
    EXPECT_THAT(kelvo::support::GetPathPart(faulty->copiedTo[0], kelvo::support::kPartName),
                StartsWith(std::string(kelvo::support::kTempPrefix)));
    // The temporary file lies in the target's own folder, so the final step is a rename within one
    // folder and not a second copy.
    EXPECT_EQ(kelvo::support::GetPathPart(faulty->copiedTo[0]), dstRoot_);
}

TEST_F(ExecTest, FailedAdditionLeavesNoFileBehind) {
    auto faulty = std::make_shared<FailingCopy>(state_.fs);
    state_.fs = faulty;
    Source("new.txt", kelvo::SyncLibItem_Added);
    Run(false);
    EXPECT_FALSE(tmp_.Exists("dst/new.txt"));
    EXPECT_THAT(TempFiles(), IsEmpty());
    // The reason names the user's file, never our temporary name for it.
    EXPECT_THAT(rec_.Results(),
                ElementsAre("ERR " + tmp_.Engine("dst/new.txt") + " 61 While Adding - Disk full (" +
                            tmp_.Engine("dst/new.txt") + ")"));
    EXPECT_EQ(dst_->Count(), 0);
    EXPECT_EQ(scan_->Count(), 0);
    // Dropping the source record makes the next run see the file as new and try the addition
    // again.
    EXPECT_EQ(src_->Count(), 0) << "a failed copy is not recorded as done";
}

TEST_F(ExecTest, FailedRenameKeepsTheOldCopyAndRemovesTheTemporaryFile) {
    auto faulty = std::make_shared<FailingCopy>(state_.fs);
    faulty->failCopy = false;
    // The copy succeeds and only the final rename fails, which leaves a complete temporary file
    // that must still be removed.
    faulty->failRename = true;
    state_.fs = faulty;
    LibItemPtr s = Source("f.txt", kelvo::SyncLibItem_Modified, kT0 + 100, "newer");
    LibItemPtr t = Target("f.txt", kT0, "old");
    Run(false);
    EXPECT_EQ(tmp_.Read("dst/f.txt"), "old");
    EXPECT_THAT(TempFiles(), IsEmpty());
    EXPECT_THAT(rec_.Results(),
                ElementsAre(StartsWith("ERR " + t->File() + " 70 While Modifying - ")));
    EXPECT_EQ(t->StatusComplete(), kelvo::SyncLibItem_OK);
}

// The target is never missing on the way (a run killed there would leave a
// gap the next run takes for a deletion): a copy of the old version is made
// beside it under a reserved name and goes to the trash while the old copy
// is still in place; only then is the new one renamed over it.
TEST_F(ExecTest, RecycledReplacementNeverLeavesTheTargetMissing) {
    auto faulty = std::make_shared<FailingCopy>(state_.fs);
    faulty->failCopy = false;
    state_.fs = faulty;
    LibItemPtr s = Source("f.txt", kelvo::SyncLibItem_Modified, kT0 + 100, "newer");
    LibItemPtr t = Target("f.txt", kT0, "old");
    state_.settings.recycle = true;
    Run(false);
    EXPECT_TRUE(faulty->targetInPlaceAtRecycle);
    ASSERT_EQ(faulty->recycled.size(), 1u);
    EXPECT_THAT(kelvo::support::GetPathPart(faulty->recycled[0], kelvo::support::kPartName),
                StartsWith(std::string(kelvo::support::kTempPrefix)));
    // The version in the trash is the old one, even though it was recycled under a temporary name.
    EXPECT_THAT(faulty->recycledContents, ElementsAre("old"));
    EXPECT_EQ(tmp_.Read("dst/f.txt"), "newer");
    EXPECT_THAT(rec_.Results(), ElementsAre("MOD " + t->File()));
    // Only the new version is renamed. The old one is copied to its reserved name, because moving
    // it there would leave a gap under the user's name.
    EXPECT_EQ(faulty->renames, 1);
    EXPECT_THAT(TempFiles(), IsEmpty());
}

// A trash that cannot take the old copy (no usable trash on that mount)
// refuses the replacement: recycling never turns into deleting.
class NoTrash : public kelvo::platform::ForwardingFileSystem {
  public:
    using ForwardingFileSystem::ForwardingFileSystem;
    // Throws before touching the file, so whatever was to be recycled is still on disk and the
    // engine has to clean up its own temporary copies.
    void Recycle(const std::string& path) override {
        throw kelvo::Error(kelvo::err::kPermissionDenied,
                           "Cannot move '" + path + "' to the trash: no trash serves it");
    }
};

TEST_F(ExecTest, ReplacementWithRecyclingAndNoTrashKeepsTheOldCopy) {
    state_.fs = std::make_shared<NoTrash>(state_.fs);
    state_.settings.recycle = true;
    LibItemPtr s = Source("f.txt", kelvo::SyncLibItem_Modified, kT0 + 100, "newer");
    LibItemPtr t = Target("f.txt", kT0, "precious old copy");
    Run(false);
    EXPECT_EQ(tmp_.Read("dst/f.txt"), "precious old copy");
    EXPECT_EQ(MtimeOf(tmp_.Native("dst/f.txt")), kT0);
    EXPECT_THAT(rec_.Results(),
                ElementsAre(AllOf(StartsWith("ERR " + t->File() + " 70 While Modifying - "),
                                  HasSubstr("trash"), HasSubstr("old copy was kept"))));
    EXPECT_THAT(TempFiles(), IsEmpty());
    EXPECT_EQ(t->StatusComplete(), kelvo::SyncLibItem_OK);
    EXPECT_EQ(t->ModifiedDate(), DateOf(kT0));
}

// --- the root guard

TEST_F(ExecTest, RecordsPointingOutsideTheTargetRootAreRefused) {
    tmp_.Write("outside/victim.txt", "must survive", kT0);
    const std::string victim = tmp_.Engine("outside/victim.txt");

    // A replacement whose counterpart names a file outside the target root.
    LibItemPtr s = Source("f.txt", kelvo::SyncLibItem_Modified, kT0 + 100, "attacker");
    auto evil = kelvo::MakeLibItem();
    evil->SetFile(victim);
    evil->SetModifiedDate(DateOf(kT0));
    // The key is the expected dst path, so the lookup succeeds, but File() names the victim. A
    // check on the key alone would let this through.
    dst_->Add(evil, tmp_.Engine("dst/f.txt"));
    // A deletion whose counterpart does the same.
    Source("g.txt", kelvo::SyncLibItem_Deleted, kT0, "", false);
    auto evil2 = kelvo::MakeLibItem();
    evil2->SetFile(victim);
    dst_->Add(evil2, tmp_.Engine("dst/g.txt"));
    // An addition whose source path climbs out with "..".
    auto climb = kelvo::MakeLibItem();
    // The text starts with the source root, so a plain prefix comparison would accept it. Carried
    // over to the target side, "..\outside\victim.txt" leads out of dst to the victim.
    climb->SetFile(srcRoot_ + "\\..\\outside\\victim.txt");
    climb->SetStatus(kelvo::SyncLibItem_Added);
    src_->Add(climb, climb->File());

    Run(false);
    EXPECT_EQ(tmp_.Read("outside/victim.txt"), "must survive");
    EXPECT_EQ(MtimeOf(tmp_.Native("outside/victim.txt")), kT0);
    std::vector<std::string> results = rec_.Results();
    // One error for each record: a refusal doesn't end the run, and the records after it are still
    // examined.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_THAT(results[0], StartsWith("ERR " + victim + " 75 While Modifying - "));
    EXPECT_THAT(results[1], StartsWith("ERR " + victim + " 75 While Deleting - "));
    EXPECT_THAT(results[2], StartsWith("ERR "));
    EXPECT_THAT(results[2], HasSubstr(" 75 While Adding - "));
    EXPECT_EQ(evil->StatusComplete(), kelvo::SyncLibItem_OK);
    // A refused deletion leaves its record in the library, as the file hasn't been removed.
    EXPECT_TRUE(dst_->Contains(tmp_.Engine("dst/g.txt")));
    EXPECT_FALSE(std::filesystem::exists(tmp_.Native("dst/outside")));
}

}  // namespace
