// Temporary files that a run killed half-way left in the folders: the next
// run removes those of runs no longer running (and only those), they never
// keep a folder alive, and nothing reaches the trash under a temporary name.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CliHarness.h"
#include "DeadProcess.h"
#include "TempDir.h"

namespace {

using kvtest::DeadPid;
using kvtest::Hex;

namespace fs = std::filesystem;
using kvcli::Result;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

const int64_t kT = static_cast<int64_t>(std::time(nullptr)) - 100000;

// Every name below `root` that starts with the reserved prefix, relative.
std::set<std::string> Reserved(const std::string& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename().string().rfind(".kvsync-tmp-", 0) == 0)
            out.insert(fs::relative(e.path(), root).string());
    return out;
}

// The desktop trash of the runs: a folder of the test's own.
class LeftoversCli : public testing::Test {
  protected:
    void SetUp() override {
        const char* before = std::getenv("XDG_DATA_HOME");
        if (before) saved_ = before;
        hadSaved_ = before != nullptr;
        setenv("XDG_DATA_HOME", data.Native().c_str(), 1);
    }
    void TearDown() override {
        if (hadSaved_) {
            setenv("XDG_DATA_HOME", saved_.c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }
    // Names in the trash's files/ folder.
    std::set<std::string> Trashed() const {
        std::set<std::string> out;
        const fs::path files = data.Native("Trash/files");
        if (!fs::exists(files)) return out;
        for (const auto& e : fs::directory_iterator(files)) out.insert(e.path().filename());
        return out;
    }
    std::string TrashInfo(const std::string& name) const {
        std::ifstream in(data.Native("Trash/info/" + name + ".trashinfo"));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    kvtest::TempDir one, two, data;

  private:
    std::string saved_;
    bool hadSaved_ = false;
};

TEST_F(LeftoversCli, TheTemporaryFilesOfEndedRunsGoAndNoOthers) {
    one.Write("sub/f.txt", "f", kT);
    two.Write("g.txt", "g", kT);
    ASSERT_EQ(kvcli::Run({"sync", one.Native(), two.Native()}).code, 0);

    const std::string dead = Hex(DeadPid());
    const std::string alive = Hex(static_cast<long>(getpid()));
    // Every kind of name a run gives its files, left by a run that is gone.
    const std::vector<std::string> gone = {
        ".kvsync-tmp-" + dead + "-1f",
        "sub/.kvsync-tmp-copy-" + dead + "-2",
        ".kvsync-tmp-lib-" + dead + "-12ab34-0",
        ".kvsync-tmp-prev-" + dead + "-12ab35-1",
        ".kvsync-tmp-time-" + dead,
        "sub/.kvsync-tmp-probe-" + dead + "-7",
        ".kvsync-tmp-lock-" + dead + "-0",
    };
    // A run going on (this test's process stands for it), and a name of a
    // form no run gives: both stay.
    const std::vector<std::string> kept = {
        "sub/.kvsync-tmp-copy-" + alive + "-3",
        ".kvsync-tmp-" + alive + "-4",
        ".kvsync-tmp-notours",
    };
    for (kvtest::TempDir* side : {&one, &two}) {
        for (const std::string& name : gone) side->Write(name, "partial", kT);
        for (const std::string& name : kept) side->Write(name, "in use", kT);
    }
    std::set<std::string> all(gone.begin(), gone.end());
    all.insert(kept.begin(), kept.end());

    // plan changes nothing, these included.
    Result plan = kvcli::Run({"plan", one.Native(), two.Native()});
    ASSERT_EQ(plan.code, 0) << plan.err;
    EXPECT_THAT(plan.out, Not(HasSubstr(".kvsync-tmp-")));
    EXPECT_EQ(Reserved(one.Native()), all);
    EXPECT_EQ(Reserved(two.Native()), all);

    Result r = kvcli::Run({"sync", one.Native(), two.Native()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(".kvsync-tmp-")));
    const std::set<std::string> left(kept.begin(), kept.end());
    EXPECT_EQ(Reserved(one.Native()), left);
    EXPECT_EQ(Reserved(two.Native()), left);
    for (const std::string& name : kept) EXPECT_EQ(one.Read(name), "in use");
    EXPECT_EQ(two.Read("sub/f.txt"), "f");
    EXPECT_EQ(one.Read("g.txt"), "g");
}

// A folder the other side deleted, holding nothing but a temporary file of
// an ended run, is deleted like any other; one holding a temporary file of
// a run going on stays, with that file. With --recycle, nothing reaches the
// trash under a temporary name.
TEST_F(LeftoversCli, ATemporaryFileKeepsNoFolderAlive) {
    for (const char* folder : {"gone", "busy"}) {
        one.Write(std::string(folder) + "/f.txt", "f", kT);
    }
    // A file no one touches: a folder emptied of every file it had is
    // refused as a vanished side.
    one.Write("keep.txt", "keep", kT);
    ASSERT_EQ(kvcli::Run({"sync", one.Native(), two.Native()}).code, 0);
    ASSERT_TRUE(two.Exists("gone/f.txt"));
    fs::remove_all(one.Native("gone"));
    fs::remove_all(one.Native("busy"));
    two.Write("gone/.kvsync-tmp-copy-" + Hex(DeadPid()) + "-1", "partial", kT);
    const std::string live = "busy/.kvsync-tmp-copy-" + Hex(static_cast<long>(getpid())) + "-1";
    two.Write(live, "in use", kT);

    Result r = kvcli::Run({"sync", one.Native(), two.Native(), "--recycle"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_FALSE(two.Exists("gone"));
    EXPECT_FALSE(two.Exists("busy/f.txt"));
    EXPECT_EQ(two.Read(live), "in use");
    for (const std::string& name : Trashed())
        EXPECT_EQ(name.find(".kvsync-tmp-"), std::string::npos) << name;
}

// The library a save replaces goes to the trash under its own name, and
// the trash records where it came from.
TEST_F(LeftoversCli, AReplacedHistoryGoesToTheTrashUnderItsOwnName) {
    one.Write("a.txt", "a", kT);
    ASSERT_EQ(kvcli::Run({"sync", one.Native(), two.Native()}).code, 0);
    EXPECT_THAT(Trashed(), IsEmpty());
    one.Write("b.txt", "b", kT);
    Result r = kvcli::Run({"sync", one.Native(), two.Native(), "--recycle"});
    ASSERT_EQ(r.code, 0) << r.err;

    const std::set<std::string> trashed = Trashed();
    ASSERT_EQ(trashed.size(), 2u);  // one old library per side
    std::set<std::string> recorded;
    for (const std::string& name : trashed) {
        EXPECT_TRUE(name == ".kelvosync.lib" || name == ".kelvosync.2.lib") << name;
        const std::string info = TrashInfo(name);
        for (kvtest::TempDir* side : {&one, &two})
            if (info.find("Path=" + side->Native(".kelvosync.lib") + "\n") != std::string::npos)
                recorded.insert(side->Native());
    }
    EXPECT_EQ(recorded, (std::set<std::string>{one.Native(), two.Native()}));
    EXPECT_THAT(Reserved(one.Native()), IsEmpty());
    EXPECT_THAT(Reserved(two.Native()), IsEmpty());
}

}  // namespace
