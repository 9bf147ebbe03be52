// kelvosync never reaches outside its two folders through a symbolic link
// that replaced a folder inside one of them: every change that would go
// through the link is refused and reported by path, by plan as by sync.

#include <gtest/gtest.h>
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
        Result r = kvcli::Run({"sync", first.Native(), second.Native()});
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_TRUE(second.Exists("sub/keep.txt"));

        for (const char* name : {"mod.txt", "del.txt", "keep.txt"})
            outside.Write(name, std::string("outside ") + name, kT);
        fs::remove_all(Linked().Native("sub"));
        ASSERT_EQ(symlink(outside.Native().c_str(), Linked().Native("sub").c_str()), 0);

        Other().Write("sub/mod.txt", "edited", kT + 60);
        fs::remove(Other().Native("sub/del.txt"));
        Other().Write("sub/add.txt", "added", kT);
    }

    // The changes that would lead through the link, by the paths named:
    // the new file, and the deletion when deletions are carried over. (What
    // becomes of the edited file depends on how the scan takes a link where
    // the history knew a folder; whatever it is, nothing goes through the
    // link.)
    std::vector<std::string> Refused() {
        std::vector<std::string> paths{Linked().Native("sub/add.txt")};
        if (!GetParam().noDelete) paths.push_back(Linked().Native("sub/del.txt"));
        return paths;
    }

    void ExpectRefusedAndReported(const std::string& what, const Result& r) {
        const std::string text = r.out + r.err;
        for (const std::string& path : Refused()) {
            std::size_t at = text.find(path);
            EXPECT_NE(at, std::string::npos) << what << ": " << path << "\n" << text;
            if (at == std::string::npos) continue;
            const std::size_t line = text.rfind('\n', at) + 1;
            const std::string shown = text.substr(line, text.find('\n', at) - line);
            EXPECT_NE(shown.find("symbolic link"), std::string::npos) << what << ": " << shown;
        }
        // A deletion not carried over is not even tried.
        if (GetParam().noDelete) {
            EXPECT_EQ(text.find(Linked().Native("sub/del.txt")), std::string::npos) << text;
        }
    }
};

TEST_P(LinkedFolder, NothingOutsideChangesAndEachRefusedChangeIsNamed) {
    const kvcli::Snapshot before = kvcli::Take(outside.Native());

    Result plan = Kv("plan");
    EXPECT_EQ(plan.code, 0) << plan.err;
    ExpectRefusedAndReported("plan", plan);
    EXPECT_EQ(kvcli::Diff(before, kvcli::Take(outside.Native())), "");

    Result sync = Kv("sync", {"-v"});
    EXPECT_EQ(sync.code, 1) << sync.out << sync.err;
    ExpectRefusedAndReported("sync", sync);
    EXPECT_EQ(kvcli::Diff(before, kvcli::Take(outside.Native())), "");
    // The link is still a link; the other side's new file is still there.
    EXPECT_TRUE(fs::is_symlink(Linked().Native("sub")));
    EXPECT_EQ(Other().Read("sub/add.txt"), "added");

    // A second run finds the same and still changes nothing outside.
    Result again = Kv("sync");
    EXPECT_EQ(again.code, 1) << again.out << again.err;
    EXPECT_EQ(kvcli::Diff(before, kvcli::Take(outside.Native())), "");
}

INSTANTIATE_TEST_SUITE_P(EachSideAndDeletion, LinkedFolder,
                         ::testing::Values(Case{true, false}, Case{true, true}, Case{false, false},
                                           Case{false, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.linkInFirst ? "InDir1" : "InDir2") +
                                    (info.param.noDelete ? "NoDelete" : "WithDelete");
                         });

}  // namespace
