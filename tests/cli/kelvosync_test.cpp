// End-to-end tests of the kelvosync program on real temporary trees.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "CliHarness.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using kvcli::Json;
using kvcli::Result;

// Name of the history file the program keeps in each root by default. Tests look for it to tell
// whether a run saved its history, and leave it out when they count synchronized files.
const std::string kLib = ".kelvosync.lib";
// Whole seconds well in the past, so that "later" stamps stay in the past.
const int64_t kT = static_cast<int64_t>(std::time(nullptr)) - 100000;

using kvcli::JsonLines;

// Searches from the end, so the last summary line wins if there are several. When there is none,
// ADD_FAILURE marks the test as failed without stopping it, and the empty Json lets the caller
// carry on to its own checks.
Json Summary(const std::vector<Json>& lines) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if ((*it)["event"].s == "summary") return *it;
    }
    ADD_FAILURE() << "no summary line";
    return Json();
}

// A snapshot without the modification times of folders: a run that stops
// still creates and removes its history file, which moves the root's time.
kvcli::Snapshot WithoutFolderTimes(kvcli::Snapshot s) {
    // s is the function's own copy, so the caller's snapshot keeps its times. Only entries of kind
    // 'd' are zeroed; a file whose time moved still shows up in Diff.
    for (auto& [path, e] : s) {
        if (e.kind == 'd') e.mtimeNs = 0;
    }
    return s;
}

// Tells a move from a copy: a rename within one file system keeps the inode, while a copied file
// gets a new one. A path that cannot be read gives 0, so a file missing after the run does not
// match an inode recorded while it existed.
uint64_t Inode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Whole seconds, the unit of kT. A missing file gives -1, which cannot equal a stamp built from
// kT, so a file that never arrived fails the time check too.
int64_t Mtime(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

// Gives a test two fresh folders and short ways to run the program on them. GoogleTest builds a
// new fixture object for each test, so no history passes from one test to the next. Tests that
// loop over cases create their own pair x and y inside the loop for the same reason: a history
// left by one case would change what the next one means.
class Kelvosync : public ::testing::Test {
  protected:
    // a is passed first and b second, so a is the dir1 and b the dir2 of the program's messages
    // and options. input carries the answers for a run that asks, one per line; the empty default
    // means that no answer comes.
    Result Kv(const std::string& command, std::vector<std::string> extra = {},
              const std::string& input = "") {
        return kvcli::RunOnPair(command, a.Native(), b.Native(), std::move(extra), input);
    }
    Result Sync(std::vector<std::string> extra = {}, const std::string& input = "") {
        return Kv("sync", std::move(extra), input);
    }
    // A first run that must go through.
    void InStep() {
        // ASSERT_EQ returns from this helper, not from the test that called it: the failure is
        // recorded and the test body goes on. Once it passes, both sides share a history, so a
        // file removed afterwards counts as a deletion and not as a file the other side has never
        // had.
        Result r = Sync();
        ASSERT_EQ(r.code, 0) << r.err;
    }

    kvtest::TempDir a;
    kvtest::TempDir b;
};

// The three files get the stamps kT, kT + 1 and kT + 2, so the time checks show that a copy takes
// over the stamp of its own source and not the time of the run.
TEST_F(Kelvosync, FirstSyncBringsBothSidesTogetherAndSecondFindsNothing) {
    a.Write("x.txt", "from a", kT);
    a.Write("sub/deeper/y.txt", "deep", kT + 1);
    b.Write("z.txt", "from b", kT + 2);

    Result r = Sync({"-v"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(b.Read("x.txt"), "from a");
    EXPECT_EQ(b.Read("sub/deeper/y.txt"), "deep");
    EXPECT_EQ(a.Read("z.txt"), "from b");
    EXPECT_EQ(Mtime(b.Native("sub/deeper/y.txt")), kT + 1);
    EXPECT_EQ(Mtime(a.Native("z.txt")), kT + 2);
    EXPECT_TRUE(a.Exists(kLib));
    EXPECT_TRUE(b.Exists(kLib));
    // The verbose lines name the path on the receiving side: a file going from dir1 to dir2 is
    // listed under b, one going the other way under a.
    EXPECT_NE(r.out.find("added    dir1 -> dir2  " + b.Native("sub/deeper/y.txt")),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("added    dir2 -> dir1  " + a.Native("z.txt")), std::string::npos)
        << r.out;

    // The second run works from the history the first one saved. Zero counts in both directions
    // show that the copies and their records agree, so that nothing is taken for a change.
    Result again = Sync({"--json"});
    ASSERT_EQ(again.code, 0) << again.err;
    const Json s = Summary(JsonLines(again.out));
    EXPECT_EQ(s["result"].s, "done");
    for (const char* d : {"toDir2", "toDir1"}) {
        EXPECT_EQ(s[d]["added"].n, 0) << d;
        EXPECT_EQ(s[d]["replaced"].n, 0) << d;
        EXPECT_EQ(s[d]["deleted"].n, 0) << d;
    }
}

// The edits touch different files on the two sides, so there is no conflict to settle and each
// change has one possible direction.
TEST_F(Kelvosync, ChangesOnEachSideCarryOverInTheirDirection) {
    a.Write("x.txt", "old", kT);
    b.Write("y.txt", "old y", kT);
    InStep();
    a.Write("x.txt", "new in a", kT + 10);
    b.Write("y.txt", "new in b", kT + 20);
    b.Write("added/n.txt", "new file", kT + 5);

    Result r = Sync({"-v"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(b.Read("x.txt"), "new in a");
    EXPECT_EQ(a.Read("y.txt"), "new in b");
    EXPECT_EQ(a.Read("added/n.txt"), "new file");
    EXPECT_EQ(Mtime(b.Native("x.txt")), kT + 10);
    EXPECT_NE(r.out.find("replaced dir1 -> dir2  " + b.Native("x.txt")), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("replaced dir2 -> dir1  " + a.Native("y.txt")), std::string::npos)
        << r.out;
    // Toward dir1 go added/n.txt, which a never had, and y.txt, which b changed: one added and one
    // replaced. The edit of x.txt travels the other way and must not appear in these counts.
    EXPECT_NE(r.out.find("dir2 -> dir1: 1 added, 1 replaced, 0 deleted"), std::string::npos)
        << r.out;
}

// The first run puts gone.txt into the history, and then x loses it. A plain sync reads this as a
// deletion and removes y's copy; with --no-delete y's copy must stay. stays.txt guards against a
// run that removes more than it should.
TEST_F(Kelvosync, DeletionCarriesOverUnlessNoDelete) {
    struct Case {
        std::vector<std::string> options;
        bool deleted;
    };
    for (const Case& c : {Case{{}, true}, Case{{"--no-delete"}, false}}) {
        kvtest::TempDir x, y;
        x.Write("gone.txt", "bye", kT);
        x.Write("stays.txt", "hi", kT);
        ASSERT_EQ(kvcli::Run({"sync", x.Native(), y.Native()}).code, 0);
        ASSERT_TRUE(y.Exists("gone.txt"));
        fs::remove(x.Native("gone.txt"));

        std::vector<std::string> args{"sync", x.Native(), y.Native(), "-v"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Result r = kvcli::Run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(!y.Exists("gone.txt"), c.deleted) << r.out;
        EXPECT_TRUE(y.Exists("stays.txt"));
        // The report has to match the disk: the deletion line appears exactly in the case where
        // the file went.
        EXPECT_EQ(r.out.find("deleted  dir1 -> dir2") != std::string::npos, c.deleted) << r.out;
    }
}

TEST_F(Kelvosync, OneDirectionOnlyCopiesAndDeletesTowardThatSide) {
    struct Case {
        const char* option;
        bool towardDir2;
    };
    // After the first run each side gains one file and loses one, so both directions have an
    // addition and a deletion waiting. With --to-dir2, y receives new-in-x.txt and loses
    // both-x.txt, while x does not get new-in-y.txt and keeps both-y.txt. With --to-dir1 all four
    // results turn around, which is why each check compares with towardDir2 or its opposite.
    for (const Case& c : {Case{"--to-dir2", true}, Case{"--to-dir1", false}}) {
        kvtest::TempDir x, y;
        x.Write("both-x.txt", "1", kT);
        y.Write("both-y.txt", "2", kT);
        ASSERT_EQ(kvcli::Run({"sync", x.Native(), y.Native()}).code, 0);
        x.Write("new-in-x.txt", "x", kT);
        y.Write("new-in-y.txt", "y", kT);
        fs::remove(x.Native("both-x.txt"));
        fs::remove(y.Native("both-y.txt"));

        Result r = kvcli::Run({"sync", x.Native(), y.Native(), c.option});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(y.Exists("new-in-x.txt"), c.towardDir2) << c.option;
        EXPECT_EQ(x.Exists("new-in-y.txt"), !c.towardDir2) << c.option;
        EXPECT_EQ(y.Exists("both-x.txt"), !c.towardDir2) << c.option;
        EXPECT_EQ(x.Exists("both-y.txt"), c.towardDir2) << c.option;
    }
}

TEST_F(Kelvosync, MergeIgnoresTheHistoryAndDeletesNothing) {
    a.Write("f.txt", "f", kT);
    a.Write("g.txt", "old g", kT);
    InStep();
    fs::remove(a.Native("f.txt"));  // a sync would delete b's copy
    b.Write("g.txt", "newer g", kT + 30);
    a.Write("only-a.txt", "a", kT);

    // Without the history a missing file is merely missing, so f.txt comes back to a from b. For
    // g.txt the two sides differ and the later stamp wins: kT + 30 in b over kT in a.
    Result r = Sync({"--merge"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(a.Read("f.txt"), "f");
    EXPECT_TRUE(b.Exists("f.txt"));
    EXPECT_EQ(a.Read("g.txt"), "newer g");
    EXPECT_EQ(b.Read("only-a.txt"), "a");
    EXPECT_TRUE(a.Exists(kLib));
    EXPECT_TRUE(b.Exists(kLib));
}

TEST_F(Kelvosync, BadUsageAndRefusedSetupExitWith2AndTouchNothing) {
    a.Write("x.txt", "x", kT);
    a.MakeDir("inner");
    b.Write("plain-file", "not a folder", kT);
    // Taken once, before the loop, so every refused command is measured against the same untouched
    // state of a.
    const kvcli::Snapshot before = kvcli::Take(a.Native());
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    // inner and plain-file really exist, so those rows are refused for overlapping or for being no
    // folder and not for being missing. inner/.. names a itself under another spelling, which a
    // plain comparison of the two texts would not notice.
    const std::vector<Case> cases = {
        {"missing root", {"sync", a.Native(), b.Native("missing")}},
        {"root is a file", {"sync", a.Native(), b.Native("plain-file")}},
        {"same folder", {"sync", a.Native(), a.Native()}},
        {"same folder through ..", {"sync", a.Native(), a.Native("inner/..")}},
        {"dir2 inside dir1", {"sync", a.Native(), a.Native("inner")}},
        {"dir1 inside dir2", {"plan", a.Native("inner"), a.Native()}},
        {"unknown option", {"sync", a.Native(), b.Native(), "--frobnicate"}},
        {"both directions only", {"sync", a.Native(), b.Native(), "--to-dir1", "--to-dir2"}},
        {"library name with a slash", {"sync", a.Native(), b.Native(), "--library-name", "x/y"}},
        {"one folder only", {"sync", a.Native()}},
        {"no command", {}},
        {"plan with --confirm", {"plan", a.Native(), b.Native(), "--confirm"}},
        {"--confirm with --gui", {"sync", a.Native(), b.Native(), "--confirm", "--gui"}},
        {"merge one way", {"sync", a.Native(), b.Native(), "--merge", "--to-dir2"}},
        {"exclusion climbing out", {"sync", a.Native(), b.Native(), "--exclude-folder", "/../x"}},
        {"status of a missing root", {"status", a.Native(), b.Native("missing")}},
    };
    for (const Case& c : cases) {
        Result r = kvcli::Run(c.args);
        EXPECT_EQ(r.code, 2) << c.what << "\n" << r.err;
        EXPECT_FALSE(r.err.empty()) << c.what;
        EXPECT_EQ(kvcli::Diff(before, kvcli::Take(a.Native())), "") << c.what;
    }
}

TEST_F(Kelvosync, UnreadableHistoryIsARefusedSetup) {
    a.Write("x.txt", "x", kT);
    InStep();
    // Gives the run something to copy. Had it gone on in spite of the damaged history, y.txt would
    // turn up in b and the comparison below would show it.
    a.Write("y.txt", "y", kT);
    // A path record without its date: the history cannot be read.
    a.Write(kLib, "\"" + a.Native("x.txt") + "\"\r\n", kT);
    // Taken after the history was damaged, so the damaged file is part of the snapshot: a refusal
    // must neither repair nor remove it. Folder times are compared as well.
    const kvcli::Snapshot beforeA = kvcli::Take(a.Native());
    const kvcli::Snapshot beforeB = kvcli::Take(b.Native());
    Result r = Sync();
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("history"), std::string::npos) << r.err;
    EXPECT_EQ(kvcli::Diff(beforeA, kvcli::Take(a.Native())), "");
    EXPECT_EQ(kvcli::Diff(beforeB, kvcli::Take(b.Native())), "");
}

TEST_F(Kelvosync, DecliningAtTheConfirmationExitsWith3AndLeavesTheDiskAsItWas) {
    struct Case {
        const char* what;
        bool history;
        std::string answer;
    };
    // Three ways of not agreeing: a short no, a long no, and input that ends without an answer.
    // The last one matters for runs started without a terminal, where silence must not count as
    // consent.
    for (const Case& c : {Case{"first run, n", false, "n\n"},
                          Case{"with history, no", true, "no\n"}, Case{"end of input", true, ""}}) {
        kvtest::TempDir x, y;
        x.Write("x.txt", "x", kT);
        if (c.history) {
            ASSERT_EQ(kvcli::Run({"sync", x.Native(), y.Native()}).code, 0);
            // Leaves work in both directions, a changed file in x and a new one in y, so a run
            // that ignored the answer would alter both snapshots.
            x.Write("x.txt", "changed", kT + 5);
            y.Write("new.txt", "n", kT);
        }
        const kvcli::Snapshot bx = WithoutFolderTimes(kvcli::Take(x.Native()));
        const kvcli::Snapshot by = WithoutFolderTimes(kvcli::Take(y.Native()));
        Result r = kvcli::Run({"sync", x.Native(), y.Native(), "--confirm"}, c.answer);
        // Exit code 3 sets a declined run apart from a refused setup (2) and from a finished run
        // (0).
        EXPECT_EQ(r.code, 3) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find("Confirm Synchronization"), std::string::npos) << r.err;
        EXPECT_EQ(kvcli::Diff(bx, WithoutFolderTimes(kvcli::Take(x.Native()))), "") << c.what;
        EXPECT_EQ(kvcli::Diff(by, WithoutFolderTimes(kvcli::Take(y.Native()))), "") << c.what;
    }
}

TEST_F(Kelvosync, AnUntickedRowIsNeitherCopiedNorDeleted) {
    a.Write("keep-out.txt", "1", kT);
    a.Write("remove-me.txt", "2", kT);
    InStep();
    a.Write("keep-out.txt", "changed", kT + 9);
    a.Write("welcome.txt", "3", kT);
    fs::remove(a.Native("remove-me.txt"));
    // Rows toward dir2: adds first, then replacements, then deletions:
    // 1 welcome.txt (add), 2 keep-out.txt (replace), 3 remove-me.txt (delete).
    Result r = Sync({"--confirm"}, "2 3\ny\n");
    ASSERT_EQ(r.code, 0) << r.err;
    // The list once, grouped by direction and kind, rows relative to dir2;
    // after the answer only where the review stands.
    EXPECT_NE(r.err.find("Changes to dir2 " + b.Native() + " (3):"), std::string::npos) << r.err;
    // Pins the layout to the space: group title with its count, tick box, row number, then the
    // path relative to dir2. A change to the review's formatting has to be made here too.
    EXPECT_NE(r.err.find("    replace (1):\n      [x]     2  keep-out.txt\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("  2 of 3 unticked (list shows the rows again)"), std::string::npos)
        << r.err;
    // An unticked row would be printed as "[ ]" followed by its number. Its absence shows that the
    // answer "2 3" brought just the short count and not the whole list again.
    EXPECT_EQ(r.err.find("[ ]     2"), std::string::npos) << "the list is not shown again";
    // The content from the first run: the replacement in row 2 was held back, as was the deletion
    // in row 3, while the row that stayed ticked went through.
    EXPECT_EQ(b.Read("keep-out.txt"), "1");
    EXPECT_TRUE(b.Exists("remove-me.txt"));
    EXPECT_EQ(b.Read("welcome.txt"), "3");
}

// --confirm shows the whole plan at once (renamed folders, file changes,
// folders to remove) and changes nothing on disk before the final yes.
TEST_F(Kelvosync, ConfirmShowsTheWholePlanAndChangesNothingBeforeTheFinalYes) {
    // The flags describe the state of y afterwards. renamed and copied exclude each other; when
    // both are false the run was declined, and docs must still be there with no papers beside it.
    struct Case {
        const char* what;
        std::string answers;
        int code;
        bool renamed;      // b/docs became b/papers by a rename (same inode)
        bool copied;       // b/papers got its files by copying instead
        bool goneRemoved;  // b/gone and its files are gone
    };
    const std::vector<Case> cases = {
        {"all accepted", "y\n", 0, true, false, true},
        {"declined", "n\n", 3, false, false, false},
        {"no answer", "", 3, false, false, false},
        // An unticked rename: the plan is worked out again and shown once
        // more; the files are then copied under the new name and deleted
        // under the old one; the old folder stays (empty).
        {"rename unticked", "1\ny\ny\n", 0, false, true, true},
    };
    for (const Case& c : cases) {
        kvtest::TempDir x, y;
        // Each file holds its own path as its content, so a file can still be recognized after its
        // folder has a new name.
        for (const char* f : {"docs/d1.txt", "docs/d2.txt", "gone/g1.txt", "gone/g2.txt"}) {
            x.Write(f, f, kT);
        }
        ASSERT_EQ(kvcli::Run({"sync", x.Native(), y.Native()}).code, 0);
        // Read before x is changed, from the copy the first sync made in y. It is compared again
        // under papers to tell a rename from a copy.
        const uint64_t inode = Inode(y.Native("docs/d1.txt"));
        fs::rename(x.Native("docs"), x.Native("papers"));
        fs::remove_all(x.Native("gone"));
        const kvcli::Snapshot beforeX = kvcli::Take(x.Native());
        const kvcli::Snapshot beforeY = kvcli::Take(y.Native());

        Result r = kvcli::Run({"sync", x.Native(), y.Native(), "--confirm"}, c.answers);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
        // One review lists every kind of change.
        EXPECT_NE(r.err.find("rename folder"), std::string::npos) << c.what;
        EXPECT_NE(r.err.find("remove folder"), std::string::npos) << c.what;
        EXPECT_NE(r.err.find("delete"), std::string::npos) << c.what;
        // A declined run is compared with folder times included. Creating and removing an entry
        // moves the time of its folder, so even a file that came and went during the review would
        // show here.
        if (c.code != 0) {
            EXPECT_EQ(kvcli::Diff(beforeX, kvcli::Take(x.Native())), "") << c.what;
            EXPECT_EQ(kvcli::Diff(beforeY, kvcli::Take(y.Native())), "") << c.what;
        }
        if (c.renamed) {
            EXPECT_EQ(Inode(y.Native("papers/d1.txt")), inode) << c.what;
            EXPECT_FALSE(y.Exists("docs")) << c.what;
        } else if (c.copied) {
            // The content still names docs because the file was written under that path before the
            // folder was renamed. It shows that the right file arrived under papers.
            EXPECT_EQ(y.Read("papers/d1.txt"), "docs/d1.txt") << c.what;
            EXPECT_FALSE(y.Exists("docs/d1.txt")) << c.what;
        } else {
            EXPECT_TRUE(y.Exists("docs/d1.txt")) << c.what;
            EXPECT_FALSE(y.Exists("papers")) << c.what;
        }
        EXPECT_EQ(!y.Exists("gone"), c.goneRemoved) << c.what;
        EXPECT_EQ(!y.Exists("gone/g1.txt"), c.goneRemoved) << c.what;
    }
}

// clash is a file on one side and a folder on the other, so neither can take the other's place.
// The run must report it, leave both as they are and still copy fine.txt.
TEST_F(Kelvosync, AFileThatCannotBeWrittenExitsWith1AndTheRestGoesThrough) {
    a.Write("clash", "a file in a", kT);
    b.Write("clash/inside.txt", "a folder in b", kT);
    a.Write("fine.txt", "fine", kT);
    Result r = Sync();
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(b.Native("clash")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(error "), std::string::npos) << r.err;
    EXPECT_EQ(b.Read("fine.txt"), "fine");
    EXPECT_EQ(a.Read("clash"), "a file in a");
    EXPECT_EQ(b.Read("clash/inside.txt"), "a folder in b");

    // The clash is still there, so a second run meets the same error and shows how it looks in
    // JSON.
    Result json = Sync({"--json"});
    EXPECT_EQ(json.code, 1);
    // Without this flag the test would pass on output with no fileError line at all, since the
    // checks inside the loop would never run.
    bool sawError = false;
    for (const Json& j : JsonLines(json.out)) {
        if (j["event"].s != "fileError") continue;
        sawError = true;
        EXPECT_TRUE(j["number"].kind == Json::Number);
        EXPECT_FALSE(j["description"].s.empty());
        EXPECT_NE(j["path"].s.find("clash"), std::string::npos);
    }
    EXPECT_TRUE(sawError);
    EXPECT_EQ(Summary(JsonLines(json.out))["result"].s, "fileErrors");
}

// The plan must leave both trees exactly as they were: contents, times,
// inodes, attributes, and the history files (not created, not removed).
TEST_F(Kelvosync, PlanChangesNothingOnDisk) {
    struct Case {
        const char* what;
        std::function<void(kvtest::TempDir&, kvtest::TempDir&)> setUp;
        std::vector<std::string> options;
        std::vector<std::string> expected;  // text the plan prints
    };
    // Leaves one change of every kind waiting after a common first run: docs renamed to papers,
    // the folder old gone with its file, m.txt replaced, del.txt deleted, and a new file in y. It
    // returns nothing because ASSERT_EQ needs a void function, and a failure there leaves the
    // lambda, not the test.
    auto withHistory = [](kvtest::TempDir& x, kvtest::TempDir& y) {
        for (int i = 0; i < 6; ++i) x.Write("docs/f" + std::to_string(i) + ".txt", "d", kT);
        x.Write("old/o.txt", "o", kT);
        x.Write("m.txt", "m", kT);
        x.Write("del.txt", "d", kT);
        ASSERT_EQ(kvcli::Run({"sync", x.Native(), y.Native()}).code, 0);
        fs::rename(x.Native("docs"), x.Native("papers"));
        fs::remove_all(x.Native("old"));
        x.Write("m.txt", "changed", kT + 10);
        fs::remove(x.Native("del.txt"));
        y.Write("new-in-y.txt", "n", kT);
    };
    // The blanks after the kinds belong to the expected text, since the plan pads them into a
    // column. The same set-up gives different plans by option: without rename detection the old
    // docs folder becomes one to remove, and a merge, which ignores the history, adds back the
    // files that x has lost.
    const std::vector<Case> cases = {
        {"first run",
         [](kvtest::TempDir& x, kvtest::TempDir& y) {
             x.Write("a.txt", "a", kT);
             y.Write("b.txt", "b", kT);
         },
         {},
         {"add            ", "a.txt", "b.txt"}},
        {"changes of every kind",
         withHistory,
         {},
         {"rename folder  ", "remove folder  ", "replace  ", "delete         ", "new-in-y.txt"}},
        {"without rename detection", withHistory, {"--no-rename-detection"}, {"remove folder  "}},
        {"merge", withHistory, {"--merge"}, {"add            "}},
        {"json", withHistory, {"--json"}, {"\"event\":\"planned\""}},
    };
    for (const Case& c : cases) {
        kvtest::TempDir x, y;
        c.setUp(x, y);
        // Taken after the set-up, so any history files are already in it and have to stay the same
        // to the last detail. In the first-run case there are none, and the plan must not leave
        // one behind.
        const kvcli::Snapshot bx = kvcli::Take(x.Native()), by = kvcli::Take(y.Native());
        std::vector<std::string> args{"plan", x.Native(), y.Native()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Result r = kvcli::Run(args);
        EXPECT_EQ(r.code, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(kvcli::Diff(bx, kvcli::Take(x.Native())), "") << c.what;
        EXPECT_EQ(kvcli::Diff(by, kvcli::Take(y.Native())), "") << c.what;
        for (const std::string& text : c.expected) {
            EXPECT_NE(r.out.find(text), std::string::npos) << c.what << ": " << text << "\n"
                                                           << r.out;
        }
    }
}

TEST_F(Kelvosync, PlanShowsTheFilesOfARenamedFolderAsPartOfTheRename) {
    for (int i = 0; i < 10; ++i) a.Write("docs/f" + std::to_string(i) + ".txt", "d", kT);
    a.Write("docs/edited.txt", "before", kT);
    InStep();
    fs::rename(a.Native("docs"), a.Native("papers"));
    a.Write("papers/edited.txt", "after", kT + 20);
    a.Write("papers/brand-new.txt", "new", kT);

    Result r = Kv("plan", {"--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    int renames = 0, others = 0;
    for (const Json& j : JsonLines(r.out)) {
        if (j["event"].s != "planned") continue;
        if (j["kind"].s == "renameFolder") {
            ++renames;
            EXPECT_EQ(j["path"].s, b.Native("docs"));
            EXPECT_EQ(j["to"].s, b.Native("papers"));
            // Only f0 to f9 count as carried by the rename. edited.txt changed after it and
            // brand-new.txt was never in docs, so these two get rows of their own and are counted
            // in others.
            EXPECT_EQ(j["files"].n, 10);
            EXPECT_EQ(j["direction"].s, "toDir2");
        } else {
            // The two remaining rows name paths under papers although b still has docs at this
            // point: the plan describes file changes as they stand once the rename is done.
            ++others;
            const bool edited =
                j["kind"].s == "replace" && j["path"].s == b.Native("papers/edited.txt");
            const bool added =
                j["kind"].s == "add" && j["path"].s == b.Native("papers/brand-new.txt");
            EXPECT_TRUE(edited || added) << j["kind"].s << " " << j["path"].s;
        }
    }
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(others, 2);
}

// With --json the plan goes out before the run: every change is announced
// ("planned") before its first result.
TEST_F(Kelvosync, JsonSyncEmitsThePlanBeforeTheRun) {
    a.Write("keep.txt", "k", kT);
    a.Write("docs/d.txt", "d", kT);
    InStep();
    a.Write("new.txt", "n", kT + 5);
    fs::rename(a.Native("docs"), a.Native("papers"));
    // No -v here: the lines for single results are expected with --json alone.
    Result r = Sync({"--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> events;
    for (const Json& j : JsonLines(r.out)) {
        const std::string& e = j["event"].s;
        // Planned lines keep their kind and path so that the order can be checked exactly; of the
        // results the event name is enough.
        if (e == "planned") events.push_back(e + " " + j["kind"].s + " " + j["path"].s);
        if (e == "fileAdded" || e == "folderRenamed") events.push_back(e);
    }
    // ElementsAre checks order and number together. The rename comes before the addition in the
    // plan and again in the run, and keep.txt, which did not change, gives no line.
    EXPECT_THAT(events, testing::ElementsAre("planned renameFolder " + b.Native("docs"),
                                             "planned add " + b.Native("new.txt"), "folderRenamed",
                                             "fileAdded"));
    EXPECT_EQ(b.Read("new.txt"), "n");
}

TEST_F(Kelvosync, ARenamedFolderEndsRenamedOnTheOtherSideWithoutCopying) {
    for (int i = 0; i < 10; ++i) a.Write("docs/f" + std::to_string(i) + ".txt", "content", kT);
    InStep();
    // Recorded before the rename, in the order f0 to f9, so that the position in the vector is the
    // number in the file name.
    std::vector<uint64_t> inodes;
    for (int i = 0; i < 10; ++i)
        inodes.push_back(Inode(b.Native("docs/f" + std::to_string(i) + ".txt")));
    fs::rename(a.Native("docs"), a.Native("papers"));

    Result r = Sync({"--json", "-v"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(b.Exists("docs"));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Inode(b.Native("papers/f" + std::to_string(i) + ".txt")), inodes[i]) << i;
    }
    const std::vector<Json> lines = JsonLines(r.out);
    const Json s = Summary(lines);
    // Files that moved along with their folder are not counted as added; the whole change is one
    // renamed folder.
    EXPECT_EQ(s["toDir2"]["added"].n, 0);
    EXPECT_EQ(s["toDir2"]["foldersRenamed"].n, 1);
    bool sawRename = false;
    for (const Json& j : lines) {
        if (j["event"].s == "folderRenamed") {
            sawRename = true;
            EXPECT_EQ(j["from"].s, b.Native("docs"));
            EXPECT_EQ(j["to"].s, b.Native("papers"));
        }
    }
    EXPECT_TRUE(sawRename);
    // The next run finds both sides in step.
    Result again = Sync({"--json"});
    const Json s2 = Summary(JsonLines(again.out));
    for (const char* d : {"toDir2", "toDir1"}) {
        EXPECT_EQ(s2[d]["added"].n + s2[d]["replaced"].n + s2[d]["deleted"].n, 0) << d;
    }
}

TEST_F(Kelvosync, WithoutRenameDetectionARenamedFolderIsCopiedAndTheOldOneRemoved) {
    for (int i = 0; i < 4; ++i) a.Write("docs/f" + std::to_string(i) + ".txt", "content", kT);
    InStep();
    fs::rename(a.Native("docs"), a.Native("papers"));

    Result r = Sync({"--json", "--no-rename-detection"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(b.Exists("docs"));
    EXPECT_EQ(b.Read("papers/f0.txt"), "content");
    const Json s = Summary(JsonLines(r.out));
    // The same rename seen as separate changes: f0 to f3 are added under papers, the four old
    // copies are deleted, and the emptied docs folder is removed.
    EXPECT_EQ(s["toDir2"]["added"].n, 4);
    EXPECT_EQ(s["toDir2"]["deleted"].n, 4);
    EXPECT_EQ(s["toDir2"]["foldersRemoved"].n, 1);
    EXPECT_EQ(s["toDir2"]["foldersRenamed"].n, 0);
}

TEST_F(Kelvosync, JsonLinesStayValidForAwkwardNames) {
    // Each name strains the output in its own way: a quote, a tab, a line break, a letter of two
    // bytes in UTF-8, and a bare control character. Unescaped, the line break alone would split
    // one object over two lines and spoil the rule of one object per line.
    const std::vector<std::string> names = {"quote\"d.txt", "tab\tname.txt", "line\nbreak.txt",
                                            "caf\xc3\xa9.txt", "ctl\x01.txt"};
    for (const std::string& n : names) a.Write(n, "x", kT);
    Result r = Sync({"--json", "-v"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<Json> lines = JsonLines(r.out);
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> added;
    for (const Json& j : lines) {
        ASSERT_TRUE(j.Has("event"));
        if (j["event"].s == "fileAdded") added.push_back(j["path"].s);
    }
    // Compares the decoded path with the real one, so escaping must lose nothing: what a reader
    // gets back is the exact name on disk.
    for (const std::string& n : names) {
        EXPECT_NE(std::find(added.begin(), added.end(), b.Native(n)), added.end()) << n;
        EXPECT_TRUE(b.Exists(n)) << n;
    }
    EXPECT_EQ(Summary(lines)["toDir2"]["added"].n, static_cast<double>(names.size()));
}

// The byte ff cannot occur in UTF-8, so the name cannot be written to JSON as it is. The bytes ef
// bf bd searched for below are U+FFFD, the replacement character, in UTF-8. Any line with a path
// may carry it; the kind of event is not fixed here.
TEST(JsonOfKelvosync, InvalidUtf8BecomesReplacementCharacters) {
    kvtest::TempDir a, b;
    a.Write("bad\xff.txt", "x", kT);
    Result r = kvcli::Run({"sync", a.Native(), b.Native(), "--json", "-v"});
    const std::vector<Json> lines = JsonLines(r.out);
    bool seen = false;
    for (const Json& j : lines) {
        if (j["path"].s.find("bad\xef\xbf\xbd.txt") != std::string::npos) seen = true;
    }
    EXPECT_TRUE(seen) << r.out;
}

TEST_F(Kelvosync, StatusTellsTheHistoryStateAndResetForgetsIt) {
    // Asks the program afresh at each call. Without any output it returns an empty text, which
    // matches none of the expected states, and so avoids calling front on an empty vector.
    auto state = [&] {
        Result r = Kv("status", {"--json"});
        EXPECT_EQ(r.code, 0) << r.err;
        std::vector<Json> lines = JsonLines(r.out);
        return lines.empty() ? std::string() : lines.front()["state"].s;
    };
    a.Write("x.txt", "x", kT);
    EXPECT_EQ(state(), "firstRun");
    InStep();
    EXPECT_EQ(state(), "inStep");
    // A history counts only when both sides have it. Removing one of the two files is therefore
    // told apart from a first run, where both are missing.
    fs::remove(b.Native(kLib));
    EXPECT_EQ(state(), "brokenHistory");
    Result text = Kv("status");
    EXPECT_NE(text.out.find("broken history"), std::string::npos) << text.out;

    Result reset = Kv("reset");
    ASSERT_EQ(reset.code, 0) << reset.err;
    EXPECT_FALSE(a.Exists(kLib));
    EXPECT_FALSE(b.Exists(kLib));
    EXPECT_TRUE(a.Exists("x.txt"));
    EXPECT_TRUE(b.Exists("x.txt"));
    EXPECT_EQ(state(), "firstRun");
    // Resetting twice does no harm: with nothing left to forget the command says so and still
    // succeeds.
    Result again = Kv("reset");
    EXPECT_EQ(again.code, 0);
    EXPECT_NE(again.out.find("No history"), std::string::npos) << again.out;
}

TEST_F(Kelvosync, ALibraryNameOfItsOwnKeepsASeparateHistory) {
    a.Write("x.txt", "x", kT);
    ASSERT_EQ(Sync({"--library-name", ".other.lib"}).code, 0);
    EXPECT_TRUE(a.Exists(".other.lib"));
    EXPECT_FALSE(a.Exists(kLib));
    EXPECT_TRUE(b.Exists(".other.lib"));
}

TEST_F(Kelvosync, ExclusionsKeepFilesOut) {
    a.Write("keep.txt", "k", kT);
    a.Write("scratch.tmp", "t", kT);
    a.Write("old.BAK", "b", kT);
    a.Write("cache/c.txt", "c", kT);
    a.Write("cache/sub/s.txt", "s", kT);
    // The list of extensions is read loosely: with or without a dot, with blanks after the comma,
    // and without regard to letter case, so "bak" also holds back old.BAK. The folder is given
    // from the root of the tree, with a leading slash.
    Result r = Sync({"--exclude-ext", ".tmp, bak", "--exclude-folder", "/cache"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(b.Exists("keep.txt"));
    EXPECT_FALSE(b.Exists("scratch.tmp"));
    EXPECT_FALSE(b.Exists("old.BAK"));
    EXPECT_FALSE(b.Exists("cache/c.txt"));
    // An excluded folder holds back the files lying directly in it.
    EXPECT_TRUE(b.Exists("cache/sub/s.txt"));
}

TEST_F(Kelvosync, CtrlCAtTheConfirmationStopsWith130AndLeavesNoHistory) {
    a.Write("x.txt", "x", kT);
    kvcli::Running run({"sync", a.Native(), b.Native(), "--confirm"});
    // The signal must arrive while the program waits for the answer. Sent right after the start,
    // it could hit the program before the review is reached and would test something else.
    ASSERT_TRUE(run.WaitForStderr("Type y", 20));
    run.Signal(SIGINT);
    Result r = run.Finish();
    // 130 is the usual shell code for a program ended by Ctrl+C: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(r.code, 130) << r.err;
    EXPECT_FALSE(b.Exists("x.txt"));
    EXPECT_FALSE(a.Exists(kLib));
    EXPECT_FALSE(b.Exists(kLib));
}

// A run without --gui maps no Qt library (read from the running program's
// own memory map while it waits at the review): the windows are a module
// that only --gui loads.
TEST_F(Kelvosync, AHeadlessRunLoadsNoQtLibrary) {
    a.Write("x.txt", "x", kT);
    kvcli::Running run({"sync", a.Native(), b.Native(), "--confirm"});
    ASSERT_TRUE(run.WaitForStderr("Type y", 20));
    // The map exists only while the process lives, so it is read at the prompt, before the answer
    // lets the run end.
    std::ifstream maps("/proc/" + std::to_string(run.Pid()) + "/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)),
                             std::istreambuf_iterator<char>());
    // Proves that the map was really read. The two checks for missing names below would also pass
    // on an empty text.
    EXPECT_NE(mapped.find("libKelvoCore"), std::string::npos) << mapped;
    EXPECT_EQ(mapped.find("libQt"), std::string::npos) << mapped;
    EXPECT_EQ(mapped.find("kelvosync-gui"), std::string::npos) << mapped;
    run.Write("y\n");
    EXPECT_EQ(run.Finish().code, 0);
    EXPECT_EQ(b.Read("x.txt"), "x");
}

// Ctrl+C during the copies: the file in hand is finished, the run stops,
// the history is not saved; the next run completes the rest.
TEST_F(Kelvosync, CtrlCDuringTheCopiesStopsCleanlyAndTheNextRunFinishes) {
    // Enough files that copying should still be going on when the signal arrives after the first
    // result. The remainder by 40 spreads them over the folders d0 to d39.
    const int files = 1500;
    for (int i = 0; i < files; ++i)
        a.Write("d" + std::to_string(i % 40) + "/f" + std::to_string(i), "x", kT);
    kvcli::Running run({"sync", a.Native(), b.Native(), "--json", "-v"});
    ASSERT_TRUE(run.WaitForStdout("\"fileAdded\"", 30));
    run.Signal(SIGINT);
    Result r = run.Finish();
    ASSERT_EQ(r.code, 130) << r.err;
    const Json s = Summary(JsonLines(r.out));
    EXPECT_EQ(s["result"].s, "interrupted");
    // Fewer than all files were added, so the signal did cut the run short instead of arriving
    // after the last copy.
    EXPECT_LT(s["toDir2"]["added"].n, files);
    EXPECT_FALSE(a.Exists(kLib));
    EXPECT_FALSE(b.Exists(kLib));
    // No half-copied file under a real name: every file present is whole.
    for (auto& e : fs::recursive_directory_iterator(b.Native())) {
        if (e.is_regular_file()) {
            // Every source file holds the single byte "x", so a size of 1 means a whole file. The
            // history file would break this check, but the lines above have made sure that b has
            // none.
            EXPECT_EQ(e.file_size(), 1u) << e.path();
        }
    }

    // With no history saved, this run starts as a first run: it compares the two trees and copies
    // what is still missing.
    Result again = Sync({"--json"});
    ASSERT_EQ(again.code, 0) << again.err;
    long present = 0;
    for (auto& e : fs::recursive_directory_iterator(b.Native())) {
        if (e.is_regular_file() && e.path().filename() != kLib) ++present;
    }
    // An exact count, so it catches missing files as well as leftovers of the interrupted copy
    // under another name. The history, which exists by now, was left out above.
    EXPECT_EQ(present, files);
}

TEST_F(Kelvosync, GuiWithoutADisplayExitsWith2) {
    a.Write("x.txt", "x", kT);
    // Without a display in the environment.
    std::vector<std::string> saved;
    // QT_QPA_PLATFORM has to go as well, since a platform that draws off screen would count as a
    // display. The variables are removed from the test's own environment, which the started
    // program is expected to inherit.
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(v);
        // Copied into a string before unsetenv, because the pointer from getenv need not stay
        // valid afterwards. A variable that was not set is kept as an empty text and stays unset
        // at the end.
        saved.push_back(value ? value : "");
        unsetenv(v);
    }
    Result r = Sync({"--gui"});
    Result p = Kv("plan", {"--gui"});
    // Same order as in the loop above: saved[i] belongs to names[i]. The environment is restored
    // before the results are checked, so later tests in this process find it as it was.
    const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (!saved[i].empty()) setenv(names[i], saved[i].c_str(), 1);
    }
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
    // The plan can open a window too, so it is refused for the same reason and with the same code
    // as the sync.
    EXPECT_EQ(p.code, 2) << p.err;
    EXPECT_FALSE(b.Exists("x.txt"));
    EXPECT_FALSE(a.Exists(kLib));
}

}  // namespace

namespace {

// A renamed folder with sub-folders: two levels renamed in one.
class RenamedTree : public Kelvosync {
  protected:
    // Builds five files on three levels, brings both sides in step and renames only the top folder
    // in a. Each test then starts with Q in a, and with P in b and in the history.
    void SetUp() override {
        for (const char* f : {"P/p1.txt", "P/p2.txt", "P/S/s1.txt", "P/S/s2.txt", "P/S/T/t1.txt"}) {
            a.Write(f, f, kT);
        }
        InStep();
        // One file from each level, in the order the tests use: index 0 lies in P, 1 in P/S and 2
        // in P/S/T. They must be read from b before any run moves them.
        for (const char* f : {"P/p1.txt", "P/S/s1.txt", "P/S/T/t1.txt"}) {
            inodes.push_back(Inode(b.Native(f)));
        }
        fs::rename(a.Native("P"), a.Native("Q"));
    }
    std::vector<uint64_t> inodes;
};

TEST_F(RenamedTree, PlanShowsOneRenameCarryingEveryFileBelowIt) {
    Result r = Kv("plan", {"--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    int planned = 0;
    for (const Json& j : JsonLines(r.out)) {
        if (j["event"].s != "planned") continue;
        ++planned;
        EXPECT_EQ(j["kind"].s, "renameFolder");
        EXPECT_EQ(j["path"].s, b.Native("P"));
        EXPECT_EQ(j["to"].s, b.Native("Q"));
        // Two files in P, two in P/S and one in P/S/T. The sub-folders changed their paths as
        // well, but they belong to this one rename and get no rows of their own.
        EXPECT_EQ(j["files"].n, 5);
    }
    EXPECT_EQ(planned, 1);
}

TEST_F(RenamedTree, SyncMovesTheWholeTreeWithoutCopying) {
    Sync();
    EXPECT_FALSE(b.Exists("P"));
    // The same inodes on all three levels show that the tree was moved in one piece. Had nothing
    // been moved, Inode would give 0 for these paths and the checks would fail.
    EXPECT_EQ(Inode(b.Native("Q/p1.txt")), inodes[0]);
    EXPECT_EQ(Inode(b.Native("Q/S/s1.txt")), inodes[1]);
    EXPECT_EQ(Inode(b.Native("Q/S/T/t1.txt")), inodes[2]);
    // Whatever the first run reported, the next one finds both sides in step.
    Result again = Sync({"--json"});
    EXPECT_EQ(again.code, 0) << again.err;
    const Json s = Summary(JsonLines(again.out));
    for (const char* d : {"toDir2", "toDir1"}) {
        EXPECT_EQ(s[d]["added"].n + s[d]["replaced"].n + s[d]["deleted"].n, 0) << d;
    }
}

// The files of the sub-folders move with the rename too: the run must not
// try to add them again where the rename already put them.
TEST_F(RenamedTree, SyncReportsNoErrorForTheSubFolders) {
    Result r = Sync({"--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Summary(JsonLines(r.out))["errors"].n, 0);
}

}  // namespace

#ifdef KELVO_HAVE_QT_DIALOGS
namespace {

// Drawing off screen counts as a display. With nothing to confirm no window
// opens, so the run goes through on its own; the windows themselves are
// tested with the dialogs.
TEST_F(Kelvosync, GuiOffScreenWithNothingToConfirmRunsThrough) {
    a.Write("x.txt", "x", kT);
    InStep();
    const char* old = std::getenv("QT_QPA_PLATFORM");
    // Keeps a copy, since setenv below may invalidate the pointer from getenv. An unset and an
    // empty variable both end up as an empty text, and both are restored by unsetting it.
    const std::string saved = old ? old : "";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Result p = Kv("plan", {"--gui"});
    Result s = Sync({"--gui"});
    if (saved.empty()) {
        unsetenv("QT_QPA_PLATFORM");
    } else {
        setenv("QT_QPA_PLATFORM", saved.c_str(), 1);
    }
    EXPECT_EQ(p.code, 0) << p.err;
    // With nothing to show in a window, the plan says so on standard output even under --gui.
    EXPECT_NE(p.out.find("Nothing to do"), std::string::npos) << p.out;
    EXPECT_EQ(s.code, 0) << s.err;
}

}  // namespace
#endif
