// `kelvosync plan --gui` shows in its windows the plan the command prints:
// a renamed folder is one rename, never its files added and deleted; what
// the user unticks there is marked in the plan; a cancelled window ends the
// showing.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ConfirmRows.h"
#include "PlanWindows.h"
#include "Roots.h"
#include "TempDir.h"
#include "kelvo/CSyncEngine.h"
#include "kelvo/UserInterface.h"

namespace {

using namespace kvhost;
using Kind = kelvo::PlanEntry::Kind;

// What each window was given, as its rows; each window unticks the rows its
// `untick` names and then accepts, unless told to cancel.
struct Shown {
    std::string window;  // "renames", "removals", "files"
    std::vector<std::string> rows;
};

// One Script is shared by reference by every fake dialog of a test, so it must outlive the FakeUI;
// `shown` fills in the order the windows open.
struct Script {
    std::vector<Shown> shown;
    std::vector<std::string> untick;  // rows whose engine path ends so
    // Left unset it matches no window name, so every window accepts.
    std::string cancelAt;             // window to cancel
    std::string dir1, dir2;
};

// The length is compared first because `s.size() - end.size()` is unsigned and would wrap round
// for an `s` shorter than `end`.
bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Stands in for two windows, the renames and the removals, told apart by the mode set before Show.
class FakeFolders : public kelvo::IFolderRenamesConfirmDialog {
  public:
    explicit FakeFolders(Script& s) : s_(s) {}
    void SetMode(int16_t m) override { mode_ = m; }
    int16_t Mode() const override { return mode_; }
    // Only keeps what it is given; the rows are worked out in Show, so this has to be called
    // first.
    void LoadData(std::string& d1, std::string& d2, kelvo::CollectionPtr& c1,
                  kelvo::CollectionPtr& c2) override {
        d1_ = d1;
        d2_ = d2;
        c1_ = c1;
        c2_ = c2;
    }
    void Show() override {
        Shown w{mode_ == 0 ? "renames" : "removals", {}};
        for (const FolderRow& r : FolderRows(mode_, d1_, d2_, c1_, c2_)) {
            // A removal has no new path and is recorded as the old path alone, a rename as "old ->
            // new"; the expected strings in the tests rely on this form.
            w.rows.push_back(r.oldPath + (r.newPath.empty() ? "" : " -> " + r.newPath));
            for (const std::string& u : s_.untick)
                if (EndsWith(r.oldPath, u)) r.item->SetStatusOverride(true);
        }
        s_.shown.push_back(w);
        // Assigned on every showing, for yes as well as no, so that the answer to an earlier
        // window does not linger in this shared flag.
        kelvo::ConfirmAccepted() = s_.cancelAt != w.window;
    }

  private:
    Script& s_;
    int16_t mode_ = 0;
    std::string d1_, d2_;
    kelvo::CollectionPtr c1_, c2_;
};

class FakeFiles : public kelvo::ISynchConfirmDialog {
  public:
    explicit FakeFiles(Script& s) : s_(s) {}
    void LoadData(std::string& d1, std::string& d2, kelvo::CollectionPtr& c1,
                  kelvo::CollectionPtr& c2) override {
        d1_ = d1;
        d2_ = d2;
        c1_ = c1;
        c2_ = c2;
    }
    void Show() override {
        Shown w{"files", {}};
        for (const FileRow& r : SynchRows(d1_, d2_, c1_, c2_)) {
            // The kind goes in front as a number, so a row reads like "2 ...\x.txt" and a test
            // checks action and path in one string.
            w.rows.push_back(std::to_string(r.kind) + " " + r.path);
            for (const std::string& u : s_.untick)
                if (EndsWith(r.path, u)) r.item->SetStatusOverride(true);
        }
        s_.shown.push_back(w);
        kelvo::ConfirmAccepted() = s_.cancelAt != w.window;
    }

  private:
    Script& s_;
    std::string d1_, d2_;
    kelvo::CollectionPtr c1_, c2_;
};

// Hands out a new fake for each window but passes the same Script to all of them, which is how
// rows from separate dialogs end up in one list.
class FakeUI : public kelvo::HeadlessUserInterface {
  public:
    explicit FakeUI(Script& s) : s_(s) {}
    std::unique_ptr<kelvo::ISynchConfirmDialog> CreateSynchConfirm() override {
        return std::make_unique<FakeFiles>(s_);
    }
    std::unique_ptr<kelvo::IFolderRenamesConfirmDialog> CreateFolderRenamesConfirm() override {
        return std::make_unique<FakeFolders>(s_);
    }

  private:
    Script& s_;
};

class PlanWindows : public testing::Test {
  protected:
    void SetUp() override {
        tmp.MakeDir("one");
        tmp.MakeDir("two");
        for (int i = 0; i < 25; ++i) tmp.Write("one/P/f" + std::to_string(i) + ".txt", "p", kT);
        tmp.Write("one/R/r.txt", "r", kT);
        tmp.Write("one/x.txt", "old", kT);
        std::string reason;
        roots = *ResolveRoots(tmp.Native("one"), tmp.Native("two"), reason);
        // A first full sync brings dir2 level with dir1 and saves the libs. The changes made below
        // are then differences from a known earlier state, not files seen for the first time.
        Run([](kelvo::CSyncEngine& e) {
            EXPECT_TRUE(e.FixForRenamedFolders());
            EXPECT_TRUE(e.FixForDeletedFoldersPrelim());
            EXPECT_TRUE(e.Synchronize());
            e.FixForDeletedFoldersCarryOut();
            e.SaveLibs();
        });
        // Since then: P renamed to Q, R deleted, x.txt changed, all in dir1.
        std::filesystem::rename(tmp.Native("one/P"), tmp.Native("one/Q"));
        std::filesystem::remove_all(tmp.Native("one/R"));
        tmp.Write("one/x.txt", "new", kT + 100);
    }

    // Each call builds a new engine, so one run knows of an earlier one only through what is on
    // disk. Paths, lib name and permissions are set before the loads, and `step` runs on a loaded
    // engine.
    template <class F>
    void Run(F step) {
        kelvo::CSyncEngine e;
        e.SetPath1(roots.dir1.engine);
        e.SetPath2(roots.dir2.engine);
        e.SetLibName(".kelvosync.lib");
        e.SetAllowCopyToDir1(true);
        e.SetAllowCopyToDir2(true);
        e.SetAllowDeleteFromDir1(true);
        e.SetAllowDeleteFromDir2(true);
        e.LoadLibs();
        e.LoadPhysicalDirs();
        step(e);
    }

    kelvo::Plan MakePlan() {
        kelvo::Plan plan;
        // The plan is assigned to a local outside the lambda because the engine is gone once Run
        // returns.
        Run([&](kelvo::CSyncEngine& e) { plan = e.MakePlan(kelvo::PlanOptions{}); });
        return plan;
    }

    // The time given to every file written at first; the changed x.txt gets kT + 100, so it
    // differs in time as well as content.
    static constexpr int64_t kT = 1'700'000'000;
    kvtest::TempDir tmp;
    Roots roots;
};

TEST_F(PlanWindows, EachWindowShowsThePlanAsPrintedAndTakesTheTicks) {
    kelvo::Plan plan = MakePlan();
    Script script;
    // The leading separator makes the suffix match a whole file name, not just the tail of a
    // longer one.
    script.untick = {"\\x.txt"};
    FakeUI ui(script);
    EXPECT_TRUE(ShowPlanInWindows(ui, roots.dir1.engine, roots.dir2.engine, plan));

    // Gathers all windows and rows into one text, used only as the message if the window count is
    // wrong.
    std::string all;
    for (const Shown& w : script.shown) {
        all += w.window + ":";
        for (const std::string& r : w.rows) all += " [" + r + "]";
        all += "\n";
    }
    // An ASSERT, since the lines below index into `shown` and must not run with fewer windows.
    ASSERT_EQ(script.shown.size(), 3u) << all;
    EXPECT_EQ(script.shown[0].window, "renames");
    ASSERT_EQ(script.shown[0].rows.size(), 1u);
    // The rename was made in dir1, so the row is about dir2, where the folder is still called P.
    EXPECT_EQ(script.shown[0].rows[0], roots.dir2.engine + "\\P -> " + roots.dir2.engine + "\\Q");
    EXPECT_EQ(script.shown[1].window, "removals");
    ASSERT_EQ(script.shown[1].rows.size(), 1u);
    EXPECT_EQ(script.shown[1].rows[0], roots.dir2.engine + "\\R");
    // The files of the renamed folder move with it: only the changed file
    // and the deleted one are file rows.
    EXPECT_EQ(script.shown[2].window, "files");
    std::vector<std::string> files = script.shown[2].rows;
    // Sorted so that the test does not depend on the order of the rows; the leading kind puts "2"
    // before "3".
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"2 " + roots.dir2.engine + "\\x.txt",
                                               "3 " + roots.dir2.engine + "\\R\\r.txt"}));

    // The plan printed afterwards knows what was left out in the window.
    int unticked = 0;
    // Unticking x.txt in the window must reach the plan itself: exactly one entry is unticked, and
    // it is the Replace.
    for (const kelvo::PlanEntry& e : plan.entries) {
        if (!e.ticked) {
            ++unticked;
            EXPECT_EQ(e.kind, Kind::Replace);
        }
    }
    EXPECT_EQ(unticked, 1);
}

TEST_F(PlanWindows, ACancelledWindowEndsTheShowing) {
    kelvo::Plan plan = MakePlan();
    Script script;
    // The renames window comes first, so cancelling it must keep the removals and files windows
    // from opening, though this plan has rows for both.
    script.cancelAt = "renames";
    FakeUI ui(script);
    EXPECT_FALSE(ShowPlanInWindows(ui, roots.dir1.engine, roots.dir2.engine, plan));
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].window, "renames");
}

TEST_F(PlanWindows, NoWindowOpensForAnEmptyPlan) {
    // A default plan, without MakePlan: nothing is shown, and the result is still true because
    // nothing was cancelled.
    kelvo::Plan plan;
    Script script;
    FakeUI ui(script);
    EXPECT_TRUE(ShowPlanInWindows(ui, roots.dir1.engine, roots.dir2.engine, plan));
    EXPECT_TRUE(script.shown.empty());
}

}  // namespace
