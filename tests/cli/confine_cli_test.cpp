// kelvosync never reaches outside its two folders through a symbolic link
// that replaced a folder inside one of them. A link the scan finds is
// reported by path and nothing below it changes on either side; a link
// swapped in after the scan makes every change that would go through it
// refused and reported by path.

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "CliHarness.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using kvcli::Result;

const int64_t kT = static_cast<int64_t>(std::time(nullptr)) - 100000;

struct Case {
    bool linkInFirst;  // the link replaces the folder in dir1 (else in dir2)
    bool noDelete;
};

class LinkedFolder : public ::testing::TestWithParam<Case> {
  protected:
    kvtest::TempDir first, second, outside;

    kvtest::TempDir& Linked() { return GetParam().linkInFirst ? first : second; }
    kvtest::TempDir& Other() { return GetParam().linkInFirst ? second : first; }

    Result Kv(const std::string& command, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{command, first.Native(), second.Native()};
        if (GetParam().noDelete) args.push_back("--no-delete");
        args.insert(args.end(), extra.begin(), extra.end());
        return kvcli::Run(args);
    }

    // Both sides in step with a folder "sub"; then that folder on one side
    // is replaced by a link to a folder outside both, which holds files of
    // the same names, and the other side changes, removes and adds files
    // below "sub".
    void SetUp() override {
        for (const char* name : {"mod.txt", "del.txt", "keep.txt"})
            first.Write(std::string("sub/") + name, std::string("base ") + name, kT);
        first.Write("top.txt", "top", kT);
        first.Write("sub2/gone.txt", "gone", kT);
        Result r = kvcli::Run({"sync", first.Native(), second.Native()});
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_TRUE(second.Exists("sub/keep.txt"));

        for (const char* name : {"mod.txt", "del.txt", "keep.txt"})
            outside.Write(name, std::string("outside ") + name, kT);
        Other().Write("sub/mod.txt", "edited", kT + 60);
        fs::remove(Other().Native("sub/del.txt"));
        Other().Write("sub/add.txt", "added", kT);
        fs::remove(Other().Native("sub2/gone.txt"));
    }

    void Swap() {
        fs::remove_all(Linked().Native("sub"));
        ASSERT_EQ(symlink(outside.Native().c_str(), Linked().Native("sub").c_str()), 0);
    }

    // The changes that would lead through the link, by the paths named:
    // the new file, the edited one, and the deletion when deletions are
    // carried over.
    std::vector<std::string> Refused() {
        std::vector<std::string> paths{Linked().Native("sub/add.txt"),
                                       Linked().Native("sub/mod.txt")};
        if (!GetParam().noDelete) paths.push_back(Linked().Native("sub/del.txt"));
        return paths;
    }

    // Nothing below the link is taken as deleted: the other side keeps
    // every file of the folder, its own edit and its new file included.
    void ExpectOtherSideKept(const std::string& what) {
        EXPECT_EQ(Other().Read("sub/keep.txt"), "base keep.txt") << what;
        EXPECT_EQ(Other().Read("sub/mod.txt"), "edited") << what;
        EXPECT_EQ(Other().Read("sub/add.txt"), "added") << what;
        EXPECT_FALSE(Other().Exists("sub/del.txt")) << what;
        EXPECT_EQ(Other().Read("top.txt"), "top") << what;
        // A folder beside the link whose name begins like the link's is
        // synchronized as ever: its deletion is carried over.
        EXPECT_EQ(Linked().Exists("sub2/gone.txt"), GetParam().noDelete) << what;
    }

    // The scan tells of the link where the history knew a folder, naming it.
    void ExpectLinkReported(const std::string& what, const Result& r) {
        const std::string text = r.out + r.err;
        const std::size_t at = text.find("is now a symbolic link");
        ASSERT_NE(at, std::string::npos) << what << "\n" << text;
        const std::size_t line = text.rfind('\n', at) + 1;
        const std::string shown = text.substr(line, text.find('\n', at) - line);
        EXPECT_NE(shown.find(Linked().Native("sub")), std::string::npos) << what << ": " << shown;
    }

    void ExpectRefusedAndReported(const std::string& what, const Result& r) {
        const std::string text = r.out + r.err;
        for (const std::string& path : Refused()) {
            // A line naming the path says why (the review before the yes
            // names it too, as a row).
            bool told = false;
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);)
                told |= line.find(path) != std::string::npos &&
                        line.find("symbolic link") != std::string::npos;
            EXPECT_TRUE(told) << what << ": " << path << "\n" << text;
        }
        // A deletion not carried over is not even tried.
        if (GetParam().noDelete) {
            EXPECT_EQ(text.find(Linked().Native("sub/del.txt")), std::string::npos) << text;
        }
    }
};

// A link found by the scan is a skipped entry: its path is left alone on
// both sides, so no change below it is planned or tried.
void ExpectNothingBelowTheLinkPlanned(const std::string& what, const Result& r,
                                      const kvtest::TempDir& linked, const kvtest::TempDir& other) {
    const std::string text = r.out + r.err;
    for (const char* name : {"add.txt", "del.txt", "mod.txt", "keep.txt"}) {
        for (const kvtest::TempDir* side : {&linked, &other}) {
            EXPECT_EQ(text.find(side->Native(std::string("sub/") + name)), std::string::npos)
                << what << ": " << name << "\n"
                << text;
        }
    }
}

TEST_P(LinkedFolder, NothingOutsideOrBelowTheLinkChangesAndTheLinkIsNamed) {
    Swap();
    const kvcli::Snapshot before = kvcli::Take(outside.Native());

    Result plan = Kv("plan");
    EXPECT_EQ(plan.code, 0) << plan.err;
    ExpectNothingBelowTheLinkPlanned("plan", plan, Linked(), Other());
    ExpectLinkReported("plan", plan);
    EXPECT_EQ(kvcli::Diff(before, kvcli::Take(outside.Native())), "");

    // The part below the link stays out of step until the user sees to
    // it: the run is done but not fully (exit 1).
    Result sync = Kv("sync", {"-v"});
    EXPECT_EQ(sync.code, 1) << sync.out << sync.err;
    ExpectNothingBelowTheLinkPlanned("sync", sync, Linked(), Other());
    ExpectLinkReported("sync", sync);
    EXPECT_EQ(kvcli::Diff(before, kvcli::Take(outside.Native())), "");
    // The link is still a link; the other side lost nothing.
    EXPECT_TRUE(fs::is_symlink(Linked().Native("sub")));
    ExpectOtherSideKept("sync");

    // A second run finds the same: it still changes nothing outside and
    // takes nothing below the link as deleted (both histories keep their
    // records below it as they were).
    Result again = Kv("sync");
    EXPECT_EQ(again.code, 1) << again.out << again.err;
    ExpectLinkReported("again", again);
    EXPECT_EQ(kvcli::Diff(before, kvcli::Take(outside.Native())), "");
    ExpectOtherSideKept("again");
}

// The link is put in place while the run waits for the user's yes, after
// the scan found a folder there: the changes planned below it are refused
// when they are made.
TEST_P(LinkedFolder, ALinkSwappedInAtTheConfirmationLeadsNowhere) {
    const kvcli::Snapshot before = kvcli::Take(outside.Native());
    std::vector<std::string> args{"sync", first.Native(), second.Native(), "--confirm", "-v"};
    if (GetParam().noDelete) args.push_back("--no-delete");
    kvcli::Running run(args);
    ASSERT_TRUE(run.WaitForStderr("Type y", 30)) << "no confirmation asked";
    Swap();
    run.Write("y\n");
    Result sync = run.Finish();
    EXPECT_EQ(sync.code, 1) << sync.out << sync.err;
    ExpectRefusedAndReported("sync", sync);
    EXPECT_EQ(kvcli::Diff(before, kvcli::Take(outside.Native())), "");
    EXPECT_TRUE(fs::is_symlink(Linked().Native("sub")));
    ExpectOtherSideKept("sync");

    // The next run finds the link where the history knew a folder, and
    // takes nothing below it as deleted.
    Result again = Kv("sync");
    EXPECT_EQ(again.code, 1) << again.out << again.err;
    ExpectLinkReported("again", again);
    EXPECT_EQ(kvcli::Diff(before, kvcli::Take(outside.Native())), "");
    ExpectOtherSideKept("again");
}

INSTANTIATE_TEST_SUITE_P(EachSideAndDeletion, LinkedFolder,
                         ::testing::Values(Case{true, false}, Case{true, true}, Case{false, false},
                                           Case{false, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.linkInFirst ? "InDir1" : "InDir2") +
                                    (info.param.noDelete ? "NoDelete" : "WithDelete");
                         });

// The folder above the one the changes go into is moved away (it stays
// inside dir2) and a link takes its place while the run waits for the yes.
// The plan's look at the target folder does not carry over into the run:
// the changes are refused by the link, and nothing reaches the folder
// moved away or the outside.
TEST(ConfirmedRun, AFolderAboveTheTargetMovedAwayForALinkAtTheConfirmationLeadsNowhere) {
    kvtest::TempDir first, second, outside;
    first.Write("deep/sub/mod.txt", "base", kT);
    first.Write("deep/sub/keep.txt", "keep", kT);
    Result r = kvcli::Run({"sync", first.Native(), second.Native()});
    ASSERT_EQ(r.code, 0) << r.err;
    first.Write("deep/sub/mod.txt", "edited", kT + 60);
    first.Write("deep/sub/add.txt", "added", kT);
    outside.Write("sub/mod.txt", "outside", kT);
    const kvcli::Snapshot before = kvcli::Take(outside.Native());

    kvcli::Running run({"sync", first.Native(), second.Native(), "--confirm", "-v"});
    ASSERT_TRUE(run.WaitForStderr("Type y", 30)) << "no confirmation asked";
    fs::rename(second.Native("deep"), second.Native("deep-away"));
    ASSERT_EQ(symlink(outside.Native().c_str(), second.Native("deep").c_str()), 0);
    const kvcli::Snapshot away = kvcli::Take(second.Native("deep-away"));
    run.Write("y\n");
    Result sync = run.Finish();
    EXPECT_EQ(sync.code, 1) << sync.out << sync.err;
    const std::string text = sync.out + sync.err;
    for (const char* name : {"deep/sub/add.txt", "deep/sub/mod.txt"}) {
        bool told = false;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            told |= line.find(second.Native(name)) != std::string::npos &&
                    line.find("symbolic link") != std::string::npos;
        EXPECT_TRUE(told) << name << "\n" << text;
    }
    EXPECT_EQ(kvcli::Diff(before, kvcli::Take(outside.Native())), "");
    EXPECT_EQ(kvcli::Diff(away, kvcli::Take(second.Native("deep-away"))), "");
}

}  // namespace
