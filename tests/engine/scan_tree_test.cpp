// The scan of both roots (LoadPhysicalDirs) on real temporary trees.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EventLog.h"
#include "ScanClock.h"
#include "ScriptedUI.h"
#include "TempDir.h"
#include "kelvo/CSyncEngine.h"
#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/FileTime.h"
#include "support/PathProcs.h"
#include "support/ReservedNames.h"

namespace {

using kvtest::Files;
using kvtest::StatusLog;

using kelvo::CollectionPtr;
using kelvo::CSyncEngine;
using kelvo::Error;
using kelvo::LibItemPtr;
using kelvo::platform::MsgResult;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr const char* kLibName = "kvsync.lib";

// Wraps the real file system; each hook may replace one call.
// With `concurrent`, the scan may list from several threads: the hook then
// runs under a lock.
class HookedFs : public kelvo::platform::ForwardingFileSystem {
  public:
    explicit HookedFs(bool concurrent = false)
        : ForwardingFileSystem(kelvo::platform::RealFileSystem()), concurrent_(concurrent) {}
    std::function<bool(const std::string& pattern)> beforeList;  // true: fail with 70
    std::function<std::optional<std::optional<std::string>>(const std::string&)> hostPath;
    std::function<bool(const std::string&)> mountTop;  // true: report the folder as a mount top
    // Replaces the answer of ResolvedHostPath where it gives one: a root that
    // is a link somewhere else.
    std::function<std::optional<std::optional<std::string>>(const std::string&)> resolvedHostPath;
    int lists = 0;
    std::vector<std::string> patterns;

    bool ListsConcurrently() override { return concurrent_; }
    kelvo::platform::Listing List(const std::string& pattern, uint32_t mask) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++lists;
            patterns.push_back(pattern);
            if (beforeList && beforeList(pattern))
                throw Error(kelvo::err::kPermissionDenied, "Permission denied: '" + pattern + "'");
        }
        return ForwardingFileSystem::List(pattern, mask);
    }
    std::optional<kelvo::platform::EntryInfo> Stat(const std::string& path,
                                                   bool followLink) override {
        std::optional<kelvo::platform::EntryInfo> info =
            ForwardingFileSystem::Stat(path, followLink);
        if (info && mountTop) info->mountTop = mountTop(path);
        return info;
    }
    std::optional<std::string> HostPath(const std::string& path) override {
        if (hostPath) {
            if (auto answer = hostPath(path)) return *answer;
        }
        return ForwardingFileSystem::HostPath(path);
    }
    std::optional<std::string> ResolvedHostPath(const std::string& path) override {
        if (resolvedHostPath) {
            if (auto answer = resolvedHostPath(path)) return *answer;
        }
        return ForwardingFileSystem::ResolvedHostPath(path);
    }

  private:
    bool concurrent_;
    std::mutex mutex_;
};

class ScanTest : public testing::Test {
  protected:
    void SetUp() override {
        tmp_.MakeDir("one");
        tmp_.MakeDir("two");
        root1_ = tmp_.Engine("one");
        root2_ = tmp_.Engine("two");
        engine_.SetLibName(kLibName);
        engine_.SetPath1(root1_);
        engine_.SetPath2(root2_);
        engine_.SetEventSink(&log_);
    }
    std::string P1(const std::string& rel) const { return root1_ + "\\" + rel; }
    void ExpectUnreadableSubFolderGoesThroughTheErrorPath(std::shared_ptr<HookedFs> fs);

    kvtest::TempDir tmp_;
    std::string root1_, root2_;
    CSyncEngine engine_;
    StatusLog log_;
};

TEST_F(ScanTest, EmptyRootGivesOneFolderRecordAndNoFiles) {
    engine_.LoadPhysicalDirs();
    EXPECT_THAT(Files(engine_.colDir1Files()), IsEmpty());
    ASSERT_EQ(engine_.colDir1Folders()->Count(), 1);
    const LibItemPtr& root = engine_.colDir1Folders()->Item(1);
    EXPECT_EQ(root->File(), root1_ + "\\");
    ASSERT_TRUE(root->SubItems());
    EXPECT_EQ(root->SubItems()->Count(), 0);
    EXPECT_THAT(log_.lines, ElementsAre("-1/0 Gathering list of files from dir1...",
                                        "-1/0 Gathering list of files from dir2..."));
    EXPECT_FALSE(engine_.WerePhysicalFilesLocked());
}

TEST_F(ScanTest, OrdersFilesDepthFirstAndFoldersPreOrder) {
    tmp_.Write("one/b.txt", "b");
    tmp_.Write("one/A.txt", "a");
    tmp_.Write("one/Zeta/x.txt", "x");
    tmp_.Write("one/alpha/y.txt", "y");
    tmp_.Write("one/alpha/deep/z.txt", "z");
    tmp_.MakeDir("one/alpha/empty");
    tmp_.Write("one/alpha/m.txt", "m");
    engine_.LoadPhysicalDirs();

    EXPECT_THAT(Files(engine_.colDir1Files()),
                ElementsAre(P1("A.txt"), P1("b.txt"), P1("alpha\\m.txt"), P1("alpha\\y.txt"),
                            P1("alpha\\deep\\z.txt"), P1("Zeta\\x.txt")));
    EXPECT_THAT(Files(engine_.colDir1Folders()),
                ElementsAre(root1_ + "\\", P1("alpha\\"), P1("alpha\\deep\\"), P1("alpha\\empty\\"),
                            P1("Zeta\\")));

    // Keys: the full path without regard to case; the same objects in the
    // folder's SubItems, without keys, in listing order.
    const LibItemPtr& m = engine_.colDir1Files()->Item(P1("ALPHA\\M.TXT"));
    EXPECT_EQ(m->File(), P1("alpha\\m.txt"));
    const LibItemPtr& alpha = engine_.colDir1Folders()->Item(P1("Alpha\\"));
    EXPECT_THAT(Files(alpha->SubItems()), ElementsAre(P1("alpha\\m.txt"), P1("alpha\\y.txt")));
    EXPECT_EQ(alpha->SubItems()->Item(1).get(), m.get());
    EXPECT_EQ(m->FileSize(), 1);
    EXPECT_FALSE(m->WasLocked());
    EXPECT_EQ(m->Status(), kelvo::SyncLibItem_OK);
}

TEST_F(ScanTest, LeavesOutTheLibraryFileButListsItsCaseVariant) {
    tmp_.Write("one/kvsync.lib", "");
    tmp_.Write("one/KVSYNC.LIB", "");
    tmp_.Write("one/sub/kvsync.lib", "");
    engine_.LoadPhysicalDirs();
    EXPECT_THAT(Files(engine_.colDir1Files()), ElementsAre(P1("KVSYNC.LIB")));
}

TEST_F(ScanTest, ListsHiddenFilesAndFolders) {
    tmp_.Write("one/.dotfile", "");
    tmp_.Write("one/.hiddendir/in.txt", "");
    tmp_.Write("one/marked.txt", "");
    auto fs = kelvo::platform::RealFileSystem();
    fs->SetAttributes(P1("marked.txt"),
                      kelvo::platform::attr::kHidden | kelvo::platform::attr::kSystem);
    engine_.LoadPhysicalDirs();
    EXPECT_THAT(Files(engine_.colDir1Files()),
                ElementsAre(P1(".dotfile"), P1("marked.txt"), P1(".hiddendir\\in.txt")));
}

TEST_F(ScanTest, LeavesOutLinksAndTheEnginesOwnTemporaryFiles) {
    tmp_.Write("one/real.txt", "r");
    tmp_.Write("outside/secret.txt", "s");
    ASSERT_EQ(symlink(tmp_.Native("outside").c_str(), tmp_.Native("one/linkdir").c_str()), 0);
    ASSERT_EQ(
        symlink(tmp_.Native("outside/secret.txt").c_str(), tmp_.Native("one/linkfile").c_str()), 0);
    ASSERT_EQ(symlink(tmp_.Native("one").c_str(), tmp_.Native("one/loop").c_str()), 0);
    const std::string temp = std::string(kelvo::support::kTempPrefix) + "copy-1";
    tmp_.Write("one/" + temp, "half");
    tmp_.Write("one/sub/" + temp, "half");
    engine_.LoadPhysicalDirs();
    EXPECT_THAT(Files(engine_.colDir1Files()), ElementsAre(P1("real.txt")));
    EXPECT_THAT(Files(engine_.colDir1Folders()), ElementsAre(root1_ + "\\", P1("sub\\")));
}

TEST_F(ScanTest, TruncatesMillisecondsAndUsesTheLocalTime) {
    tmp_.Write("one/late.txt", "");
    const int64_t seconds = 1700000000;
    struct timespec times[2] = {{seconds, 999000000}, {seconds, 999000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, tmp_.Native("one/late.txt").c_str(), times, 0), 0);
    engine_.LoadPhysicalDirs();
    const double date = engine_.colDir1Files()->Item(1)->ModifiedDate();
    EXPECT_EQ(date, kelvo::support::FileTimeToDate(kelvo::platform::UnixToFileTime(seconds, 0)));
    EXPECT_EQ(date,
              kelvo::support::FileTimeToDate(kelvo::platform::UnixToFileTime(seconds, 999000000)));
}

// The per-scan clock gives what the general conversion gives, whatever the
// time zone and the daylight saving state of the file's time.
TEST(ScanClockTest, EqualsTheGeneralConversion) {
    const char* old = getenv("TZ");
    std::string saved = old ? old : "";
    for (const char* zone : {"UTC0", "Europe/Berlin", "America/St_Johns", "Asia/Kathmandu"}) {
        setenv("TZ", zone, 1);
        tzset();
        kelvo::engine::ScanClock clock;
        for (int64_t unix : {int64_t{0}, int64_t{1700000000}, int64_t{1688000000},
                             int64_t{-2208988800}, int64_t{-5000000000}, int64_t{253402300799}}) {
            for (int64_t ns : {0, 1, 999999999}) {
                const int64_t ft = kelvo::platform::UnixToFileTime(unix, ns);
                EXPECT_EQ(clock.ToDate(ft), kelvo::support::FileTimeToDate(ft))
                    << zone << " " << unix << " " << ns;
            }
        }
        EXPECT_EQ(clock.ToDate(-1), kelvo::support::FileTimeToDate(-1));
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(ScanTest, FileSizeIsTheLow32BitsTakenAsSigned) {
    struct Case {
        const char* name;
        uint64_t size;
        int32_t expected;
    };
    const uint64_t GiB = 1ull << 30;
    const std::vector<Case> cases = {
        {"a_4g.bin", 4 * GiB, 0},
        {"b_4g10.bin", 4 * GiB + 10, 10},
        {"c_3g.bin", 3 * GiB, static_cast<int32_t>(static_cast<uint32_t>(3 * GiB))},
    };
    for (const Case& c : cases) {
        tmp_.Write(std::string("one/") + c.name, "");
        ASSERT_EQ(
            truncate(tmp_.Native(std::string("one/") + c.name).c_str(), static_cast<off_t>(c.size)),
            0);
    }
    engine_.LoadPhysicalDirs();
    for (const Case& c : cases)
        EXPECT_EQ(engine_.colDir1Files()->Item(P1(c.name))->FileSize(), c.expected) << c.name;
    EXPECT_LT(engine_.colDir1Files()->Item(P1("c_3g.bin"))->FileSize(), 0);
}

TEST_F(ScanTest, TwoScansGiveNewCollectionsWithEqualContent) {
    tmp_.Write("one/a.txt", "a");
    tmp_.Write("one/s/b.txt", "b");
    tmp_.Write("two/c.txt", "c");
    engine_.LoadPhysicalDirs();
    CollectionPtr files = engine_.colDir1Files();
    CollectionPtr folders = engine_.colDir1Folders();
    engine_.LoadPhysicalDirs();
    ASSERT_NE(files.get(), engine_.colDir1Files().get());
    ASSERT_NE(folders.get(), engine_.colDir1Folders().get());
    EXPECT_EQ(Files(files), Files(engine_.colDir1Files()));
    EXPECT_EQ(Files(folders), Files(engine_.colDir1Folders()));
    for (int32_t i = 1; i <= files->Count(); ++i) {
        EXPECT_NE(files->Item(i).get(), engine_.colDir1Files()->Item(i).get());
        EXPECT_EQ(files->Item(i)->ModifiedDate(), engine_.colDir1Files()->Item(i)->ModifiedDate());
    }
    EXPECT_THAT(Files(engine_.colDir2Files()), ElementsAre(root2_ + "\\c.txt"));
}

// Two names of one folder that differ only in letter case (common on
// Linux) are a problem of those names, not of the run: both are reported
// as skipped, neither is listed, and the scan goes on, with or without the
// UI (no question is asked).
TEST_F(ScanTest, CaseCollisionSkipsBothNamesAndTheScanGoesOn) {
    tmp_.Write("one/sub/a.txt", "1");
    tmp_.Write("one/sub/A.txt", "2");
    tmp_.Write("one/sub/b.txt", "3");
    tmp_.Write("one/Photos/x.jpg", "x");
    tmp_.Write("one/photos/y.jpg", "y");
    tmp_.Write("two/c.txt", "4");
    for (bool showUI : {false, true}) {
        SCOPED_TRACE(showUI);
        auto ui = std::make_shared<kvtest::ScriptedUI>();
        engine_.SetUserInterface(ui);
        engine_.SetShowUI(showUI);
        engine_.LoadPhysicalDirs();
        EXPECT_THAT(Files(engine_.colDir1Files()), ElementsAre(P1("sub\\b.txt")));
        EXPECT_THAT(Files(engine_.colDir2Files()), ElementsAre(root2_ + "\\c.txt"));
        std::vector<std::string> skipped;
        for (const kelvo::SkippedEntry& e : engine_.SkippedEntries()) {
            EXPECT_EQ(e.kind, kelvo::SkipKind::CaseClash) << e.path;
            EXPECT_THAT(e.reason, HasSubstr("differs only in letter case from"));
            skipped.push_back(e.path);
        }
        EXPECT_THAT(skipped,
                    ElementsAre(P1("Photos"), P1("photos"), P1("sub\\A.txt"), P1("sub\\a.txt")));
        EXPECT_THAT(ui->messages, IsEmpty());
    }
}

TEST_F(ScanTest, RootsThatCannotBeScannedAreErrorsNamingTheSide) {
    tmp_.Write("file.txt", "");
    struct Case {
        std::string path1, path2;
        int32_t number;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"", root2_, kelvo::err::kPathNotFound, "dir1 is not set"},
        {"   ", root2_, kelvo::err::kPathNotFound, "dir1 is not set"},
        {root1_, "", kelvo::err::kPathNotFound, "dir2 is not set"},
        {tmp_.Engine("missing"), root2_, kelvo::err::kPathNotFound,
         "dir1 does not exist: '" + tmp_.Engine("missing") + "'"},
        {root1_, tmp_.Engine("file.txt"), kelvo::err::kPathFileAccess, "dir2 is not a folder"},
        {root1_, root1_, kelvo::err::kInvalidArgument, "overlap"},
        {root1_, root1_ + "\\", kelvo::err::kInvalidArgument, "overlap"},
        {tmp_.Engine("ONE"), root1_, kelvo::err::kInvalidArgument, "overlap"},
        {tmp_.Engine(""), root1_, kelvo::err::kInvalidArgument, "overlap"},
        {root2_, tmp_.Engine("two/sub"), kelvo::err::kInvalidArgument, "overlap"},
        {root1_ + "\\..\\two", root1_, kelvo::err::kBadFileName, "dir1 must be named without"},
        {root1_, root2_ + "\\.\\sub", kelvo::err::kBadFileName, "dir2 must be named without"},
    };
    tmp_.MakeDir("two/sub");
    for (const Case& c : cases) {
        engine_.SetPath1(c.path1);
        engine_.SetPath2(c.path2);
        try {
            engine_.LoadPhysicalDirs();
            ADD_FAILURE() << "no error for '" << c.path1 << "' / '" << c.path2 << "'";
        } catch (const Error& e) {
            EXPECT_EQ(e.Number(), c.number) << c.path1 << " / " << c.path2;
            EXPECT_THAT(e.Description(), HasSubstr(c.text)) << c.path1 << " / " << c.path2;
        }
        // Nothing was replaced: no empty scan for a later step to act on.
        EXPECT_FALSE(engine_.colDir1Files());
    }
}

TEST_F(ScanTest, RootsThroughLinks) {
    tmp_.MakeDir("one/sub");
    ASSERT_EQ(symlink(tmp_.Native("one").c_str(), tmp_.Native("alias").c_str()), 0);
    // Different in engine form, the same tree on the host.
    engine_.SetPath2(tmp_.Engine("alias") + "\\sub");
    try {
        engine_.LoadPhysicalDirs();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_THAT(e.Description(), HasSubstr("overlap"));
    }
    // A root may itself be a link to a folder; the files carry the root as
    // it was named.
    tmp_.Write("elsewhere/f.txt", "");
    ASSERT_EQ(symlink(tmp_.Native("elsewhere").c_str(), tmp_.Native("linked").c_str()), 0);
    engine_.SetPath2(tmp_.Engine("linked"));
    engine_.LoadPhysicalDirs();
    EXPECT_THAT(Files(engine_.colDir2Files()), ElementsAre(tmp_.Engine("linked") + "\\f.txt"));
    // A link to a file is no folder.
    ASSERT_EQ(symlink(tmp_.Native("elsewhere/f.txt").c_str(), tmp_.Native("filelink").c_str()), 0);
    engine_.SetPath2(tmp_.Engine("filelink"));
    try {
        engine_.LoadPhysicalDirs();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_THAT(e.Description(), HasSubstr("dir2 is not a folder"));
    }
}

// Whether two roots overlap on the host is told by where the file system
// says their links lead, a mount or link it simulates included.
TEST_F(ScanTest, RootsOverlapWhereTheirResolvedHostPathsNest) {
    const std::string host1 = *kelvo::platform::RealFileSystem()->ResolvedHostPath(root1_);
    struct Case {
        std::optional<std::string> host2;  // what dir2 resolves to
        bool overlap;
    };
    const std::vector<Case> cases = {
        {host1 + "/inner", true},
        {host1, true},
        {host1.substr(0, host1.rfind('/')), true},  // dir1 lies inside dir2
        {host1 + "x", false},                       // a sibling whose name starts alike
        {std::nullopt, false},                      // no host path: engine form alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host2.value_or("(none)"));
        auto fs = std::make_shared<HookedFs>();
        fs->resolvedHostPath = [&](const std::string& path) {
            return path == root2_ ? std::optional<std::optional<std::string>>(c.host2)
                                  : std::nullopt;
        };
        engine_.SetFileSystem(fs);
        if (c.overlap) {
            try {
                engine_.LoadPhysicalDirs();
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                EXPECT_EQ(e.Number(), kelvo::err::kInvalidArgument);
                EXPECT_THAT(e.Description(), HasSubstr("overlap"));
            }
        } else {
            EXPECT_NO_THROW(engine_.LoadPhysicalDirs());
        }
    }
}

TEST_F(ScanTest, RootThatCannotBeListedIsAnError) {
    auto fs = std::make_shared<HookedFs>();
    fs->beforeList = [&](const std::string& pattern) { return pattern == root2_ + "\\*.*"; };
    engine_.SetFileSystem(fs);
    try {
        engine_.LoadPhysicalDirs();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.Number(), kelvo::err::kPermissionDenied);
        EXPECT_THAT(e.Description(), HasSubstr("dir2 cannot be read: '" + root2_ + "'"));
    }
}

TEST_F(ScanTest, UnreadableSubFolderIsLeftAloneOrTriedAgainWithTheUI) {
    tmp_.Write("one/locked/in.txt", "");
    tmp_.Write("one/locked/deeper/d.txt", "");
    tmp_.Write("one/z.txt", "");
    for (bool concurrent : {false, true}) {
        SCOPED_TRACE(concurrent ? "read ahead on several threads" : "one folder at a time");
        engine_.SetShowUI(false);
        ExpectUnreadableSubFolderGoesThroughTheErrorPath(std::make_shared<HookedFs>(concurrent));
    }
}

void ScanTest::ExpectUnreadableSubFolderGoesThroughTheErrorPath(std::shared_ptr<HookedFs> fs) {
    int failures = 1;
    fs->beforeList = [&](const std::string& pattern) {
        return pattern == P1("locked\\*.*") && failures-- > 0;
    };
    engine_.SetFileSystem(fs);
    // Without the UI the folder is left alone and reported; the rest of the
    // tree is scanned.
    engine_.LoadPhysicalDirs();
    EXPECT_THAT(Files(engine_.colDir1Files()), ElementsAre(P1("z.txt")));
    ASSERT_EQ(engine_.SkippedEntries().size(), 1u);
    EXPECT_EQ(engine_.SkippedEntries()[0].kind, kelvo::SkipKind::Unreadable);
    EXPECT_EQ(engine_.SkippedEntries()[0].path, P1("locked"));

    // With the UI, OK tries the listing again and the scan goes on.
    failures = 1;
    auto ui = std::make_shared<kvtest::ScriptedUI>();
    ui->messageAnswers = {MsgResult::Ok};
    engine_.SetUserInterface(ui);
    engine_.SetShowUI(true);
    engine_.LoadPhysicalDirs();
    EXPECT_EQ(ui->messages.size(), 1u);
    EXPECT_THAT(Files(engine_.colDir1Files()),
                ElementsAre(P1("z.txt"), P1("locked\\in.txt"), P1("locked\\deeper\\d.txt")));
}

TEST_F(ScanTest, SubFolderThatVanishedBeforeItsTurnIsEmpty) {
    tmp_.Write("one/a/in.txt", "");
    tmp_.Write("one/b/gone.txt", "");
    auto fs = std::make_shared<HookedFs>();
    fs->beforeList = [&](const std::string& pattern) {
        if (pattern == P1("a\\*.*")) std::filesystem::remove_all(tmp_.Native("one/b"));
        return false;
    };
    engine_.SetFileSystem(fs);
    engine_.LoadPhysicalDirs();
    EXPECT_THAT(Files(engine_.colDir1Files()), ElementsAre(P1("a\\in.txt")));
    EXPECT_THAT(Files(engine_.colDir1Folders()), ElementsAre(root1_ + "\\", P1("a\\"), P1("b\\")));
}

// The desktop trash at the top of a mount is not the user's data; the same
// names deeper down, or in a root that is no mount top, are.
TEST_F(ScanTest, LeavesOutTrashFoldersAtTheTopOfAMount) {
    for (const char* rel : {".Trash-1000/f.txt", ".Trash/g.txt", ".Trash-abc/h.txt",
                            "sub/.Trash-1000/i.txt", "keep.txt"}) {
        tmp_.Write(std::string("one/") + rel, "");
        tmp_.Write(std::string("two/") + rel, "");
    }
    auto fs = std::make_shared<HookedFs>();
    // Side 1's root stands for the top of a mount.
    fs->mountTop = [&](const std::string& path) { return path == root1_; };
    engine_.SetFileSystem(fs);
    engine_.LoadPhysicalDirs();
    EXPECT_THAT(Files(engine_.colDir1Files()), ElementsAre(P1("keep.txt"), P1(".Trash-abc\\h.txt"),
                                                           P1("sub\\.Trash-1000\\i.txt")));
    EXPECT_EQ(engine_.colDir2Files()->Count(), 5);
}

TEST_F(ScanTest, OneListingPerFolder) {
    tmp_.Write("one/a/b/c.txt", "");
    tmp_.Write("one/a/d.txt", "");
    tmp_.Write("two/e/f.txt", "");
    for (bool concurrent : {false, true}) {
        SCOPED_TRACE(concurrent ? "read ahead on several threads" : "one folder at a time");
        auto fs = std::make_shared<HookedFs>(concurrent);
        engine_.SetFileSystem(fs);
        engine_.LoadPhysicalDirs();
        EXPECT_EQ(fs->lists, 3 + 2);
        std::sort(fs->patterns.begin(), fs->patterns.end());
        EXPECT_EQ(std::adjacent_find(fs->patterns.begin(), fs->patterns.end()), fs->patterns.end());
    }
}

// Everything a scan gives, in order: files, folders and each folder's
// sub-items of both sides.
std::vector<std::string> Everything(const CSyncEngine& engine) {
    std::vector<std::string> all;
    for (const CollectionPtr& c : {engine.colDir1Files(), engine.colDir1Folders(),
                                   engine.colDir2Files(), engine.colDir2Folders()}) {
        for (const std::string& f : Files(c)) all.push_back(f);
        all.push_back("--");
    }
    for (const CollectionPtr& c : {engine.colDir1Folders(), engine.colDir2Folders()}) {
        for (const LibItemPtr& folder : *c) {
            all.push_back(folder->File() + ":");
            for (const std::string& f : Files(folder->SubItems())) all.push_back(f);
        }
    }
    return all;
}

// Folders read ahead on several threads give the records of a scan that
// reads one folder after the other, in the same order, on every run.
TEST_F(ScanTest, ReadAheadGivesTheRecordsAndOrderOfAOneFolderAtATimeScan) {
    for (int i = 0; i < 12; ++i) {
        const std::string a = "d" + std::to_string(i % 4) + "/Sub" + std::to_string(i);
        for (const char* side : {"one/", "two/"}) {
            tmp_.Write(side + a + "/f" + std::to_string(i) + ".txt", "x");
            tmp_.Write(side + a + "/deep/er/g.txt", "y");
            tmp_.Write(
                side + std::string("d") + std::to_string(i % 4) + "/h" + std::to_string(i) + ".txt",
                "z");
        }
        tmp_.MakeDir("two/" + a + "/empty" + std::to_string(i));
    }
    tmp_.Write("one/top.txt", "");
    engine_.SetFileSystem(std::make_shared<HookedFs>(false));
    engine_.LoadPhysicalDirs();
    const std::vector<std::string> expected = Everything(engine_);
    ASSERT_EQ(engine_.colDir1Files()->Count(), 12 * 3 + 1);
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        engine_.SetFileSystem(std::make_shared<HookedFs>(true));
        engine_.LoadPhysicalDirs();
        EXPECT_EQ(Everything(engine_), expected);
        engine_.SetFileSystem(nullptr);  // the real file system itself
        engine_.LoadPhysicalDirs();
        EXPECT_EQ(Everything(engine_), expected);
    }
}

}  // namespace

namespace {

// The folder listings a scan made through `fs`, sorted.
std::vector<std::string> FolderListings(const HookedFs& fs) {
    std::vector<std::string> out;
    for (const std::string& p : fs.patterns)
        if (p.size() >= 4 && p.compare(p.size() - 4, 4, "\\*.*") == 0) out.push_back(p);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// The load starts reading the trees for the scan that follows it: the scan
// gives what a scan of its own gives, and lists each folder once.
TEST_F(ScanTest, FoldersReadDuringTheLoadGiveTheRecordsOfAScanOfItsOwn) {
    for (int i = 0; i < 6; ++i) {
        for (const char* side : {"one/", "two/"})
            tmp_.Write(side + std::string("d") + std::to_string(i) + "/e/f.txt", "x");
    }
    tmp_.Write("one/top.txt", "");
    engine_.SetFileSystem(std::make_shared<HookedFs>(false));
    engine_.LoadPhysicalDirs();
    const std::vector<std::string> expected = Everything(engine_);

    auto fs = std::make_shared<HookedFs>(true);
    engine_.SetFileSystem(fs);
    engine_.LoadLibs();
    engine_.LoadPhysicalDirs();
    EXPECT_EQ(Everything(engine_), expected);
    const std::vector<std::string> listed = FolderListings(*fs);
    EXPECT_EQ(listed.size(), 2u + 2u * 6u * 2u);
    EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());
}

// What was read during the load is not taken by a scan that comes late, or
// through another file system: such a scan reads every folder itself and
// sees what changed after the load.
TEST_F(ScanTest, AScanLongAfterTheLoadOrThroughAnotherFileSystemReadsEveryFolderItself) {
    tmp_.Write("one/a/old.txt", "");
    tmp_.Write("two/b.txt", "");
    {
        SCOPED_TRACE("a second after the load");
        engine_.SetFileSystem(std::make_shared<HookedFs>(true));
        engine_.LoadLibs();
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        tmp_.Write("one/a/new.txt", "");
        tmp_.Write("one/top.txt", "");
        engine_.LoadPhysicalDirs();
        EXPECT_THAT(Files(engine_.colDir1Files()),
                    ElementsAre(P1("top.txt"), P1("a\\new.txt"), P1("a\\old.txt")));
    }
    {
        SCOPED_TRACE("another file system");
        engine_.SetFileSystem(std::make_shared<HookedFs>(true));
        engine_.LoadLibs();
        auto other = std::make_shared<HookedFs>(false);
        engine_.SetFileSystem(other);
        std::filesystem::remove(tmp_.Native("one/top.txt"));
        engine_.LoadPhysicalDirs();
        EXPECT_THAT(Files(engine_.colDir1Files()), ElementsAre(P1("a\\new.txt"), P1("a\\old.txt")));
        EXPECT_EQ(FolderListings(*other).size(), 3u);
    }
}

// The two trees are filed at the same time when nothing can be asked; a
// root that cannot be read still fails the scan as a scan of one tree
// after the other does: a failure in dir1 before dir2's status line, with
// dir2 not scanned; one in dir2 after it, with dir1 complete.
TEST_F(ScanTest, AFolderThatCannotBeReadFailsTheScanInItsSidesTurn) {
    tmp_.Write("one/a.txt", "");
    tmp_.Write("one/bad/in.txt", "");
    tmp_.Write("two/b.txt", "");
    tmp_.Write("two/bad/in.txt", "");
    struct Case {
        const char* side;
        const char* word;
        std::vector<std::string> lines;
        std::vector<std::string> files1, files2;
    };
    // A root that cannot be read fails the scan.
    const Case cases[] = {
        {"one", "dir1", {"-1/0 Gathering list of files from dir1..."}, {}, {}},
        {"two",
         "dir2",
         {"-1/0 Gathering list of files from dir1...", "-1/0 Gathering list of files from dir2..."},
         {P1("a.txt"), P1("bad\\in.txt")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        const std::string failing = tmp_.Engine(c.side) + "\\*.*";
        auto fs = std::make_shared<HookedFs>(true);
        fs->beforeList = [&](const std::string& pattern) { return pattern == failing; };
        engine_.SetFileSystem(fs);
        log_.lines.clear();
        try {
            engine_.LoadPhysicalDirs();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.Number(), kelvo::err::kPermissionDenied);
            EXPECT_THAT(e.Description(),
                        HasSubstr(std::string("The folder of ") + c.word + " cannot be read"));
        }
        EXPECT_EQ(log_.lines, c.lines);
        EXPECT_EQ(Files(engine_.colDir1Files()), c.files1);
        EXPECT_EQ(Files(engine_.colDir2Files()), c.files2);
    }
    // A sub-folder that cannot be read, in either tree, is left alone (a
    // skipped entry) and both trees are scanned to the end.
    for (const char* side : {"one", "two"}) {
        SCOPED_TRACE(side);
        const std::string failing = tmp_.Engine(side) + "\\bad\\*.*";
        auto fs = std::make_shared<HookedFs>(true);
        fs->beforeList = [&](const std::string& pattern) { return pattern == failing; };
        engine_.SetFileSystem(fs);
        log_.lines.clear();
        engine_.LoadPhysicalDirs();
        EXPECT_THAT(log_.lines, ElementsAre("-1/0 Gathering list of files from dir1...",
                                            "-1/0 Gathering list of files from dir2..."));
        const std::vector<kelvo::SkippedEntry> skipped = engine_.SkippedEntries();
        ASSERT_EQ(skipped.size(), 1u);
        EXPECT_EQ(skipped[0].kind, kelvo::SkipKind::Unreadable);
        EXPECT_EQ(skipped[0].path, tmp_.Engine(side) + "\\bad");
        EXPECT_EQ(engine_.colDir1Files()->Count() + engine_.colDir2Files()->Count(), 2);
    }
}
