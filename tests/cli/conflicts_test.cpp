// Conflicts through the kelvosync program: each --conflict mode, the losing
// version in the trash (or beside the winner where no trash can be used),
// and every conflict in the summary, the JSON events and -v.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CliHarness.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using kvcli::Json;
using kvcli::Result;

// Whole seconds well in the past, so that "later" stamps stay in the past.
const int64_t kT = static_cast<int64_t>(std::time(nullptr)) - 100000;

using kvcli::JsonLines;

std::vector<Json> Events(const std::vector<Json>& lines, const std::string& name) {
    std::vector<Json> out;
    for (const Json& j : lines) {
        if (j["event"].s == name) out.push_back(j);
    }
    return out;
}

// The names of the files directly in a folder (history left out), sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    if (!fs::exists(folder)) return out;
    for (auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name != ".kelvosync.lib") out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A modification time as the rows show it: local, to the second.
std::string LocalText(int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class Conflicts : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old) oldDataHome_ = old;
        // kelvosync inherits this: its trash is the test's own.
        setenv("XDG_DATA_HOME", data.Native().c_str(), 1);
    }
    void TearDown() override {
        if (oldDataHome_) {
            setenv("XDG_DATA_HOME", oldDataHome_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }
    Result Kv(const std::string& command, std::vector<std::string> extra = {},
              const std::string& input = "") {
        return kvcli::RunOnPair(command, a.Native(), b.Native(), std::move(extra), input);
    }
    // A first run over one file that both sides hold alike.
    // With `keeper`, a file no one touches besides: a folder emptied of
    // every file it had would be refused as a vanished side.
    void Baseline(const std::string& name, bool keeper = false) {
        a.Write(name, "base", kT);
        b.Write(name, "base", kT);
        if (keeper) {
            a.Write("keep.txt", "keep", kT);
            b.Write("keep.txt", "keep", kT);
        }
        Result r = Kv("sync");
        ASSERT_EQ(r.code, 0) << r.err;
    }
    std::string TrashFiles() const { return data.Native("Trash/files"); }

    kvtest::TempDir a;
    kvtest::TempDir b;
    kvtest::TempDir data;
    std::optional<std::string> oldDataHome_;
};

TEST_F(Conflicts, BothModifiedTheLaterWinsAndTheOtherIsInTheTrash) {
    Baseline("f.txt");
    a.Write("f.txt", "a, later", kT + 60);
    b.Write("f.txt", "b", kT + 30);
    Result r = Kv("sync", {"--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(a.Read("f.txt"), "a, later");
    EXPECT_EQ(b.Read("f.txt"), "a, later");
    ASSERT_EQ(Names(TrashFiles()), std::vector<std::string>{"f.txt"});
    EXPECT_EQ(data.Read("Trash/files/f.txt"), "b");

    const std::vector<Json> lines = JsonLines(r.out);
    const std::vector<Json> conflicts = Events(lines, "conflict");
    ASSERT_EQ(conflicts.size(), 1u) << r.out;
    const Json& c = conflicts[0];
    EXPECT_EQ(c["kind"].s, "bothChanged");
    EXPECT_EQ(c["winner"].s, "dir1");
    EXPECT_EQ(c["kept"].s, "trash");
    EXPECT_EQ(c["dir1"]["path"].s, a.Native("f.txt"));
    EXPECT_EQ(c["dir1"]["size"].n, 8);
    EXPECT_EQ(c["dir2"]["path"].s, b.Native("f.txt"));
    EXPECT_EQ(c["dir2"]["size"].n, 1);
    EXPECT_FALSE(c["dir2"]["modified"].s.empty());
    const Json summary = Events(lines, "summary").at(0);
    EXPECT_EQ(summary["conflicts"]["total"].n, 1);
    EXPECT_EQ(summary["conflicts"]["trash"].n, 1);
}

// Deleted on one side, edited on the other: the deletion is carried and the
// edit goes to the trash, whichever side deleted (with or without
// --recycle). The summary says where it went; -v names it.
TEST_F(Conflicts, DeletionAgainstAnEditKeepsTheEditInTheTrash) {
    for (int deletedOn : {1, 2}) {
        for (bool recycle : {false, true}) {
            SCOPED_TRACE(std::to_string(deletedOn) + (recycle ? " --recycle" : ""));
            const std::string name =
                "f" + std::to_string(deletedOn) + (recycle ? "r" : "") + ".txt";
            Baseline(name, true);
            kvtest::TempDir& deleter = deletedOn == 1 ? a : b;
            kvtest::TempDir& editor = deletedOn == 1 ? b : a;
            fs::remove(deleter.Native(name));
            editor.Write(name, "edited " + name, kT + 60);
            std::vector<std::string> args{"-v"};
            if (recycle) args.push_back("--recycle");
            Result r = Kv("sync", args);
            ASSERT_EQ(r.code, 0) << r.err;
            EXPECT_FALSE(a.Exists(name));
            EXPECT_FALSE(b.Exists(name));
            EXPECT_EQ(data.Read("Trash/files/" + name), "edited " + name);
            EXPECT_NE(r.out.find("conflict       " + a.Native(name)), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("1 conflict: 1 losing version moved to the trash"),
                      std::string::npos)
                << r.out;
        }
    }
}

TEST_F(Conflicts, EachModeThroughTheProgram) {
    struct Case {
        const char* mode;
        std::vector<std::string> namesA, namesB;
        const char* contentA;
        const char* contentB;
        const char* kept;
    };
    // The later copy is on side a; b's copy loses.
    const std::vector<Case> cases = {
        {"newer", {"f.txt"}, {"f.txt"}, "a, later", "a, later", "trash"},
        {"keep-both",
         {"f (conflict", "f.txt"},
         {"f (conflict", "f.txt"},
         "a, later",
         "a, later",
         "bothKept"},
        {"skip", {"f.txt"}, {"f.txt"}, "a, later", "b", "leftAlone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        for (kvtest::TempDir* d : {&a, &b, &data}) {
            for (auto& e : fs::directory_iterator(d->Native())) fs::remove_all(e.path());
        }
        Baseline("f.txt");
        a.Write("f.txt", "a, later", kT + 60);
        b.Write("f.txt", "b", kT + 30);
        Result r = Kv("sync", {"--conflict", c.mode, "--json"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(a.Read("f.txt"), c.contentA);
        EXPECT_EQ(b.Read("f.txt"), c.contentB);
        for (auto [names, folder] : {std::pair{&c.namesA, a.Native()}, {&c.namesB, b.Native()}}) {
            const std::vector<std::string> got = Names(folder);
            ASSERT_EQ(got.size(), names->size()) << folder;
            for (std::size_t i = 0; i < got.size(); ++i)
                EXPECT_EQ(got[i].rfind((*names)[i], 0), 0u) << got[i];
        }
        if (std::string(c.mode) == "keep-both") {
            // The loser, renamed and copied across, is the same file on both sides.
            const std::string copy = Names(a.Native())[0];
            EXPECT_EQ(a.Read(copy), "b");
            EXPECT_EQ(b.Read(copy), "b");
        }
        const std::vector<Json> conflicts = Events(JsonLines(r.out), "conflict");
        ASSERT_EQ(conflicts.size(), 1u) << r.out;
        EXPECT_EQ(conflicts[0]["kept"].s, c.kept);
        EXPECT_EQ(conflicts[0]["mode"].s, c.mode);

        // Settled conflicts are over; one left alone is reported again.
        Result again = Kv("sync", {"--conflict", c.mode, "--json"});
        ASSERT_EQ(again.code, 0) << again.err;
        EXPECT_EQ(Events(JsonLines(again.out), "conflict").size(),
                  std::string(c.mode) == "skip" ? 1u : 0u)
            << again.out;
    }
}

TEST_F(Conflicts, SameSecondDifferentSizeIsReportedAndLeftAlone) {
    Baseline("f.txt");
    a.Write("f.txt", "short", kT + 60);
    b.Write("f.txt", "much longer", kT + 60);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Result r = Kv("sync");
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(a.Read("f.txt"), "short");
        EXPECT_EQ(b.Read("f.txt"), "much longer");
        EXPECT_NE(r.out.find("1 conflict: 1 left alone"), std::string::npos) << r.out;
    }
}

// Before anything changes, plan and --confirm show every conflict on its row:
// both sides' time and size and what will become of each version; a
// conflict left alone keeps the plan from saying the folders are in step.
TEST_F(Conflicts, PlanAndConfirmShowEveryConflict) {
    const std::string t60 = LocalText(kT + 60), t30 = LocalText(kT + 30);
    struct Case {
        const char* name;
        const char* mode;
        bool deleteOnA;      // a deleted its copy (else a wrote "a, later" at +60)
        int64_t bTime;       // b wrote "b" at this time
        std::string row;     // the plan's row for b's side
        std::string detail;  // the conflict's line
        std::string total;   // the plan's last line
    };
    const std::vector<Case> cases = {
        {"both modified", "newer", false, kT + 30, "replace        " + b.Native("f.txt"),
         "    conflict: dir1 " + t60 + ", 8 bytes / dir2 " + t30 +
             ", 1 byte; dir1's copy (later) replaces dir2's; dir2's version goes to the trash",
         "1 change planned; 1 conflict."},
        {"deleted against an edit", "newer", true, kT + 30, "delete         " + b.Native("f.txt"),
         "    conflict: dir1 deleted / dir2 " + t30 +
             ", 1 byte; deleted on dir1, changed on dir2: the deletion is carried; dir2's "
             "version goes to the trash",
         "1 change planned; 1 conflict."},
        {"keep-both", "keep-both", false, kT + 30, "replace        " + b.Native("f.txt"),
         "dir2's version is kept on both sides as " + b.Native("f (conflict "),
         "1 change planned; 1 conflict."},
        {"skip", "skip", false, kT + 30, "conflict       " + b.Native("f.txt"),
         ": dir1 " + t60 + ", 8 bytes / dir2 " + t30 + ", 1 byte; left alone (--conflict skip)",
         "0 changes planned; 1 conflict (1 left alone, both versions kept as they are)."},
        {"same second, different size", "newer", false, kT + 60,
         "conflict       " + b.Native("f.txt"),
         "left alone: both changed within the same second with different sizes",
         "0 changes planned; 1 conflict (1 left alone, both versions kept as they are)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (kvtest::TempDir* d : {&a, &b, &data}) {
            for (auto& e : fs::directory_iterator(d->Native())) fs::remove_all(e.path());
        }
        Baseline("f.txt", true);
        if (c.deleteOnA) {
            fs::remove(a.Native("f.txt"));
        } else {
            a.Write("f.txt", "a, later", kT + 60);
        }
        b.Write("f.txt", "b", c.bTime);

        Result plan = Kv("plan", {"--conflict", c.mode});
        ASSERT_EQ(plan.code, 0) << plan.err;
        EXPECT_TRUE(Has(plan.out, c.row)) << plan.out;
        EXPECT_TRUE(Has(plan.out, c.detail)) << plan.out;
        EXPECT_TRUE(Has(plan.out, c.total)) << plan.out;
        EXPECT_FALSE(Has(plan.out, "in step")) << plan.out;

        // The JSON plan carries the conflict on its row.
        Result json = Kv("plan", {"--conflict", c.mode, "--json"});
        ASSERT_EQ(json.code, 0) << json.err;
        const std::vector<Json> rows = Events(JsonLines(json.out), "planned");
        ASSERT_EQ(rows.size(), 1u) << json.out;
        const Json& conflict = rows[0]["conflict"];
        EXPECT_EQ(conflict["mode"].s, c.mode);
        EXPECT_EQ(conflict["dir2"]["size"].n, 1);
        EXPECT_EQ(conflict["dir1"]["present"].b, !c.deleteOnA);
        EXPECT_FALSE(conflict["text"].s.empty());

        // The review shows the same before the user answers; declined,
        // nothing changes.
        Result review = Kv("sync", {"--conflict", c.mode, "--confirm"}, "n\n");
        EXPECT_TRUE(Has(review.err, c.detail)) << review.err;
        EXPECT_EQ(b.Read("f.txt"), "b");
        EXPECT_TRUE(Names(TrashFiles()).empty());
    }
}

// Added on both sides before any run, with different content: the later
// copy wins and the other is in the trash. Edited on both within the same
// second to the same size: taken for the same file, nothing to do.
TEST_F(Conflicts, BothAddedAndTheSameSecondWithTheSameSize) {
    // Both added.
    a.Write("new.txt", "one", kT + 30);
    b.Write("new.txt", "two, later", kT + 60);
    Result r = Kv("sync");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(a.Read("new.txt"), "two, later");
    EXPECT_EQ(b.Read("new.txt"), "two, later");
    EXPECT_EQ(data.Read("Trash/files/new.txt"), "one");
    EXPECT_TRUE(Has(r.out, "1 conflict: 1 losing version moved to the trash")) << r.out;

    // The same second and size.
    Baseline("f.txt");
    a.Write("f.txt", "aaa", kT + 60);
    b.Write("f.txt", "bbb", kT + 60);
    Result plan = Kv("plan");
    ASSERT_EQ(plan.code, 0) << plan.err;
    EXPECT_TRUE(Has(plan.out, "Nothing to do: the two folders are in step.")) << plan.out;
    Result again = Kv("sync");
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_FALSE(Has(again.out, "conflict")) << again.out;
    EXPECT_EQ(a.Read("f.txt"), "aaa");
    EXPECT_EQ(b.Read("f.txt"), "bbb");
}

TEST_F(Conflicts, ARestoreFromABackupIsCarriedAlthoughOlder) {
    Baseline("f.txt");
    a.Write("f.txt", "restored", kT - 3600);
    Result r = Kv("sync");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(b.Read("f.txt"), "restored");
    EXPECT_EQ(r.out.find("conflict"), std::string::npos) << r.out;
}

// A trash folder that cannot be made (its place is taken by a file): the
// losing version stays beside the winner as a conflict copy, which the next
// run carries to the other side like any new file.
TEST_F(Conflicts, WithoutAUsableTrashTheLoserStaysBesideTheWinner) {
    Baseline("f.txt");
    data.Write("not-a-folder", "x");
    setenv("XDG_DATA_HOME", data.Native("not-a-folder").c_str(), 1);
    a.Write("f.txt", "a, later", kT + 60);
    b.Write("f.txt", "b", kT + 30);
    Result r = Kv("sync", {"--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(a.Read("f.txt"), "a, later");
    EXPECT_EQ(b.Read("f.txt"), "a, later");
    const std::vector<std::string> names = Names(b.Native());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind("f (conflict ", 0), 0u) << names[0];
    EXPECT_EQ(b.Read(names[0]), "b");
    const std::vector<Json> conflicts = Events(JsonLines(r.out), "conflict");
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0]["kept"].s, "conflictCopy");
    EXPECT_EQ(conflicts[0]["keptAs"].s, b.Native(names[0]));

    Result again = Kv("sync");
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(a.Read(names[0]), "b");
}

}  // namespace
