// Conflicts through the public engine on real temporary trees: a file
// changed on both sides since the last run is settled by the conflict mode,
// the losing version is never destroyed, and every conflict is reported.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Conflicts.h"
#include "EventLog.h"
#include "FaultyFileSystem.h"
#include "ScriptedUI.h"
#include "TempDir.h"
#include "TwoSides.h"
#include "kelvo/CSyncEngine.h"
#include "kelvo/Plan.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileSystem.h"
#include "support/ConflictCopy.h"

namespace {

namespace fs = std::filesystem;
using kelvo::ConflictMark;
using kelvo::ConflictMode;
using kelvo::ConflictOutcome;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr int64_t kT0 = 1700000000;
const char* const kLib = ".kvtest.lib";

// The engine's events, conflicts included, as lines of text.
struct ConflictRecorder : kvtest::Recorder {
    std::vector<std::string> conflicts;
    std::vector<std::pair<ConflictMark, ConflictOutcome>> raised;
    void FileConflict(const ConflictMark& mark, const ConflictOutcome& outcome) override {
        static const char* kept[] = {"trash", "beside", "both", "alone"};
        conflicts.push_back(std::string("CONFLICT winner=") + std::to_string(mark.winner) +
                            " kept=" + kept[outcome.kept] +
                            (mark.sameSecond ? " same-second" : ""));
        raised.emplace_back(mark, outcome);
        log.push_back(conflicts.back());
    }
    void Clear() {
        kvtest::Recorder::Clear();
        conflicts.clear();
        raised.clear();
    }
};

// A file system whose trash can never be used, as on a mount whose top we
// may not write: recycling fails (75) and leaves the file in place.
const kvtest::FaultRule kNoTrash{kvtest::FsOp::Recycle, "*", EBUSY};

class ConflictTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old) oldDataHome_ = old;
        // The trash of this test, to look into.
        setenv("XDG_DATA_HOME", tmp_.Native("data").c_str(), 1);
        kvtest::OpenTwoSides(tmp_, engine_, kLib, &rec_, ui_);
    }
    void TearDown() override {
        if (oldDataHome_) {
            setenv("XDG_DATA_HOME", oldDataHome_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }

    bool Sync() { return kvtest::SyncAndSave(engine_); }

    void Write(int side, const std::string& rel, const std::string& content, int64_t mtime) {
        tmp_.Write(Side(side) + rel, content, mtime);
    }
    static std::string Side(int side) { return side == 1 ? "one/" : "two/"; }
    std::string Engine(int side, const std::string& rel) const {
        return tmp_.Engine(Side(side) + rel);
    }

    // Every file of a side (history left out) as "name=content".
    std::vector<std::string> Tree(int side) const {
        std::vector<std::string> out;
        const std::string root = tmp_.Native(Side(side));
        for (auto& e : fs::recursive_directory_iterator(root)) {
            if (!e.is_regular_file() || e.path().filename() == kLib) continue;
            const std::string rel = fs::relative(e.path(), root).string();
            out.push_back(rel + "=" + tmp_.Read(Side(side) + rel));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The content of every file in the test's trash, with its record's path.
    std::vector<std::string> Trash() const {
        std::vector<std::string> out;
        const std::string files = tmp_.Native("data/Trash/files");
        if (!fs::exists(files)) return out;
        for (auto& e : fs::directory_iterator(files)) {
            out.push_back(e.path().filename().string() + "=" +
                          tmp_.Read("data/Trash/files/" + e.path().filename().string()));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    void Baseline(const std::string& name) {
        Write(1, name, "base", kT0);
        Write(2, name, "base", kT0);
        ASSERT_TRUE(Sync());
        rec_.Clear();
    }

    kvtest::TempDir tmp_;
    std::optional<std::string> oldDataHome_;
    kelvo::CSyncEngine engine_;
    ConflictRecorder rec_;
    std::shared_ptr<kvtest::ScriptedUI> ui_ = std::make_shared<kvtest::ScriptedUI>();
};

// What happens to a side's copy of f.txt in a case.
struct Change {
    enum What { Keep, Write, Remove } what = Keep;
    std::string content;
    int64_t mtime = 0;
};
Change Kept() {
    return Change{};
}
Change Edit(const std::string& content, int64_t mtime) {
    return Change{Change::Write, content, mtime};
}
Change Gone() {
    return Change{Change::Remove, "", 0};
}

struct Case {
    const char* name;
    bool baseline;  // both sides held "base" after a first run
    Change one, two;
    ConflictMode mode;
    std::vector<std::string> tree1, tree2;  // afterwards
    std::vector<std::string> trash;
    std::vector<std::string> conflicts;  // the conflict events
    std::vector<std::string> plan;       // the plan's entries, as PlanLines gives them
};

// A plan's entries as "kind >side name", conflicts marked with their winner.
std::vector<std::string> PlanLines(const kelvo::Plan& plan) {
    static const char* kinds[] = {"rename", "remove", "add", "replace", "delete", "skip"};
    std::vector<std::string> out;
    for (const kelvo::PlanEntry& e : plan.entries) {
        std::string line = std::string(kinds[static_cast<int>(e.kind)]) +
                           (e.towardDir2 ? " >2 " : " >1 ") +
                           e.path.substr(e.path.find_last_of('\\') + 1);
        if (const auto& mark = e.conflictMark) {
            line += " conflict winner=" + std::to_string(mark->winner);
            if (mark->sameSecond) line += " same-second";
        }
        out.push_back(line);
    }
    return out;
}

// The conflict copy names of f.txt in these cases.
const std::string kCopy50 = "f (conflict 2023-11-14 221410).txt";
const std::string kCopy60 = "f (conflict 2023-11-14 221420).txt";

TEST_F(ConflictTest, TableOfCases) {
    // Times in local time: the conflict-copy names below assume UTC.
    setenv("TZ", "UTC0", 1);
    tzset();
    const std::vector<Case> cases = {
        {"both modified, one later: its edit wins, the other is in the trash",
         true,
         Edit("one, later", kT0 + 60),
         Edit("two", kT0 + 50),
         ConflictMode::Newer,
         {"f.txt=one, later"},
         {"f.txt=one, later"},
         {"f.txt=two"},
         {"CONFLICT winner=1 kept=trash"},
         {"replace >2 f.txt conflict winner=1"}},
        {"both modified, two later",
         true,
         Edit("one", kT0 + 50),
         Edit("two, later", kT0 + 60),
         ConflictMode::Newer,
         {"f.txt=two, later"},
         {"f.txt=two, later"},
         {"f.txt=one"},
         {"CONFLICT winner=2 kept=trash"},
         {"replace >1 f.txt conflict winner=2"}},
        {"deleted on one, modified on two: the deletion is carried, the edit is in the trash",
         true,
         Gone(),
         Edit("edited", kT0 + 50),
         ConflictMode::Newer,
         {},
         {},
         {"f.txt=edited"},
         {"CONFLICT winner=1 kept=trash"},
         {"delete >2 f.txt conflict winner=1"}},
        {"modified on one, deleted on two",
         true,
         Edit("edited", kT0 + 50),
         Gone(),
         ConflictMode::Newer,
         {},
         {},
         {"f.txt=edited"},
         {"CONFLICT winner=2 kept=trash"},
         {"delete >1 f.txt conflict winner=2"}},
        {"both added with different content",
         false,
         Edit("one", kT0 + 50),
         Edit("two, later", kT0 + 60),
         ConflictMode::Newer,
         {"f.txt=two, later"},
         {"f.txt=two, later"},
         {"f.txt=one"},
         {"CONFLICT winner=2 kept=trash"},
         {"replace >1 f.txt conflict winner=2"}},
        {"same second, different size: reported and left alone",
         true,
         Edit("one", kT0 + 50),
         Edit("two is longer", kT0 + 50),
         ConflictMode::Newer,
         {"f.txt=one"},
         {"f.txt=two is longer"},
         {},
         {"CONFLICT winner=0 kept=alone same-second"},
         {"skip >2 f.txt conflict winner=0 same-second"}},
        {"same second, same size: nothing",
         true,
         Edit("one", kT0 + 50),
         Edit("two", kT0 + 50),
         ConflictMode::Newer,
         {"f.txt=one"},
         {"f.txt=two"},
         {},
         {},
         {}},
        {"restored from a backup on one side: carried although older",
         true,
         Edit("restored", kT0 - 3600),
         Kept(),
         ConflictMode::Newer,
         {"f.txt=restored"},
         {"f.txt=restored"},
         {},
         {},
         {"replace >2 f.txt"}},
        {"keep-both: the loser is renamed on its side and copied across",
         true,
         Edit("one, later", kT0 + 60),
         Edit("two", kT0 + 50),
         ConflictMode::KeepBoth,
         {kCopy50 + "=two", "f.txt=one, later"},
         {kCopy50 + "=two", "f.txt=one, later"},
         {},
         {"CONFLICT winner=1 kept=both"},
         {"replace >2 f.txt conflict winner=1"}},
        {"keep-both: a deletion against an edit keeps the edit as a conflict copy",
         true,
         Edit("edited", kT0 + 60),
         Gone(),
         ConflictMode::KeepBoth,
         {kCopy60 + "=edited"},
         {kCopy60 + "=edited"},
         {},
         {"CONFLICT winner=2 kept=both"},
         {"delete >1 f.txt conflict winner=2"}},
        {"skip: both edits stay",
         true,
         Edit("one, later", kT0 + 60),
         Edit("two", kT0 + 50),
         ConflictMode::Skip,
         {"f.txt=one, later"},
         {"f.txt=two"},
         {},
         {"CONFLICT winner=0 kept=alone"},
         {"skip >2 f.txt conflict winner=0"}},
        {"skip: a deletion against an edit leaves the edit",
         true,
         Gone(),
         Edit("edited", kT0 + 50),
         ConflictMode::Skip,
         {},
         {"f.txt=edited"},
         {},
         {"CONFLICT winner=0 kept=alone"},
         {"skip >2 f.txt conflict winner=0"}},
    };
    // Each case as a plain run, then as a run of the plan made beforehand
    // (kelvosync's --confirm and --json): the plan shows every conflict and
    // the run carries it out alike.
    for (const bool planned : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (planned ? " (planned)" : ""));
            fs::remove_all(tmp_.Native("one"));
            fs::remove_all(tmp_.Native("two"));
            fs::remove_all(tmp_.Native("data"));
            tmp_.MakeDir("one");
            tmp_.MakeDir("two");
            engine_.SetConflictMode(ConflictMode::Newer);
            if (c.baseline) Baseline("f.txt");
            int side = 1;
            for (const Change& change : {c.one, c.two}) {
                if (change.what == Change::Write)
                    Write(side, "f.txt", change.content, change.mtime);
                if (change.what == Change::Remove) fs::remove(tmp_.Native(Side(side) + "f.txt"));
                ++side;
            }
            engine_.SetConflictMode(c.mode);
            if (planned) {
                engine_.LoadLibs();
                engine_.LoadPhysicalDirs();
                const kelvo::Plan plan = engine_.MakePlan(kelvo::PlanOptions{});
                EXPECT_EQ(PlanLines(plan), c.plan);
                engine_.SetConfirmedPlan(plan);
                engine_.FixForRenamedFolders();
                engine_.FixForDeletedFoldersPrelim();
                ASSERT_TRUE(engine_.Synchronize());
                engine_.FixForDeletedFoldersCarryOut();
                engine_.SaveLibs();
                engine_.ClearConfirmedPlan();
            } else {
                ASSERT_TRUE(Sync());
            }
            EXPECT_EQ(Tree(1), c.tree1);
            EXPECT_EQ(Tree(2), c.tree2);
            EXPECT_EQ(Trash(), c.trash);
            EXPECT_EQ(rec_.conflicts, c.conflicts);
            EXPECT_THAT(rec_.Statuses("ERR"), IsEmpty());

            // A conflict left alone is found again by the next run, never taken
            // for a pair in step; a settled one is over.
            rec_.Clear();
            ASSERT_TRUE(Sync());
            const bool leftAlone =
                !c.conflicts.empty() && c.conflicts[0].find("alone") != std::string::npos;
            if (leftAlone && c.one.what == Change::Write && c.two.what == Change::Write) {
                EXPECT_EQ(rec_.conflicts, c.conflicts) << "second run";
            } else if (!leftAlone) {
                EXPECT_THAT(rec_.Results(), IsEmpty()) << "second run";
            }
        }
    unsetenv("TZ");
    tzset();
}

TEST_F(ConflictTest, TheMarkHoldsBothSidesSizeAndTime) {
    Baseline("f.txt");
    Write(1, "f.txt", "12345", kT0 + 60);
    Write(2, "f.txt", "123", kT0 + 50);
    engine_.SetShowUI(true);
    // Preview only: the dialog is declined.
    ui_->synchSteps.push_back(kvtest::ConfirmStep::Decline());
    engine_.LoadLibs();
    engine_.LoadPhysicalDirs();
    EXPECT_FALSE(engine_.Synchronize());
    ASSERT_EQ(ui_->synchShown.size(), 1u);
    EXPECT_EQ(ui_->synchShown[0].size(), 1u);
    const kelvo::LibItemPtr* r1 = engine_.colLib1()->TryItem(Engine(1, "f.txt"));
    const kelvo::LibItemPtr* r2 = engine_.colLib2()->TryItem(Engine(2, "f.txt"));
    ASSERT_TRUE(r1 && r2);
    ASSERT_TRUE((*r1)->Conflict());
    EXPECT_EQ((*r1)->Conflict(), (*r2)->Conflict());
    const ConflictMark& m = *(*r1)->Conflict();
    EXPECT_EQ(m.kind, ConflictMark::BothChanged);
    EXPECT_EQ(m.winner, 1);
    EXPECT_EQ(m.dir1.size, 5);
    EXPECT_EQ(m.dir2.size, 3);
    EXPECT_EQ(std::llround((m.dir1.date - m.dir2.date) * 86400), 10);
    // The preview plans the winner's copy over the loser, and nothing else.
    EXPECT_EQ((*r1)->StatusTested(), kelvo::SyncLibItem_Modified);
    EXPECT_EQ((*r2)->StatusTested(), kelvo::SyncLibItem_OK);
    EXPECT_EQ(tmp_.Read("two/f.txt"), "123");
    EXPECT_TRUE(rec_.conflicts.empty());
}

// Where no trash can be used the loser stays beside the winner under its
// conflict-copy name, and the next run carries that copy like any new file.
TEST_F(ConflictTest, WithoutATrashTheLoserIsKeptBesideTheWinner) {
    setenv("TZ", "UTC0", 1);
    tzset();
    engine_.SetFileSystem(
        std::make_shared<kvtest::FaultyFileSystem>(std::vector<kvtest::FaultRule>{kNoTrash}));
    struct Sided {
        const char* name;
        Change one, two;
        std::vector<std::string> tree1, tree2;
    };
    const std::vector<Sided> cases = {
        {"both modified",
         Edit("one, later", kT0 + 60),
         Edit("two", kT0 + 50),
         {"f.txt=one, later"},
         {kCopy50 + "=two", "f.txt=one, later"}},
        {"modified against deleted", Gone(), Edit("edited", kT0 + 60), {}, {kCopy60 + "=edited"}},
    };
    for (const Sided& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tmp_.Native("one"));
        fs::remove_all(tmp_.Native("two"));
        tmp_.MakeDir("one");
        tmp_.MakeDir("two");
        Baseline("f.txt");
        int side = 1;
        for (const Change& change : {c.one, c.two}) {
            if (change.what == Change::Write) Write(side, "f.txt", change.content, change.mtime);
            if (change.what == Change::Remove) fs::remove(tmp_.Native(Side(side) + "f.txt"));
            ++side;
        }
        ASSERT_TRUE(Sync());
        EXPECT_EQ(Tree(1), c.tree1);
        EXPECT_EQ(Tree(2), c.tree2);
        ASSERT_EQ(rec_.raised.size(), 1u);
        EXPECT_EQ(rec_.raised[0].second.kept, ConflictOutcome::CopyBeside);
        EXPECT_EQ(rec_.raised[0].second.keptAs,
                  Engine(2, c.tree2[0].substr(0, c.tree2[0].find('='))));
        EXPECT_THAT(rec_.Statuses("ERR"), IsEmpty());

        rec_.Clear();
        ASSERT_TRUE(Sync());
        EXPECT_EQ(Tree(1), Tree(2));
        EXPECT_TRUE(rec_.conflicts.empty());
    }
    unsetenv("TZ");
    tzset();
}

// Beside a root that keeps coarser times (FAT: even seconds) two copies whose
// times differ by less than its step have no later one: with different
// sizes the conflict is left alone, with equal sizes they are the same file.
TEST(ClassifyConflict, TimesAreComparedWithinTheCoarserRootsStep) {
    struct Case {
        const char* name;
        int64_t seconds1, seconds2;  // after kT0
        int64_t size1, size2;
        int64_t tolerance;
        std::string expected;  // "none", or "winner=N" with " same-second"
    };
    const std::vector<Case> cases = {
        {"exact times, one second apart: the later wins", 1, 0, 5, 3, 0, "winner=1"},
        {"two-second step, one second apart: neither is later", 1, 0, 5, 3, 1,
         "winner=0 same-second"},
        {"two-second step, one second apart, same size: the same file", 0, 1, 4, 4, 1, "none"},
        {"two-second step, two seconds apart: the later wins", 0, 2, 5, 3, 1, "winner=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelvo::CSyncLibItem one, two;
        int64_t seconds = c.seconds1, size = c.size1;
        for (kelvo::CSyncLibItem* r : {&one, &two}) {
            r->SetFile(r == &one ? "\\one\\f.txt" : "\\two\\f.txt");
            r->SetStatus(kelvo::SyncLibItem_Modified);
            r->SetModifiedDate(static_cast<double>(kT0 + seconds) / 86400.0);
            r->SetFileSize(static_cast<int32_t>(size));
            seconds = c.seconds2;
            size = c.size2;
        }
        const std::optional<ConflictMark> mark =
            kelvo::engine::ClassifyConflict(one, &one, two, &two, ConflictMode::Newer,
                                            kelvo::engine::ConflictPermissions{}, c.tolerance);
        const std::string got = !mark ? "none"
                                      : "winner=" + std::to_string(mark->winner) +
                                            (mark->sameSecond ? " same-second" : "");
        EXPECT_EQ(got, c.expected);
    }
}

// A loser that can be neither trashed nor renamed stops its conflict: both
// versions stay as they were and the file is reported.
TEST_F(ConflictTest, ALoserThatCannotBeKeptStopsTheChange) {
    Baseline("f.txt");
    engine_.SetFileSystem(std::make_shared<kvtest::FaultyFileSystem>(
        std::vector<kvtest::FaultRule>{kNoTrash, {kvtest::FsOp::Rename, "*(conflict *", EACCES}}));
    Write(1, "f.txt", "one, later", kT0 + 60);
    Write(2, "f.txt", "two", kT0 + 50);
    ASSERT_TRUE(Sync());
    EXPECT_THAT(Tree(1), ElementsAre("f.txt=one, later"));
    EXPECT_THAT(Tree(2), ElementsAre("f.txt=two"));
    const std::vector<std::string> errors = rec_.Statuses("ERR");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], testing::HasSubstr("could not be kept aside"));
    EXPECT_THAT(errors[0], testing::HasSubstr(Engine(2, "f.txt")));
}

// A winner that cannot be put in place (as when the run is stopped right
// there) leaves the loser at its own name, so that the next run does not take
// the file for deleted and remove the winner too. Once the winner can go in,
// the conflict settles and both versions are still there.
TEST_F(ConflictTest, AWinnerNotPutInPlaceLeavesTheLoserAtItsName) {
    setenv("TZ", "UTC0", 1);
    tzset();
    struct Sided {
        const char* name;
        ConflictMode mode;
        bool trash;
    };
    const std::vector<Sided> cases = {
        {"the newer wins, the loser goes to the trash", ConflictMode::Newer, true},
        {"the newer wins, no trash", ConflictMode::Newer, false},
        {"both kept", ConflictMode::KeepBoth, true},
    };
    for (const Sided& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* folder : {"one", "two", "data"}) fs::remove_all(tmp_.Native(folder));
        tmp_.MakeDir("one");
        tmp_.MakeDir("two");
        engine_.SetFileSystem(kelvo::platform::RealFileSystem());
        engine_.SetConflictMode(c.mode);
        Baseline("f.txt");
        auto faulty = std::make_shared<kvtest::FaultyFileSystem>(
            std::vector<kvtest::FaultRule>{{kvtest::FsOp::Rename, "*.kvsync-tmp-copy*", EIO}});
        if (!c.trash) faulty->Add(kNoTrash);
        engine_.SetFileSystem(faulty);
        Write(1, "f.txt", "one, later", kT0 + 60);
        Write(2, "f.txt", "two", kT0 + 50);
        Sync();
        EXPECT_THAT(Tree(1), testing::Contains("f.txt=one, later"));
        EXPECT_THAT(Tree(2), testing::Contains("f.txt=two"));
        EXPECT_THAT(rec_.Statuses("ERR"), testing::Not(IsEmpty()));

        faulty->Clear();
        if (!c.trash) faulty->Add(kNoTrash);
        rec_.Clear();
        ASSERT_TRUE(Sync());
        EXPECT_THAT(rec_.Statuses("ERR"), IsEmpty());
        EXPECT_THAT(Tree(1), testing::Contains("f.txt=one, later"));
        EXPECT_THAT(Tree(2), testing::Contains("f.txt=one, later"));
        // The loser: in the trash, or beside the winner as its conflict copy.
        std::vector<std::string> kept = Trash();
        for (const std::string& entry : Tree(2))
            if (entry.find("(conflict") != std::string::npos) kept.push_back(entry);
        EXPECT_THAT(kept, testing::Contains(testing::EndsWith("=two")));
    }
    unsetenv("TZ");
    tzset();
}

TEST(ConflictCopyName, Table) {
    const double date = 45000.5;  // 2023-03-15 12:00:00
    struct Row {
        const char* file;
        int attempt;
        const char* want;
    };
    const Row rows[] = {
        {"\\d\\report.txt", 1, "\\d\\report (conflict 2023-03-15 120000).txt"},
        {"\\d\\archive.tar.gz", 1, "\\d\\archive.tar (conflict 2023-03-15 120000).gz"},
        {"\\d\\README", 1, "\\d\\README (conflict 2023-03-15 120000)"},
        {"\\d\\.profile", 1, "\\d\\.profile (conflict 2023-03-15 120000)"},
        {"\\d.x\\notes", 1, "\\d.x\\notes (conflict 2023-03-15 120000)"},
        {"\\d\\report.txt", 3, "\\d\\report (conflict 2023-03-15 120000 3).txt"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        EXPECT_EQ(kelvo::support::ConflictCopyPath(r.file, date, r.attempt), r.want);
    }
}

}  // namespace
