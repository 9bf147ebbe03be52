// The scan's part of the loss guards, through the public engine on real
// temporary trees: an unreadable folder is left alone on both sides, skipped
// entries freeze their namesakes, and the vanished-side and deletion checks.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EventLog.h"
#include "FaultyFileSystem.h"
#include "ScriptedUI.h"
#include "TempDir.h"
#include "TwoSides.h"
#include "kelvo/CSyncEngine.h"
#include "kelvo/platform/FileSystem.h"

namespace {

using kvtest::Recorder;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr int64_t kT0 = 1700000000;
const char* const kLib = ".kvtest.lib";

// Listing one folder (engine path) fails, as an unreadable folder does.
std::shared_ptr<kvtest::FaultyFileSystem> UnreadableFolder(const std::string& folder) {
    return std::make_shared<kvtest::FaultyFileSystem>(
        std::vector<kvtest::FaultRule>{{kvtest::FsOp::List, folder + "\\*.*", EACCES}});
}

class ScanGuards : public testing::Test {
  protected:
    void SetUp() override {
        kvtest::OpenTwoSides(tmp_, engine_, kLib, &rec_, std::make_shared<kvtest::ScriptedUI>());
    }
    bool Sync() { return kvtest::SyncAndSave(engine_); }
    void Both(const std::string& rel, const std::string& content) {
        tmp_.Write("one/" + rel, content, kT0);
        tmp_.Write("two/" + rel, content, kT0);
    }
    std::string Lib(const std::string& side) const { return tmp_.Read(side + "/" + kLib); }

    kvtest::TempDir tmp_;
    kelvo::CSyncEngine engine_;
    Recorder rec_;
};

TEST_F(ScanGuards, AnUnreadableFolderIsLeftAloneOnBothSidesAndTheRestGoesThrough) {
    Both("locked/a.txt", "a");
    Both("locked/deep/b.txt", "b");
    Both("open/c.txt", "c");
    ASSERT_TRUE(Sync());
    const std::string history1 = Lib("one");
    ASSERT_THAT(history1, HasSubstr("locked"));

    // Meanwhile on side two: a file below the folder deleted, one added, one
    // changed; and a change in the readable part.
    std::filesystem::remove(tmp_.Native("two/locked/a.txt"));
    tmp_.Write("two/locked/new.txt", "new", kT0);
    tmp_.Write("two/locked/deep/b.txt", "changed", kT0 + 10);
    tmp_.Write("two/open/c.txt", "changed c", kT0 + 10);
    engine_.SetFileSystem(UnreadableFolder(tmp_.Engine("one/locked")));
    rec_.Clear();
    ASSERT_TRUE(Sync());

    const std::vector<kelvo::SkippedEntry> skipped = engine_.SkippedEntries();
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].side, 1);
    EXPECT_EQ(skipped[0].kind, kelvo::SkipKind::Unreadable);
    EXPECT_EQ(skipped[0].path, tmp_.Engine("one/locked"));
    EXPECT_THAT(skipped[0].reason, HasSubstr("Permission denied"));
    // Only the readable part was synchronized.
    EXPECT_THAT(rec_.Results(), ElementsAre("MOD " + tmp_.Engine("one/open/c.txt")));
    EXPECT_EQ(tmp_.Read("one/locked/a.txt"), "a");
    EXPECT_EQ(tmp_.Read("one/locked/deep/b.txt"), "b");
    EXPECT_FALSE(tmp_.Exists("one/locked/new.txt"));
    // Side one's history of the folder stays as it was.
    for (const char* rel : {"locked\\a.txt", "locked\\deep\\b.txt"})
        EXPECT_THAT(Lib("one"), HasSubstr(tmp_.Engine("one") + "\\" + rel)) << rel;

    // Readable again: the changes made meanwhile on side two carry over as
    // changes, nothing is lost.
    engine_.SetFileSystem(kelvo::platform::RealFileSystem());
    rec_.Clear();
    ASSERT_TRUE(Sync());
    EXPECT_THAT(rec_.Results(),
                testing::UnorderedElementsAre("MOD " + tmp_.Engine("one/locked/deep/b.txt"),
                                              "DEL " + tmp_.Engine("one/locked/a.txt"),
                                              "ADD " + tmp_.Engine("one/locked/new.txt")));
}

TEST_F(ScanGuards, AnUnreadableRootStaysAnError) {
    Both("a.txt", "a");
    ASSERT_TRUE(Sync());
    engine_.LoadLibs();
    engine_.SetFileSystem(UnreadableFolder(tmp_.Engine("one")));
    EXPECT_THROW(engine_.LoadPhysicalDirs(), kelvo::Error);
}

// A skipped entry never makes its namesake look deleted, on either side,
// and its history is kept.
TEST_F(ScanGuards, APipeWhereTheHistoryKnewAFileFreezesItsNamesake) {
    Both("p", "file");
    Both("x.txt", "x");
    ASSERT_TRUE(Sync());
    std::filesystem::remove(tmp_.Native("one/p"));
    ASSERT_EQ(::mkfifo(tmp_.Native("one/p").c_str(), 0600), 0);
    rec_.Clear();
    ASSERT_TRUE(Sync());
    EXPECT_THAT(rec_.Results(), IsEmpty());
    EXPECT_EQ(tmp_.Read("two/p"), "file");
    EXPECT_THAT(Lib("one"), HasSubstr(tmp_.Engine("one/p")));
    EXPECT_THAT(Lib("two"), HasSubstr(tmp_.Engine("two/p")));
    ASSERT_EQ(engine_.SkippedEntries().size(), 1u);
    EXPECT_EQ(engine_.SkippedEntries()[0].kind, kelvo::SkipKind::Special);
}

TEST_F(ScanGuards, TheVanishedSideCheckSaysWhatItFound) {
    struct Case {
        const char* name;
        std::function<void(kvtest::TempDir&)> change;
        const char* message;  // empty: no refusal
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](kvtest::TempDir&) {}, ""},
        {"side one emptied",
         [](kvtest::TempDir& t) {
             std::filesystem::remove(t.Native("one/a.txt"));
             std::filesystem::remove_all(t.Native("one/s"));
         },
         "is empty but its history lists 2 files: is the drive mounted?"},
        {"side two lost its history",
         [](kvtest::TempDir& t) { std::filesystem::remove(t.Native(std::string("two/") + kLib)); },
         "has no history but the history of dir1 lists 2 files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir t;
        kelvo::CSyncEngine e;
        t.Write("one/a.txt", "a", kT0);
        t.Write("one/s/b.txt", "b", kT0);
        t.MakeDir("two");
        e.SetPath1(t.Engine("one"));
        e.SetPath2(t.Engine("two"));
        e.SetLibName(kLib);
        e.SetAllowCopyToDir2(true);
        e.LoadLibs();
        e.LoadPhysicalDirs();
        e.CheckForVanishedSide();  // a first run: no history anywhere
        e.Synchronize();
        e.SaveLibs();
        c.change(t);
        e.LoadLibs();
        e.LoadPhysicalDirs();
        if (std::string(c.message).empty()) {
            EXPECT_NO_THROW(e.CheckForVanishedSide());
            continue;
        }
        try {
            e.CheckForVanishedSide();
            ADD_FAILURE() << "not refused";
        } catch (const kelvo::Error& err) {
            EXPECT_EQ(err.Number(), kelvo::err::kVanishedSide);
            EXPECT_THAT(err.Description(), HasSubstr(c.message));
        }
    }
}

// Component hosts that never set a limit keep the old behaviour; with one,
// a run without ShowUI refuses before anything is deleted.
TEST_F(ScanGuards, TheDeletionLimitRefusesBeforeAnythingIsDeleted) {
    for (int i = 0; i < 20; ++i) Both("f" + std::to_string(i), "x");
    ASSERT_TRUE(Sync());
    for (int i = 0; i < 11; ++i) std::filesystem::remove(tmp_.Native("one/f" + std::to_string(i)));
    engine_.SetDeletionLimit(0.5, 10);
    engine_.LoadLibs();
    engine_.LoadPhysicalDirs();
    try {
        engine_.Synchronize();
        ADD_FAILURE() << "not refused";
    } catch (const kelvo::Error& e) {
        EXPECT_EQ(e.Number(), kelvo::err::kTooManyDeletions);
        EXPECT_THAT(e.Description(), HasSubstr("delete 11 of the 20 files of dir2"));
    }
    EXPECT_TRUE(tmp_.Exists("two/f0"));
    engine_.SetDeletionLimit(-1);
    ASSERT_TRUE(Sync());
    EXPECT_FALSE(tmp_.Exists("two/f0"));
}

}  // namespace
