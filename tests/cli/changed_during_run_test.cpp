// A file edited, replaced or removed by the user while kelvosync waits at
// its confirmation (after the scan, before the change): kelvosync leaves
// that file alone, reports it, and the next run sees the user's change as
// it would have without the interrupted run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CliHarness.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using kvcli::Result;
using testing::HasSubstr;
using testing::Not;

const int64_t kT = static_cast<int64_t>(std::time(nullptr)) - 100000;
const char* const kChanged = "changed during the run; it will be looked at again next time";

void SetTime(const std::string& path, int64_t seconds) {
    const struct timeval tv[2] = {{static_cast<time_t>(seconds), 0},
                                  {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimes(path.c_str(), tv), 0);
}

// Names below the folder that start with the engine's reserved prefix.
std::vector<std::string> Leftovers(const kvtest::TempDir& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir.Native()))
        if (e.path().filename().string().rfind(".kvsync-tmp-", 0) == 0)
            out.push_back(e.path().string());
    return out;
}

struct Case {
    const char* name;
    // What one does to both files before the run: the run then replaces
    // (or deletes) them in two.
    bool deleteInOne;
    // What the user does to two/f.txt while the confirmation waits.
    std::function<void(const kvtest::TempDir&)> edit;
    // What two/f.txt holds afterwards ("" when gone).
    const char* kept;
};

void Rewrite(const kvtest::TempDir& d) {
    d.Write("f.txt", "edited while waiting", kT + 200);
}
void Remove(const kvtest::TempDir& d) {
    fs::remove(d.Native("f.txt"));
}
// An editor that saves through a new file and renames it over the old one,
// keeping the size and the time: only the file's identity tells.
void ReplaceKeepingSizeAndTime(const kvtest::TempDir& d) {
    d.Write("f.new", "BASE F", kT);
    SetTime(d.Native("f.new"), kT);
    ASSERT_EQ(std::rename(d.Native("f.new").c_str(), d.Native("f.txt").c_str()), 0);
}

const Case kCases[] = {
    {"ReplacementOfARewrittenTarget", false, Rewrite, "edited while waiting"},
    {"ReplacementOfARemovedTarget", false, Remove, ""},
    {"ReplacementOfASwappedTarget", false, ReplaceKeepingSizeAndTime, "BASE F"},
    {"DeletionOfARewrittenTarget", true, Rewrite, "edited while waiting"},
    {"DeletionOfASwappedTarget", true, ReplaceKeepingSizeAndTime, "BASE F"},
};

class ChangedDuringRun : public testing::TestWithParam<Case> {
  protected:
    kvtest::TempDir one, two;
};

TEST_P(ChangedDuringRun, TheFileIsLeftAloneReportedAndSeenByTheNextRun) {
    const Case& c = GetParam();
    for (const char* f : {"f.txt", "g.txt"}) {
        one.Write(f, "base f", kT);
        two.Write(f, "base f", kT);
    }
    // A file no one touches: a folder emptied of every file it had is
    // refused as a vanished side.
    one.Write("keep.txt", "keep", kT);
    two.Write("keep.txt", "keep", kT);
    Result first = kvcli::Run({"sync", one.Native(), two.Native()});
    ASSERT_EQ(first.code, 0) << first.err;
    for (const char* f : {"f.txt", "g.txt"}) {
        if (c.deleteInOne) {
            fs::remove(one.Native(f));
        } else {
            one.Write(f, "new in one", kT + 100);
        }
    }

    kvcli::Running run({"sync", one.Native(), two.Native(), "--confirm"});
    ASSERT_TRUE(run.WaitForStderr("Type y", 20));
    c.edit(two);
    run.Write("y\n");
    Result r = run.Finish();
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_THAT(r.out + r.err, HasSubstr(two.Native("f.txt")));
    EXPECT_THAT(r.out + r.err, HasSubstr(kChanged));
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(two.Native("g.txt") + ":")));

    // The other file of the run went through; the changed one kept the
    // user's version, and one kept its own.
    if (c.deleteInOne) {
        EXPECT_FALSE(two.Exists("g.txt"));
        EXPECT_FALSE(one.Exists("f.txt"));
    } else {
        EXPECT_EQ(two.Read("g.txt"), "new in one");
        EXPECT_EQ(one.Read("f.txt"), "new in one");
    }
    if (*c.kept) {
        EXPECT_EQ(two.Read("f.txt"), c.kept);
    } else {
        EXPECT_FALSE(two.Exists("f.txt"));
    }
    EXPECT_THAT(Leftovers(one), testing::IsEmpty());
    EXPECT_THAT(Leftovers(two), testing::IsEmpty());

    // The history of f.txt is what it was before the run: the next run
    // sees f.txt changed again (g.txt is settled), unless the user's change
    // left nothing a scan can see.
    Result plan = kvcli::Run({"plan", one.Native(), two.Native()});
    ASSERT_EQ(plan.code, 0) << plan.err;
    EXPECT_THAT(plan.out, Not(HasSubstr("g.txt")));
    const bool visible = std::string(c.kept) != "BASE F";
    if (visible) {
        EXPECT_THAT(plan.out, HasSubstr("f.txt"));
    }
    if (c.deleteInOne && visible) {
        // Deleted in one, edited in two: the edit comes back to one.
        Result again = kvcli::Run({"sync", one.Native(), two.Native()});
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_EQ(one.Read("f.txt"), c.kept);
        EXPECT_EQ(two.Read("f.txt"), c.kept);
    }
    if (!c.deleteInOne && !*c.kept) {
        // Replaced in one, removed in two: the removal is seen as such, so
        // one's new version is not taken for deleted and goes back to two.
        Result again = kvcli::Run({"sync", one.Native(), two.Native()});
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_EQ(one.Read("f.txt"), "new in one");
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, ChangedDuringRun, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
