// The loss guards of kelvosync on real temporary trees: a vanished side, a
// run that would delete most of a side, entries that cannot be synchronized,
// case clashes, a broken history, roots that differ only in letter case.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "CliHarness.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using kvcli::Result;

const std::string kLib = ".kelvosync.lib";
const int64_t kT = static_cast<int64_t>(std::time(nullptr)) - 100000;

// A snapshot without the times of folders: saving the history moves the
// root's time even when nothing else changes.
kvcli::Snapshot Tree(const std::string& root) {
    kvcli::Snapshot s = kvcli::Take(root);
    for (auto& [path, e] : s)
        if (e.kind == 'd') e.mtimeNs = 0;
    s.erase(kLib);  // rewritten with the same records, maybe in another order
    return s;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class Guards : public ::testing::Test {
  protected:
    Result Kv(const std::string& command, std::vector<std::string> extra = {},
              const std::string& input = "") {
        return kvcli::RunOnPair(command, a.Native(), b.Native(), std::move(extra), input);
    }
    Result Sync(std::vector<std::string> extra = {}, const std::string& input = "") {
        return Kv("sync", std::move(extra), input);
    }
    void Files(kvtest::TempDir& dir, int count, const std::string& stem = "f") {
        for (int i = 0; i < count; ++i)
            dir.Write(stem + std::to_string(i) + ".txt", "content " + std::to_string(i), kT);
    }
    void InStep() {
        Result r = Sync();
        ASSERT_EQ(r.code, 0) << r.err;
    }
    static void RemoveAllBut(const kvtest::TempDir& dir, const std::string& keep) {
        for (const auto& e : fs::directory_iterator(dir.Native()))
            if (e.path().filename() != keep) fs::remove_all(e.path());
    }

    kvtest::TempDir a;
    kvtest::TempDir b;
};

// rm -rf A/* with the history kept: the next run must not mirror the empty
// folder onto B.
TEST_F(Guards, AnEmptiedRootWithItsHistoryIsRefusedUntilAllowed) {
    Files(a, 5);
    InStep();
    RemoveAllBut(a, kLib);
    const kvcli::Snapshot before = kvcli::Take(b.Native());
    for (const char* command : {"sync", "plan"}) {
        Result r = Kv(command);
        EXPECT_EQ(r.code, 2) << command << "\n" << r.err;
        EXPECT_TRUE(Has(r.err, "is empty but its history lists 5 files: is the drive mounted?"))
            << r.err;
        EXPECT_TRUE(Has(r.err, "--allow-empty")) << r.err;
        EXPECT_TRUE(Has(r.err, "--merge")) << r.err;
        EXPECT_EQ(kvcli::Diff(before, kvcli::Take(b.Native())), "") << command;
    }
    Result r = Sync({"--allow-empty"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(b.Exists("f0.txt"));
}

// An unmounted drive leaves its bare mount point: an empty folder without a
// history beside a side whose history lists files.
TEST_F(Guards, AFolderWithoutHistoryBesideAHistoryIsRefused) {
    Files(a, 3);
    InStep();
    kvtest::TempDir mountPoint;
    const kvcli::Snapshot beforeA = kvcli::Take(a.Native());
    Result r = kvcli::Run({"sync", a.Native(), mountPoint.Native()});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_TRUE(Has(r.err, "has no history but the history of dir1 lists 3 files")) << r.err;
    EXPECT_EQ(kvcli::Diff(beforeA, kvcli::Take(a.Native())), "");
    EXPECT_TRUE(fs::is_empty(mountPoint.Native())) << "nothing written into the mount point";
    // A merge combines the two folders and deletes nothing.
    r = kvcli::Run({"sync", a.Native(), mountPoint.Native(), "--merge"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(mountPoint.Exists("f0.txt"));
}

// 12 of 20 files deleted on one side: 60%, more than the default 50%.
TEST_F(Guards, DeletingMostOfASideIsRefusedInBatchAskedWithConfirmAllowedAboveTheLimit) {
    Files(a, 20);
    InStep();
    for (int i = 0; i < 12; ++i) fs::remove(a.Native("f" + std::to_string(i) + ".txt"));
    const kvcli::Snapshot before = kvcli::Take(b.Native());

    Result r = Sync();
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_TRUE(Has(r.err, "would delete 12 of the 20 files of dir2")) << r.err;
    EXPECT_TRUE(Has(r.err, "(60%)")) << r.err;
    EXPECT_TRUE(Has(r.err, "--max-delete")) << r.err;
    EXPECT_EQ(kvcli::Diff(before, kvcli::Take(b.Native())), "");

    // The plan says so before anything happens.
    r = Kv("plan");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "would delete 12 of the 20 files of dir2")) << r.out;

    // --confirm asks with the counts; cancelling stops there.
    r = Sync({"--confirm"}, "c\n");
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_TRUE(Has(r.err, "would delete 12 of the 20 files of dir2")) << r.err;
    EXPECT_EQ(kvcli::Diff(before, kvcli::Take(b.Native())), "");

    r = Sync({"--max-delete", "70"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(b.Exists("f0.txt"));
    EXPECT_TRUE(b.Exists("f12.txt"));
}

TEST_F(Guards, TheUserMayGoOnAfterTheDeletionQuestion) {
    Files(a, 20);
    InStep();
    for (int i = 0; i < 12; ++i) fs::remove(a.Native("f" + std::to_string(i) + ".txt"));
    Result r = Sync({"--confirm"}, "o\ny\n");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(b.Exists("f0.txt"));
    EXPECT_TRUE(b.Exists("f19.txt"));
}

// A folder renamed (and carried over as a rename) is no deletion.
TEST_F(Guards, AFolderRenameNeverCountsAsDeletions) {
    Files(a, 20, "old/f");
    a.Write("top.txt", "t", kT);
    InStep();
    fs::rename(a.Native("old"), a.Native("new"));
    Result r = Sync();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(b.Exists("new/f0.txt"));
    EXPECT_FALSE(b.Exists("old"));
}

// The same rename made on both sides keeps a file deleted inside the folder
// on one side deleted: it is deleted on the other, never copied back.
TEST_F(Guards, TheSameRenameOnBothSidesCarriesADeletionInside) {
    for (kvtest::TempDir* dir : {&a, &b}) {
        dir->Write("A/x.txt", "x", kT);
        dir->Write("A/y.txt", "y", kT);
    }
    InStep();
    fs::rename(a.Native("A"), a.Native("B"));
    fs::remove(a.Native("B/x.txt"));
    fs::rename(b.Native("A"), b.Native("B"));
    Result r = Sync();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(a.Exists("B/x.txt")) << r.out;
    EXPECT_FALSE(b.Exists("B/x.txt")) << r.out;
    EXPECT_TRUE(a.Exists("B/y.txt"));
    EXPECT_TRUE(b.Exists("B/y.txt"));
    EXPECT_FALSE(a.Exists("A"));
    EXPECT_FALSE(b.Exists("A"));
}

// A deleted folder that rename detection takes for another folder with the
// same file names is named by the plan and by the run, and goes.
TEST_F(Guards, ADeletedFolderLikeAnotherIsPlannedAndNamedWhenRemoved) {
    Files(a, 5, "D/f");
    Files(a, 5, "E/f");
    Files(a, 10, "g");
    InStep();
    fs::remove_all(a.Native("D"));
    Result plan = Kv("plan");
    EXPECT_TRUE(Has(plan.out, "remove folder  " + b.Native("D"))) << plan.out;
    EXPECT_TRUE(b.Exists("D/f0.txt"));
    Result r = Sync({"-v"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "removed folder dir1 -> dir2  " + b.Native("D"))) << r.out;
    EXPECT_TRUE(Has(r.out, "1 folder removed")) << r.out;
    EXPECT_FALSE(b.Exists("D"));
    EXPECT_TRUE(b.Exists("E/f4.txt"));
}

// Links, pipes and names no history can hold are reported, their namesakes
// on the other side are kept, and the run does not fail unless --strict.
TEST_F(Guards, EntriesThatCannotBeSynchronizedAreReportedAndTheirNamesakesKept) {
    a.Write("plain.txt", "p", kT);
    a.Write("pipe", "was a file", kT);
    a.Write("link", "was a file", kT);
    InStep();
    ASSERT_TRUE(b.Exists("pipe"));
    fs::remove(a.Native("pipe"));
    ASSERT_EQ(::mkfifo(a.Native("pipe").c_str(), 0600), 0);
    fs::remove(a.Native("link"));
    fs::create_symlink(a.Native("plain.txt"), a.Native("link"));
    a.Write("back\\slash.txt", "b", kT);
    a.Write("bad\xff.txt", "not utf-8", kT);
    b.Write("bad\xff.txt", "its namesake", kT);
    const kvcli::Snapshot beforeB = Tree(b.Native());

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Result r = Sync();
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(Has(r.out, "skipped  dir1  " + a.Native("pipe") + ": a pipe")) << r.out;
        EXPECT_TRUE(Has(r.out, "skipped  dir1  " + a.Native("link") + ": a symbolic link"))
            << r.out;
        EXPECT_TRUE(Has(r.out, "holds a backslash")) << r.out;
        EXPECT_TRUE(Has(r.out, "not valid UTF-8")) << r.out;
        EXPECT_TRUE(Has(r.out, "entries skipped")) << r.out;
        EXPECT_EQ(kvcli::Diff(beforeB, Tree(b.Native())), "");
    }

    Result json = Sync({"--json"});
    EXPECT_EQ(json.code, 0) << json.err;
    EXPECT_TRUE(Has(json.out, "\"event\":\"skipped\"")) << json.out;
    EXPECT_TRUE(Has(json.out, "\"kind\":\"special\"")) << json.out;
    EXPECT_TRUE(Has(json.out, "\"skipped\":")) << json.out;

    Result plan = Kv("plan");
    EXPECT_EQ(plan.code, 0) << plan.err;
    EXPECT_TRUE(Has(plan.out, "skipped  dir1  " + a.Native("pipe"))) << plan.out;

    Result strict = Sync({"--strict"});
    EXPECT_EQ(strict.code, 1) << strict.err;
    EXPECT_EQ(kvcli::Diff(beforeB, Tree(b.Native())), "");
}

// A link where the history knew a folder: nothing below it is deleted or
// copied on either side, on every run, and the run says the folder stays
// out of step (exit 1) until the user sees to it.
TEST_F(Guards, ALinkWhereAFolderWasKeepsEverythingBelowItOnBothSides) {
    a.Write("dir/inner.txt", "in a folder", kT);
    a.Write("plain.txt", "p", kT);
    InStep();
    kvtest::TempDir outside;
    outside.Write("victim.txt", "not ours", kT);
    fs::remove_all(a.Native("dir"));
    fs::create_directory_symlink(outside.Native(), a.Native("dir"));
    b.Write("dir/new.txt", "new on b", kT);
    const kvcli::Snapshot beforeB = Tree(b.Native());
    const kvcli::Snapshot beforeOutside = Tree(outside.Native());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Result r = Sync({"--json"});
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, "\"kind\":\"linkedFolder\"")) << r.out;
        EXPECT_TRUE(Has(r.out, "is now a symbolic link")) << r.out;
        EXPECT_EQ(kvcli::Diff(beforeB, Tree(b.Native())), "");
        EXPECT_EQ(kvcli::Diff(beforeOutside, Tree(outside.Native())), "");
        EXPECT_TRUE(fs::is_symlink(a.Native("dir")));
    }
}

// Two names of one folder that differ only in letter case: both are left
// alone (and so are their namesakes), the rest of the tree goes through.
TEST_F(Guards, ACaseClashIsReportedPerNameAndTheRestGoesThrough) {
    a.Write("Report.txt", "upper", kT);
    a.Write("report.txt", "lower", kT);
    a.Write("Photos/a.jpg", "A", kT);
    a.Write("photos/b.jpg", "B", kT);
    a.Write("other.txt", "o", kT);
    b.Write("report.txt", "b's own", kT);
    Result r = Sync();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(Has(r.err, "error 457")) << r.err;
    for (const char* name : {"Report.txt", "report.txt", "Photos", "photos"})
        EXPECT_TRUE(
            Has(r.out, "skipped  dir1  " + a.Native(name) + ": differs only in letter case"))
            << name << "\n"
            << r.out;
    EXPECT_EQ(b.Read("other.txt"), "o");
    EXPECT_EQ(b.Read("report.txt"), "b's own");
    EXPECT_FALSE(b.Exists("Photos"));
    EXPECT_FALSE(b.Exists("photos"));
    EXPECT_FALSE(a.Exists("Report.txt") && a.Read("Report.txt") != "upper");
    EXPECT_EQ(a.Read("report.txt"), "lower");
}

TEST_F(Guards, AJunkHistoryIsRefusedWithWhatToDo) {
    a.Write("x.txt", "x", kT);
    InStep();
    std::string junk;
    for (int i = 0; i < 8; ++i) junk += "junk " + std::to_string(i) + "\r\n";
    a.Write(kLib, junk, kT);
    const kvcli::Snapshot before = kvcli::Take(b.Native());
    Result r = Sync();
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_TRUE(Has(r.err, "unreadable")) << r.err;
    EXPECT_TRUE(Has(r.err, "reset")) << r.err;
    EXPECT_EQ(kvcli::Diff(before, kvcli::Take(b.Native())), "");
}

// x/Data and x/data are two folders on Linux: they do not overlap.
TEST_F(Guards, RootsThatDifferOnlyInLetterCaseAreTwoFolders) {
    kvtest::TempDir x;
    x.Write("Data/one.txt", "1", kT);
    x.Write("data/two.txt", "2", kT);
    Result r = kvcli::Run({"sync", x.Native("Data"), x.Native("data"), "-v"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(x.Read("data/one.txt"), "1");
    EXPECT_EQ(x.Read("Data/two.txt"), "2");
    EXPECT_TRUE(Has(r.out, "added    dir1 -> dir2  " + x.Native("data/one.txt"))) << r.out;
    // A root that really lies inside the other is still refused.
    r = kvcli::Run({"sync", x.Native("Data"), x.Native("Data/inner")});
    fs::create_directories(x.Native("Data/inner"));
    r = kvcli::Run({"sync", x.Native("Data"), x.Native("Data/inner")});
    EXPECT_EQ(r.code, 2) << r.err;
    fs::create_directory_symlink(x.Native("Data"), x.Native("alias"));
    r = kvcli::Run({"sync", x.Native("alias"), x.Native("Data/inner")});
    EXPECT_EQ(r.code, 2) << r.err;
}

}  // namespace
