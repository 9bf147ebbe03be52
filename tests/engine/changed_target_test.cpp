// A target that changes between the scan and the change made to it: the
// user edits (or replaces, or removes) it while the confirmation is shown.
// Its version is kept, the change is reported, and the history stays as it
// was so that the next run sees both sides' changes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventLog.h"
#include "ScriptedUI.h"
#include "TempDir.h"
#include "TwoSides.h"
#include "kelvo/CSyncEngine.h"
#include "support/ReservedNames.h"

namespace {

using kvtest::Recorder;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr int64_t kT0 = 1700000000;
const char* const kLib = ".kvtest.lib";
const char* const kChanged = "changed during the run; it will be looked at again next time";

// Ways a user changes a file behind the engine's back.
struct Edit {
    const char* name;
    // What the file holds afterwards ("" when it is gone).
    const char* content;
    // The edit moves the time by whole seconds, so the next run, which
    // compares whole seconds, sees it as a change.
    bool seenNextRun;
    std::function<void(const kvtest::TempDir&, const std::string&)> apply;
};

class ChangedTargetTest : public testing::TestWithParam<Edit> {
  protected:
    void SetUp() override { kvtest::OpenTwoSides(tmp_, engine_, kLib, &rec_, ui_); }

    bool Sync() { return kvtest::SyncAndSave(engine_); }

    // Both sides hold `files` with the same content, synchronized once.
    void Baseline(const std::vector<std::string>& files) {
        for (const std::string& f : files) {
            tmp_.Write("one/" + f, "base " + f, kT0);
            tmp_.Write("two/" + f, "base " + f, kT0);
        }
        ASSERT_TRUE(Sync());
        rec_.Clear();
    }

    // The next run, with `during` run while its confirmation is shown.
    void SyncConfirmed(std::function<void()> during) {
        engine_.SetShowUI(true);
        kvtest::ConfirmStep step = kvtest::ConfirmStep::Accept();
        step.during = std::move(during);
        ui_->synchSteps.push_back(step);
        ASSERT_TRUE(Sync());
        engine_.SetShowUI(false);
    }

    std::vector<std::string> TempFiles() const {
        std::vector<std::string> out;
        for (const char* side : {"one", "two"}) {
            for (auto& e : std::filesystem::recursive_directory_iterator(tmp_.Native(side))) {
                if (kelvo::support::IsReservedTempName(e.path().filename().string()))
                    out.push_back(e.path().string());
            }
        }
        return out;
    }

    kvtest::TempDir tmp_;
    kelvo::CSyncEngine engine_;
    Recorder rec_;
    std::shared_ptr<kvtest::ScriptedUI> ui_ = std::make_shared<kvtest::ScriptedUI>();
};

void SetMtime(const std::string& native, int64_t seconds) {
    struct timeval tv[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimes(native.c_str(), tv), 0);
}

const Edit kEdits[] = {
    {"rewritten in place", "edited during the run", true,
     [](const kvtest::TempDir& t, const std::string& rel) {
         t.Write(rel, "edited during the run");
     }},
    // Same size and time as scanned: only the inode tells it apart, as
    // an editor that saves through a new file leaves it.
    {"replaced by a file of the same size and time", "BASE F.TXT", false,
     [](const kvtest::TempDir& t, const std::string& rel) {
         const std::string path = t.Native(rel);
         const std::string fresh = path + ".new";
         t.Write(rel + ".new", "BASE F.TXT");
         SetMtime(fresh, kT0);
         ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
     }},
    // Same inode and size, time moved by less than a second.
    {"rewritten in place within the same second", "BASE F.TXT", false,
     [](const kvtest::TempDir& t, const std::string& rel) {
         const std::string path = t.Native(rel);
         FILE* f = std::fopen(path.c_str(), "r+");
         ASSERT_NE(f, nullptr);
         std::fputs("BASE F.TXT", f);
         std::fclose(f);
         struct timeval tv[2] = {{kT0, 500000}, {kT0, 500000}};
         ASSERT_EQ(utimes(path.c_str(), tv), 0);
     }},
    {"removed", "", true,
     [](const kvtest::TempDir& t, const std::string& rel) {
         std::filesystem::remove(t.Native(rel));
     }},
};

INSTANTIATE_TEST_SUITE_P(Edits, ChangedTargetTest, testing::ValuesIn(kEdits),
                         [](const testing::TestParamInfo<Edit>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

TEST_P(ChangedTargetTest, ReplacementLeavesATargetChangedAfterTheScanAlone) {
    const Edit& edit = GetParam();
    Baseline({"f.txt", "g.txt"});
    tmp_.Write("one/f.txt", "new in one", kT0 + 100);
    tmp_.Write("one/g.txt", "new in one", kT0 + 100);
    SyncConfirmed([&] { edit.apply(tmp_, "two/f.txt"); });

    // The other file of the run is carried over as usual.
    EXPECT_EQ(tmp_.Read("two/g.txt"), "new in one");
    // The changed one is not; both versions are still there.
    EXPECT_EQ(tmp_.Read("one/f.txt"), "new in one");
    if (*edit.content) {
        EXPECT_EQ(tmp_.Read("two/f.txt"), edit.content);
    } else {
        EXPECT_FALSE(tmp_.Exists("two/f.txt"));
    }
    EXPECT_THAT(rec_.Results(),
                ElementsAre("ERR " + tmp_.Engine("two/f.txt") + " 75 While Modifying - " + kChanged,
                            "MOD " + tmp_.Engine("two/g.txt")));
    EXPECT_THAT(TempFiles(), IsEmpty());

    // The history still says f.txt was last shared at kT0 on both sides: the
    // next run sees it changed in one, and in two as the user left it.
    engine_.LoadLibs();
    engine_.LoadPhysicalDirs();
    engine_.SetShowUI(true);
    ui_->synchSteps.push_back(kvtest::ConfirmStep::Accept({"*"}));  // preview only
    engine_.SetAllowCopyToDir1(false);
    engine_.SetAllowCopyToDir2(false);
    engine_.SetAllowDeleteFromDir1(false);
    engine_.SetAllowDeleteFromDir2(false);
    engine_.Synchronize();
    const kelvo::LibItemPtr* one = engine_.colLib1()->TryItem(tmp_.Engine("one/f.txt"));
    ASSERT_TRUE(one);
    EXPECT_EQ((*one)->Status(), kelvo::SyncLibItem_Modified);
    if (*edit.content && edit.seenNextRun) {
        const kelvo::LibItemPtr* two = engine_.colLib2()->TryItem(tmp_.Engine("two/f.txt"));
        ASSERT_TRUE(two);
        EXPECT_EQ((*two)->Status(), kelvo::SyncLibItem_Modified);
    }
    const kelvo::LibItemPtr* g = engine_.colLib1()->TryItem(tmp_.Engine("one/g.txt"));
    ASSERT_TRUE(g);
    EXPECT_EQ((*g)->Status(), kelvo::SyncLibItem_OK);
}

TEST_P(ChangedTargetTest, DeletionLeavesATargetChangedAfterTheScanAlone) {
    const Edit& edit = GetParam();
    Baseline({"f.txt", "g.txt"});
    std::filesystem::remove(tmp_.Native("one/f.txt"));
    std::filesystem::remove(tmp_.Native("one/g.txt"));
    SyncConfirmed([&] { edit.apply(tmp_, "two/f.txt"); });

    EXPECT_FALSE(tmp_.Exists("two/g.txt"));
    if (!*edit.content) {
        // Gone either way: nothing to report.
        EXPECT_THAT(rec_.Results(), ElementsAre("DEL " + tmp_.Engine("two/g.txt")));
        return;
    }
    EXPECT_EQ(tmp_.Read("two/f.txt"), edit.content);
    EXPECT_THAT(rec_.Results(),
                ElementsAre("ERR " + tmp_.Engine("two/f.txt") + " 75 While Deleting - " + kChanged,
                            "DEL " + tmp_.Engine("two/g.txt")));
    if (!edit.seenNextRun) return;

    // The next run finds the edit and brings it back to one.
    rec_.Clear();
    ASSERT_TRUE(Sync());
    EXPECT_EQ(tmp_.Read("one/f.txt"), edit.content);
    EXPECT_EQ(tmp_.Read("two/f.txt"), edit.content);
    EXPECT_FALSE(tmp_.Exists("one/g.txt"));
}

// A conflict whose losing copy the user edits (or replaces, or removes)
// while the confirmation is shown: that copy is neither replaced nor set
// aside in the trash, and the change is reported; the winner stays as it is.
TEST_P(ChangedTargetTest, AConflictLeavesALoserChangedAfterTheScanAlone) {
    const Edit& edit = GetParam();
    const std::string data = tmp_.Native("data");
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string oldDataHome = old ? old : "";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    struct Case {
        const char* name;
        bool deleteInOne;  // else one's edit is the later one and wins
        const char* reported;
    };
    for (const Case& c : {Case{"edited on both sides", false, "While Modifying - "},
                          Case{"deleted in one, edited in two", true, "While Deleting - "}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(tmp_.Native("one"));
        std::filesystem::remove_all(tmp_.Native("two"));
        std::filesystem::remove_all(data);
        tmp_.MakeDir("one");
        tmp_.MakeDir("two");
        Baseline({"f.txt"});
        if (c.deleteInOne) {
            std::filesystem::remove(tmp_.Native("one/f.txt"));
        } else {
            tmp_.Write("one/f.txt", "one's later edit", kT0 + 100);
        }
        tmp_.Write("two/f.txt", "two's edit", kT0 + 50);  // as long as "BASE F.TXT"
        SyncConfirmed([&] { edit.apply(tmp_, "two/f.txt"); });

        if (c.deleteInOne) {
            EXPECT_FALSE(tmp_.Exists("one/f.txt"));
        } else {
            EXPECT_EQ(tmp_.Read("one/f.txt"), "one's later edit");
        }
        if (*edit.content) {
            EXPECT_EQ(tmp_.Read("two/f.txt"), edit.content);
            EXPECT_THAT(rec_.Results(), ElementsAre("ERR " + tmp_.Engine("two/f.txt") + " 75 " +
                                                    c.reported + kChanged));
        } else {
            EXPECT_FALSE(tmp_.Exists("two/f.txt"));
        }
        EXPECT_FALSE(std::filesystem::exists(data + "/Trash/files/f.txt"));
        EXPECT_THAT(TempFiles(), IsEmpty());
    }
    if (old) {
        setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

}  // namespace
