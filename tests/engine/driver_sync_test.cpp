// Synchronize and SuperSynchronize end to end through the public engine, on
// real temporary trees.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine.h"
#include "EventLog.h"
#include "FaultyFileSystem.h"
#include "ScriptedUI.h"
#include "TempDir.h"
#include "TwoSides.h"
#include "TwoTrees.h"
#include "kelvo/CSyncEngine.h"
#include "kelvo/platform/FileSystem.h"
#include "support/ReservedNames.h"

namespace {

using kvtest::MtimeOf;
using kvtest::Recorder;

using kelvo::LibItemPtr;
using kvtest::BuildTree;
using kvtest::ReadTree;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;
using testing::UnorderedElementsAre;

// Base time for the fixture's files. Tests add seconds to it to make one side newer; files written
// without an explicit time all get this one and so tie.
constexpr int64_t kT0 = 1700000000;
// Name of the library file kept in the root of each side. Only the engine writes it, so tree
// comparisons have to leave it out.
const char* const kLib = ".kvtest.lib";

// Side one and side two under one temporary folder, a library name, every
// permission on.
class DriverTest : public testing::Test {
  protected:
    // The roots are kept in the engine's own path form, because dialog rows and a second engine
    // instance need that form, not the native one.
    void SetUp() override {
        kvtest::OpenTwoSides(tmp_, engine_, kLib, &rec_, ui_);
        d1_ = tmp_.Engine("one");
        d2_ = tmp_.Engine("two");
    }

    // Flips all four permissions together. Tests that need a mix start from all on and switch
    // single ones off.
    void AllowAll(bool on) {
        engine_.SetAllowCopyToDir1(on);
        engine_.SetAllowCopyToDir2(on);
        engine_.SetAllowDeleteFromDir1(on);
        engine_.SetAllowDeleteFromDir2(on);
    }

    // One run in the order a host makes it; the libraries are saved when the
    // run went through.
    bool Sync() { return kvtest::SyncAndSave(engine_); }
    // SuperSynchronize throws without a scan, so the scan comes first. No library is loaded,
    // because this kind of run starts without history. A declined run returns false and saves
    // nothing, which lets a test see that the old library files are gone.
    bool Merge() {
        engine_.LoadPhysicalDirs();
        bool result = engine_.SuperSynchronize();
        if (result) engine_.SaveLibs();
        return result;
    }

    // Paths as the engine reports them, used for expected log lines and library lookups. Calls
    // into std::filesystem take tmp_.Native instead; mixing the two forms would make the
    // comparisons miss.
    std::string E1(const std::string& rel) const { return tmp_.Engine("one/" + rel); }
    std::string E2(const std::string& rel) const { return tmp_.Engine("two/" + rel); }
    // Passing no time on both sides gives a file the same time on each, so neither copy counts as
    // newer. A test that wants an edit to travel passes a later time.
    void W1(const std::string& rel, const std::string& content, int64_t mtime = kT0) {
        tmp_.Write("one/" + rel, content, mtime);
    }
    void W2(const std::string& rel, const std::string& content, int64_t mtime = kT0) {
        tmp_.Write("two/" + rel, content, mtime);
    }
    std::string R1(const std::string& rel) const { return tmp_.Read("one/" + rel); }
    std::string R2(const std::string& rel) const { return tmp_.Read("two/" + rel); }
    bool X1(const std::string& rel) const { return tmp_.Exists("one/" + rel); }
    bool X2(const std::string& rel) const { return tmp_.Exists("two/" + rel); }

    // Every file below a side (library file left out), with content.
    std::vector<std::string> Tree(const std::string& side) const {
        // Entries look like "a.txt=content". Times are not included, so two trees compare equal
        // even when only their modification times differ.
        std::vector<std::string> out;
        for (auto& e : std::filesystem::recursive_directory_iterator(tmp_.Native(side))) {
            // Folders are skipped, so an empty folder does not show in the result. The library
            // name is skipped at whatever depth it occurs.
            if (!e.is_regular_file() || e.path().filename() == kLib) continue;
            std::string rel = std::filesystem::relative(e.path(), tmp_.Native(side)).string();
            out.push_back(rel + "=" + tmp_.Read(side + "/" + rel));
        }
        // Directory iteration has no defined order; without sorting, comparing two sides could
        // fail at random.
        std::sort(out.begin(), out.end());
        return out;
    }

    // A first run over a common start: same files on both sides.
    void Baseline(const std::vector<std::string>& files) {
        // Equal content and equal times must give a run without results. Its real product is the
        // saved libraries: a later run can tell a deleted file from one that is new on the other
        // side only because they list it. The log is cleared before and after, so a test sees just
        // its own events.
        rec_.Clear();
        for (const std::string& f : files) {
            W1(f, "base " + f);
            W2(f, "base " + f);
        }
        // A failing ASSERT leaves only this helper; the test that called it carries on.
        ASSERT_TRUE(Sync());
        ASSERT_THAT(rec_.Results(), IsEmpty());
        rec_.Clear();
    }

    // Declared first and therefore destroyed last, so the folder outlives the engine that works in
    // it.
    kvtest::TempDir tmp_;
    std::string d1_, d2_;
    kelvo::CSyncEngine engine_;
    Recorder rec_;
    // Exists before SetUp hands it over. Tests queue one scripted answer for each dialog they
    // expect and afterwards read what was shown.
    std::shared_ptr<kvtest::ScriptedUI> ui_ = std::make_shared<kvtest::ScriptedUI>();
};

TEST_F(DriverTest, FirstRunMergesBothSidesTowardDir2First) {
    BuildTree(tmp_.Native("one"),
              {{"a.txt", "only in one"}, {"c.txt", "older", kT0}, {"sub/deep/d.txt", "deep"}});
    BuildTree(tmp_.Native("two"), {{"b.txt", "only in two"}, {"c.txt", "newer", kT0 + 60}});
    ASSERT_TRUE(Sync());
    // The order is part of the check: everything written into two comes before anything written
    // into one. c.txt exists on both sides and is 60 seconds newer in two, so it is the one
    // modification, toward one.
    EXPECT_THAT(rec_.Results(), ElementsAre("ADD " + E2("a.txt"), "ADD " + E2("sub/deep/d.txt"),
                                            "ADD " + E1("b.txt"), "MOD " + E1("c.txt")));
    // Folders have entries of their own here, so this also checks that sub and sub/deep were
    // created in two, which started without them.
    const kvtest::Tree merged = {{"a.txt", "only in one"},     {"b.txt", "only in two"},
                                 {"c.txt", "newer", kT0 + 60}, {"sub/", "", 0},
                                 {"sub/deep/", "", 0},         {"sub/deep/d.txt", "deep"}};
    EXPECT_EQ(ReadTree(tmp_.Native("one"), {kLib}), merged);
    EXPECT_EQ(ReadTree(tmp_.Native("two"), {kLib}), merged);
    EXPECT_THAT(rec_.log, Not(Contains("WS -1/0 Confirming synchronization changes..")));

    // A second run finds nothing to do.
    rec_.Clear();
    ASSERT_TRUE(Sync());
    EXPECT_THAT(rec_.Results(), IsEmpty());
}

TEST_F(DriverTest, ReplaceAddAndDeleteOnASecondRun) {
    Baseline({"a.txt", "b.txt", "c.txt"});
    // One change of each kind: an edit 10 seconds later, a deletion the saved library can
    // recognise, and a file no library knows. Without the baseline, b.txt would look like a new
    // file in two and be copied back.
    W1("a.txt", "edited in one", kT0 + 10);
    std::filesystem::remove(tmp_.Native("one/b.txt"));
    W2("new.txt", "new in two");
    ASSERT_TRUE(Sync());
    EXPECT_THAT(rec_.Results(),
                ElementsAre("MOD " + E2("a.txt"), "DEL " + E2("b.txt"), "ADD " + E1("new.txt")));
    const kvtest::Tree both = {
        {"a.txt", "edited in one", kT0 + 10}, {"c.txt", "base c.txt"}, {"new.txt", "new in two"}};
    EXPECT_EQ(ReadTree(tmp_.Native("one"), {kLib}), both);
    EXPECT_EQ(ReadTree(tmp_.Native("two"), {kLib}), both);

    rec_.Clear();
    ASSERT_TRUE(Sync());
    EXPECT_THAT(rec_.Results(), IsEmpty());
}

// A file changed on both sides goes from the side whose time is later by a
// whole second; within the same second it goes nowhere.
TEST_F(DriverTest, FileChangedOnBothSidesFollowsTheLaterTime) {
    struct Case {
        const char* name;
        int64_t t1, t2;
        const char* expect1;
        const char* expect2;
        // Holds "MOD one" or "MOD two" in place of real paths, since those depend on the temporary
        // folder. They are turned into full paths after the run.
        std::vector<std::string> results;
    };
    const std::vector<Case> cases = {
        {"same second", kT0 + 50, kT0 + 50, "one", "two", {}},
        {"one later", kT0 + 51, kT0 + 50, "one", "one", {"MOD two"}},
        {"two later", kT0 + 50, kT0 + 51, "two", "two", {"MOD one"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = std::string(c.name) + ".txt";
        // Each case has its own file name, because files of earlier cases stay on disk. The "same
        // second" file keeps different content on the two sides, yet the baselines of the later
        // cases still expect no results, so the tie must also stay untouched in later runs.
        Baseline({f});
        W1(f, "one", c.t1);
        W2(f, "two", c.t2);
        ASSERT_TRUE(Sync());
        EXPECT_EQ(R1(f), c.expect1);
        EXPECT_EQ(R2(f), c.expect2);
        std::vector<std::string> want;
        for (const std::string& r : c.results)
            want.push_back("MOD " + (r == "MOD one" ? E1(f) : E2(f)));
        EXPECT_EQ(rec_.Results(), want);
    }
}

// Deleted on one side, modified on the other: the modified copy is deleted
// whichever pass comes first, and nothing copies it back.
TEST_F(DriverTest, DeletedOnOneSideModifiedOnTheOther) {
    for (int deletedOn : {1, 2}) {
        SCOPED_TRACE(deletedOn);
        const std::string name = "f" + std::to_string(deletedOn) + ".txt";
        Baseline({name});
        if (deletedOn == 1) {
            std::filesystem::remove(tmp_.Native("one/" + name));
            W2(name, "edited", kT0 + 30);
        } else {
            W1(name, "edited", kT0 + 30);
            std::filesystem::remove(tmp_.Native("two/" + name));
        }
        ASSERT_TRUE(Sync());
        EXPECT_FALSE(X1(name));
        EXPECT_FALSE(X2(name));
        // Exactly one event, on the side that still had the file. The edit is 30 seconds newer
        // than the baseline and still does not save it.
        EXPECT_THAT(rec_.Results(), ElementsAre("DEL " + (deletedOn == 1 ? E2(name) : E1(name))));
    }
}

TEST_F(DriverTest, UntickedRowIsSkipped) {
    W1("keep.txt", "k");
    W1("skip.txt", "s");
    engine_.SetShowUI(true);
    // The listed paths are the rows to untick. A row is named by the path it would write, so this
    // one is in two although the file exists only in one.
    ui_->synchSteps.push_back(kvtest::ConfirmStep::Accept({E2("skip.txt")}));
    ASSERT_TRUE(Sync());
    EXPECT_TRUE(X2("keep.txt"));
    EXPECT_FALSE(X2("skip.txt"));
    EXPECT_THAT(rec_.Results(), ElementsAre("ADD " + E2("keep.txt")));
    ASSERT_EQ(ui_->synchShown.size(), 1u);
    std::vector<std::string> rows;
    for (const kvtest::ShownRow& r : ui_->synchShown[0])
        rows.push_back(r.changesOn + " " + std::to_string(r.kind) + " " + r.path);
    // Both rows say that the change happens on side two. Their order in the dialog is deliberately
    // left open.
    EXPECT_THAT(rows,
                UnorderedElementsAre(d2_ + " 1 " + E2("keep.txt"), d2_ + " 1 " + E2("skip.txt")));
    EXPECT_EQ(rec_.Statuses("WS -1/0 Confirming"),
              std::vector<std::string>{"WS -1/0 Confirming synchronization changes.."});
    // The unticked record keeps the plan of the preview.
    LibItemPtr skipped = engine_.colLib1()->Item(E1("skip.txt"));
    EXPECT_TRUE(skipped->StatusOverride());
    EXPECT_EQ(skipped->StatusTested(), kelvo::SyncLibItem_Added);
}

// Preview toward dir2, preview toward dir1, one confirmation, then the two
// carrying-out passes in the same order.
TEST_F(DriverTest, PassesRunTowardDir2FirstInPreviewAndCarryingOut) {
    W1("a.txt", "a");
    W2("b.txt", "b");
    engine_.SetShowUI(true);
    ui_->synchSteps.push_back(kvtest::ConfirmStep::Accept());
    // The steps are called one by one so that the log can be cleared after the scan; the phases
    // below then come from Synchronize alone.
    engine_.LoadLibs();
    engine_.LoadPhysicalDirs();
    rec_.Clear();
    ASSERT_TRUE(engine_.Synchronize());
    std::vector<std::string> phases;
    for (const std::string& line : rec_.log) {
        // A rfind from position 0 can match only at the start, so these are prefix tests. Other
        // progress lines are dropped to keep the expected list to the phase changes.
        if (line.rfind("WS 0/-1 ", 0) == 0 || line.rfind("WS -1/0 Confirming", 0) == 0 ||
            line.rfind("WS 1/2 Comparing", 0) == 0 || line.rfind("ADD", 0) == 0)
            phases.push_back(line);
    }
    // The first two passes only compare. After the confirmation each direction runs again, now
    // with the extra "Preparing to synchronize..." line and the actual ADD.
    EXPECT_THAT(phases, ElementsAre("WS 0/-1 Preparing...", "WS 1/2 Comparing " + E1("a.txt"),
                                    "WS 0/-1 Preparing...", "WS 1/2 Comparing " + E2("b.txt"),
                                    "WS -1/0 Confirming synchronization changes..",
                                    "WS 0/-1 Preparing...", "WS 0/-1 Preparing to synchronize...",
                                    "WS 1/2 Comparing " + E1("a.txt"), "ADD " + E2("a.txt"),
                                    "WS 0/-1 Preparing...", "WS 0/-1 Preparing to synchronize...",
                                    "WS 1/2 Comparing " + E2("b.txt"), "ADD " + E1("b.txt")));
}

// Each direction's figure comes from the pass that wrote into that side.
TEST_F(DriverTest, ThroughputFiguresPerDirection) {
    W1("a.bin", std::string(2048, 'a'));
    W2("b.bin", std::string(1024, 'b'));
    ASSERT_TRUE(Sync());
    // The expected figures match the sizes in units of 1024 bytes: 2048 bytes into two give 2.0,
    // 1024 bytes into one give 1.0. The last figure is that of the pass toward one, which runs
    // second.
    EXPECT_DOUBLE_EQ(engine_.GetAverageKBPS2(), 2.0);
    EXPECT_DOUBLE_EQ(engine_.GetAverageKBPS1(), 1.0);
    EXPECT_DOUBLE_EQ(engine_.GetLastAverageKBPS(), 1.0);
}

TEST_F(DriverTest, NothingPendingShowsNoDialog) {
    Baseline({"a.txt"});
    engine_.SetShowUI(true);
    kelvo::engine::Throughput& figures = kelvo::engine::Internals(engine_).throughput;
    // Nonzero marks: if a run with nothing pending reset or recomputed the figures per direction,
    // they would no longer read 3 and 4.
    figures.toDir1 = 3;
    figures.toDir2 = 4;
    ASSERT_TRUE(Sync());  // an unscripted dialog would fail the call
    EXPECT_TRUE(ui_->synchShown.empty());
    EXPECT_EQ(figures.toDir1, 3);
    EXPECT_EQ(figures.toDir2, 4);
    EXPECT_EQ(engine_.GetLastAverageKBPS(), 0);
}

TEST_F(DriverTest, DebugModeChangesNothingOnDisk) {
    Baseline({"mod.txt", "del.txt"});
    W1("mod.txt", "edited", kT0 + 20);
    std::filesystem::remove(tmp_.Native("one/del.txt"));
    W2("add.txt", "new");
    // Taken after the edits and before the run, so any difference later can only come from the
    // engine.
    const std::vector<std::string> before1 = Tree("one"), before2 = Tree("two");
    engine_.SetDebugMode(true);
    engine_.LoadLibs();
    engine_.LoadPhysicalDirs();
    ASSERT_TRUE(engine_.Synchronize());
    // The planned changes are reported as if they had been carried out; only the tree comparisons
    // below show that nothing was written.
    EXPECT_THAT(rec_.Results(), ElementsAre("DEL " + E2("del.txt"), "MOD " + E2("mod.txt"),
                                            "ADD " + E1("add.txt")));
    EXPECT_EQ(Tree("one"), before1);
    EXPECT_EQ(Tree("two"), before2);
    EXPECT_EQ(engine_.GetAverageKBPS1(), 0);
    EXPECT_EQ(engine_.GetAverageKBPS2(), 0);
}

// The host's cancel command stops each pass after the record in hand; the
// second pass still starts and stops after its first record.
TEST_F(DriverTest, CancelStopsEachPassAfterTheRecordInHand) {
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) W1(f, "1");
    for (const char* f : {"x.txt", "y.txt", "z.txt"}) W2(f, "2");
    // Cancels again at every event call. Three files wait on each side, so stopping after the
    // first differs visibly from finishing the pass.
    ui_->onDoEvents = [&] { engine_.UserCancel()->Cancel(); };
    // A cancel in the middle of a pass is no failure: the run still returns true, unlike a
    // declined dialog.
    ASSERT_TRUE(Sync());
    EXPECT_THAT(rec_.Results(), ElementsAre("ADD " + E2("a.txt"), "ADD " + E1("x.txt")));
    EXPECT_FALSE(X2("b.txt"));
    EXPECT_FALSE(X1("y.txt"));
}

TEST_F(DriverTest, AllPermissionsOff) {
    W1("a.txt", "a");
    W2("b.txt", "b");
    AllowAll(false);
    // A reference into the engine, so the checks after each run read the current figures, not a
    // copy.
    kelvo::engine::Throughput& s = kelvo::engine::Internals(engine_).throughput;

    // With ShowUI: no preview pass, nothing pending, figures unchanged.
    engine_.SetShowUI(true);
    s = kelvo::engine::Throughput{5, 6, 7};
    ASSERT_TRUE(Sync());  // an unscripted dialog would fail the call
    EXPECT_TRUE(ui_->synchShown.empty());
    // Each pass begins with a "WS 0/-1 Preparing..." line, so having none shows that no pass
    // started.
    EXPECT_THAT(rec_.Statuses("WS 0/-1"), IsEmpty());
    EXPECT_EQ(s.last, 5);
    EXPECT_EQ(s.toDir1, 6);
    EXPECT_EQ(s.toDir2, 7);

    // Without: no pass, both figures 0.
    rec_.Clear();
    engine_.SetShowUI(false);
    ASSERT_TRUE(Sync());
    EXPECT_THAT(rec_.Statuses("WS 0/-1"), IsEmpty());
    // The 6 and 7 set before the first run are still there when this run begins, so the zeros come
    // from the run without a dialog.
    EXPECT_EQ(s.toDir1, 0);
    EXPECT_EQ(s.toDir2, 0);
    EXPECT_FALSE(X1("b.txt"));
    EXPECT_FALSE(X2("a.txt"));
}

TEST_F(DriverTest, CopyOnlyAndDeleteOnlyDirections) {
    Baseline({"gone1.txt", "gone2.txt"});
    std::filesystem::remove(tmp_.Native("one/gone1.txt"));
    std::filesystem::remove(tmp_.Native("two/gone2.txt"));
    W1("new1.txt", "n1");
    W2("new2.txt", "n2");
    // Toward dir2: copy only. Toward dir1: delete only.
    engine_.SetAllowDeleteFromDir2(false);
    engine_.SetAllowCopyToDir1(false);
    ASSERT_TRUE(Sync());
    // Four changes are waiting and two are allowed. gone1.txt stays in two because deleting there
    // is off, and new2.txt does not reach one because copying there is off.
    EXPECT_THAT(rec_.Results(), ElementsAre("ADD " + E2("new1.txt"), "DEL " + E1("gone2.txt")));
    EXPECT_TRUE(X2("gone1.txt"));
    EXPECT_FALSE(X1("new2.txt"));
}

TEST_F(DriverTest, FailingCopyKeepsTheOldCopyAndReportsIt) {
    Baseline({"f.txt"});
    W1("f.txt", "edited", kT0 + 5);
    // Swapped in only after the baseline, which needs working copies. The pattern covers every
    // copy, so the update cannot succeed by any file name.
    engine_.SetFileSystem(std::make_shared<kvtest::FaultyFileSystem>(
        std::vector<kvtest::FaultRule>{{kvtest::FsOp::Copy, "*", ENOSPC}}));
    engine_.SetAllowRecycleDelete(true);
    // A file that fails is reported as an ERR result; the run as a whole still returns true.
    ASSERT_TRUE(Sync());
    EXPECT_EQ(R2("f.txt"), "base f.txt");
    EXPECT_THAT(rec_.Results(), ElementsAre(StartsWith("ERR " + E2("f.txt") +
                                                       " 61 While Modifying - No space left")));
    // No temporary file may be left beside the old copy after the failure.
    for (auto& e : std::filesystem::directory_iterator(tmp_.Native("two")))
        EXPECT_FALSE(kelvo::support::IsReservedTempName(e.path().filename().string()));
}

// A deletion that failed is not recorded as done: the next run sees the
// file deleted again and tries once more, instead of forgetting it and
// leaving the two sides out of step for ever.
TEST_F(DriverTest, FailedDeletionIsTriedAgainByTheNextRun) {
    Baseline({"gone.txt", "kept.txt"});
    std::filesystem::remove(tmp_.Native("one/gone.txt"));
    // The test keeps its own pointer so it can lift the fault later on the same object the engine
    // uses. The rule matches gone.txt alone.
    auto faulty = std::make_shared<kvtest::FaultyFileSystem>(
        std::vector<kvtest::FaultRule>{{kvtest::FsOp::Delete, "*\\gone.txt", EACCES}});
    engine_.SetFileSystem(faulty);
    ASSERT_TRUE(Sync());
    EXPECT_THAT(rec_.Results(),
                ElementsAre(StartsWith("ERR " + E2("gone.txt") + " 70 While Deleting - ")));
    EXPECT_TRUE(X2("gone.txt"));
    EXPECT_FALSE(X1("gone.txt")) << "never copied back";

    // The same again while the fault lasts; then the deletion goes through.
    rec_.Clear();
    ASSERT_TRUE(Sync());
    EXPECT_THAT(rec_.Results(),
                ElementsAre(StartsWith("ERR " + E2("gone.txt") + " 70 While Deleting - ")));
    rec_.Clear();
    faulty->Clear();
    ASSERT_TRUE(Sync());
    EXPECT_THAT(rec_.Results(), ElementsAre("DEL " + E2("gone.txt")));
    // With the deletion done, kept.txt is the only file left on each side, and the run after this
    // one has nothing to report.
    EXPECT_EQ(Tree("one"), Tree("two"));
    rec_.Clear();
    ASSERT_TRUE(Sync());
    EXPECT_THAT(rec_.Results(), IsEmpty());
}

TEST_F(DriverTest, LibraryRecordOutsideTheRootIsRefused) {
    Baseline({"f.txt"});
    tmp_.Write("elsewhere/victim.txt", "not ours", kT0);
    W1("f.txt", "edited", kT0 + 5);
    engine_.LoadLibs();
    engine_.LoadPhysicalDirs();
    // A library record whose path leads out of its root.
    const std::string victim = tmp_.Engine("elsewhere/victim.txt");
    // The record is changed in memory after loading, so Sync() cannot be used here: it would go
    // through the whole run order itself. The edit in one makes the engine want to overwrite
    // whatever path this record now names.
    engine_.colLib2()->Item(E2("f.txt"))->SetFile(victim);
    ASSERT_TRUE(engine_.Synchronize());
    EXPECT_EQ(tmp_.Read("elsewhere/victim.txt"), "not ours");
    EXPECT_EQ(MtimeOf(tmp_.Native("elsewhere/victim.txt")), kT0);
    EXPECT_THAT(rec_.Results(), Contains(StartsWith("ERR " + victim + " 75 While Modifying - ")));
    // The refused record is not redirected to the proper file either; the copy in two keeps its
    // old content.
    EXPECT_EQ(R2("f.txt"), "base f.txt");
}

TEST_F(DriverTest, DeclinedWithCancelConfirmedTouchesNothing) {
    W1("a.txt", "a");
    W2("b.txt", "b");
    engine_.SetShowUI(true);
    ui_->synchSteps.push_back(kvtest::ConfirmStep::Decline());
    // A mark to show that the preview passes and the declined dialog leave the figure alone.
    kelvo::engine::Internals(engine_).throughput.toDir1 = 9;
    EXPECT_FALSE(Sync());
    EXPECT_FALSE(X2("a.txt"));
    EXPECT_FALSE(X1("b.txt"));
    EXPECT_EQ(ui_->synchShown.size(), 1u);
    EXPECT_EQ(engine_.GetAverageKBPS1(), 9);
    EXPECT_THAT(rec_.Results(), IsEmpty());
}

// The user declines, then withdraws the cancellation: a fresh dialog over
// the same records, with the unticks of the first still in place.
TEST_F(DriverTest, DeclinedWithCancelNotConfirmedAsksAgain) {
    W1("a.txt", "a");
    W1("b.txt", "b");
    engine_.SetShowUI(true);
    int asked = 0;
    // Asked once the dialog is declined. Returning false means the cancellation is not confirmed,
    // so the engine shows the dialog again instead of ending the run.
    engine_.UserCancel()->SetConfirmation([&] {
        ++asked;
        return false;  // "Stop the synchronization?" - no
    });
    ui_->synchSteps.push_back(kvtest::ConfirmStep::Decline({E2("b.txt")}));
    ui_->synchSteps.push_back(kvtest::ConfirmStep::Accept());
    ASSERT_TRUE(Sync());
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(ui_->synchShown.size(), 2u);
    // The second answer unticks nothing itself, so b.txt can be unticked here only because the
    // first answer was kept. This is also why only a.txt is copied.
    for (const kvtest::ShownRow& row : ui_->synchShown[1])
        EXPECT_EQ(row.ticked, row.path != E2("b.txt")) << row.path;
    EXPECT_THAT(rec_.Results(), ElementsAre("ADD " + E2("a.txt")));
    // The status line is logged once for the whole confirmation, not once for each dialog.
    EXPECT_THAT(rec_.Statuses("WS -1/0 Confirming"), testing::SizeIs(1));
}

TEST_F(DriverTest, SuperSynchronizeOverIdenticalTrees) {
    Baseline({"a.txt", "sub/b.txt"});
    // Makes sure there is a library file to remove; otherwise the checks for its absence below
    // would prove nothing.
    ASSERT_TRUE(tmp_.Exists("one/" + std::string(kLib)));
    engine_.SetShowUI(true);
    engine_.LoadPhysicalDirs();
    // Cleared after the scan, so the first log line is the first one SuperSynchronize writes.
    rec_.Clear();
    ASSERT_TRUE(engine_.SuperSynchronize());
    EXPECT_TRUE(ui_->synchShown.empty());
    EXPECT_THAT(rec_.Results(), IsEmpty());
    EXPECT_EQ(rec_.log.front(), "WS -1/0 Preparing to synchronize..");
    // The library files are gone; the new libraries hold the scanned records
    // themselves, as Added.
    EXPECT_FALSE(tmp_.Exists("one/" + std::string(kLib)));
    EXPECT_FALSE(tmp_.Exists("two/" + std::string(kLib)));
    ASSERT_EQ(engine_.colLib1()->Count(), 2);
    for (const LibItemPtr& r : *engine_.colLib1()) {
        EXPECT_EQ(r->Status(), kelvo::SyncLibItem_Added);
        // Compares addresses, not content: library and scan share one object, so a change made
        // through one is visible through the other.
        EXPECT_EQ(engine_.colDir1Files()->Item(r->File()).get(), r.get());
    }
    EXPECT_EQ(engine_.colLib2()->Count(), 2);
}

TEST_F(DriverTest, SuperSynchronizeMergesNewestAndDeletesNothing) {
    Baseline({"gone.txt"});
    // After the same baseline, Synchronize would delete gone.txt from two. With the history
    // dropped, it counts as a file that exists only in two.
    std::filesystem::remove(tmp_.Native("one/gone.txt"));
    W1("c.txt", "old", kT0);
    W2("c.txt", "new", kT0 + 9);
    W2("only2.txt", "2");
    ASSERT_TRUE(Merge());
    EXPECT_EQ(R1("c.txt"), "new");
    EXPECT_TRUE(X1("gone.txt"));  // copied back, not deleted
    EXPECT_TRUE(X1("only2.txt"));
    EXPECT_EQ(Tree("one"), Tree("two"));
    EXPECT_THAT(rec_.Statuses("DEL"), IsEmpty());
}

TEST_F(DriverTest, SuperSynchronizeLeavesExcludedFilesOut) {
    W1("keep.txt", "k");
    W1("scratch.tmp", "t");
    W1("cache/c.txt", "c");
    W1("cache/deeper/d.txt", "d");  // only files directly in an excluded folder are left out
    // Extensions are given without a dot and separated by commas; the folder below starts with a
    // backslash and is taken from the root of a side.
    engine_.SetExtExclusions("tmp,bak");
    engine_.SetFolderExclusions("\\cache");
    ASSERT_TRUE(Merge());
    EXPECT_TRUE(X2("keep.txt"));
    EXPECT_TRUE(X2("cache/deeper/d.txt"));
    EXPECT_FALSE(X2("scratch.tmp"));
    EXPECT_FALSE(X2("cache/c.txt"));
    // Excluded files stay out of the library as well as out of the copy.
    EXPECT_FALSE(engine_.colLib1()->Contains(E1("scratch.tmp")));
    EXPECT_FALSE(engine_.colLib1()->Contains(E1("cache/c.txt")));
}

TEST_F(DriverTest, SuperSynchronizeDeclinedStillForgetsTheHistory) {
    Baseline({"a.txt"});
    W1("b.txt", "b");
    engine_.SetShowUI(true);
    ui_->synchSteps.push_back(kvtest::ConfirmStep::Decline());
    // The library files are removed before the dialog is shown, so declining does not bring them
    // back, and a false result means no new ones are saved.
    EXPECT_FALSE(Merge());
    EXPECT_FALSE(X2("b.txt"));
    EXPECT_FALSE(tmp_.Exists("one/" + std::string(kLib)));
}

TEST_F(DriverTest, SuperSynchronizeWithoutScanFailsBeforeForgettingTheHistory) {
    Baseline({"a.txt"});
    // The fixture's engine has already scanned during the baseline, so a new one on the same
    // folders is needed to reach the state without a scan. The files must survive the throw, which
    // means the scan is checked before anything is removed.
    kelvo::CSyncEngine fresh;
    fresh.SetPath1(d1_);
    fresh.SetPath2(d2_);
    fresh.SetLibName(kLib);
    EXPECT_THROW(fresh.SuperSynchronize(), kelvo::Error);
    EXPECT_TRUE(tmp_.Exists("one/" + std::string(kLib)));
    EXPECT_TRUE(tmp_.Exists("two/" + std::string(kLib)));
}

TEST_F(DriverTest, SynchronizeWithoutLibrariesFails) {
    // Only the scan is made. Synchronize needs the libraries loaded too and throws rather than
    // treating them as empty.
    engine_.LoadPhysicalDirs();
    EXPECT_THROW(engine_.Synchronize(), kelvo::Error);
}

}  // namespace
