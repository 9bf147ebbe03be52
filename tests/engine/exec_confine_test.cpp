// Carrying out changes on real trees when the disk changes under the run: a
// folder replaced by a link after the scan, a file system that does not keep
// the time a copy was stamped with, a copy that fails on its temporary file.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "EventLog.h"
#include "FaultyFileSystem.h"
#include "ScriptedUI.h"
#include "TempDir.h"
#include "TwoSides.h"
#include "kelvo/CSyncEngine.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileSystem.h"
#include "kelvo/platform/FileTime.h"

namespace {

namespace stdfs = std::filesystem;
using kelvo::platform::CopyResult;
using kelvo::platform::ForwardingFileSystem;
using kelvo::platform::RealFileSystem;
using testing::HasSubstr;
using testing::Not;

constexpr int64_t kT0 = 1700000000;
const char* const kLib = ".kvtest.lib";

// Runs one hook before the first call that changes the disk.
class BeforeFirstChange : public ForwardingFileSystem {
  public:
    explicit BeforeFirstChange(std::function<void()> hook)
        : ForwardingFileSystem(RealFileSystem()), hook_(std::move(hook)) {}
    CopyResult CopyFile(const std::string& s, const std::string& d,
                        const kelvo::platform::CopyProgress& progress = nullptr) override {
        Fire();
        return ForwardingFileSystem::CopyFile(s, d, progress);
    }
    void DeleteFile(const std::string& p) override {
        Fire();
        ForwardingFileSystem::DeleteFile(p);
    }
    void Recycle(const std::string& p) override {
        Fire();
        ForwardingFileSystem::Recycle(p);
    }
    void CreateFolder(const std::string& p) override {
        Fire();
        ForwardingFileSystem::CreateFolder(p);
    }

  private:
    void Fire() {
        if (hook_) std::exchange(hook_, nullptr)();
    }
    std::function<void()> hook_;
};

class ExecConfineTest : public testing::Test {
  protected:
    void SetUp() override { kvtest::OpenTwoSides(tmp_, engine_, kLib, &rec_, ui_); }

    bool Sync() { return kvtest::SyncAndSave(engine_); }

    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (const std::string& line : rec_.Results())
            if (line.rfind("ERR ", 0) == 0) out.push_back(line);
        return out;
    }

    int64_t MtimeNs(const std::string& rel) const {
        struct stat st {};
        if (stat(tmp_.Native(rel).c_str(), &st) != 0) return -1;
        return int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    }

    kvtest::TempDir tmp_;
    kvtest::TempDir outside_;
    kelvo::CSyncEngine engine_;
    kvtest::Recorder rec_;
    std::shared_ptr<kvtest::ScriptedUI> ui_ = std::make_shared<kvtest::ScriptedUI>();
};

// The folder "sub" of side two becomes a link to a folder outside between
// the scan and the changes: every change below it is refused and named,
// nothing outside changes, the changes elsewhere go through.
TEST_F(ExecConfineTest, ALinkSwappedInAfterTheScanLeadsNowhere) {
    for (const char* name : {"mod.txt", "del.txt"}) {
        tmp_.Write(std::string("one/sub/") + name, "base", kT0);
        tmp_.Write(std::string("two/sub/") + name, "base", kT0);
    }
    ASSERT_TRUE(Sync());
    tmp_.Write("one/sub/mod.txt", "edited", kT0 + 60);
    tmp_.Write("one/sub/add.txt", "added", kT0);
    stdfs::remove(tmp_.Native("one/sub/del.txt"));
    tmp_.Write("one/elsewhere.txt", "fine", kT0);
    for (const char* name : {"mod.txt", "del.txt"}) outside_.Write(name, "outside", kT0);
    const auto before = [&] {
        std::map<std::string, int64_t> times;
        for (auto& e : stdfs::directory_iterator(outside_.Native()))
            times[e.path().filename().string()] =
                stdfs::last_write_time(e.path()).time_since_epoch().count();
        return times;
    }();

    rec_.Clear();
    engine_.SetFileSystem(std::make_shared<BeforeFirstChange>([&] {
        stdfs::rename(tmp_.Native("two/sub"), tmp_.Native("sub-away"));
        stdfs::create_directory_symlink(outside_.Native(), tmp_.Native("two/sub"));
    }));
    Sync();

    const std::vector<std::string> errors = Errors();
    for (const char* name : {"mod.txt", "add.txt", "del.txt"}) {
        const std::string target = tmp_.Engine("two/sub/") + name;
        bool named = false;
        for (const std::string& e : errors)
            if (e.rfind("ERR " + target + " ", 0) == 0) {
                named = true;
                EXPECT_THAT(e, HasSubstr("symbolic link"));
                EXPECT_THAT(e, Not(HasSubstr(".kvsync-tmp")));
            }
        EXPECT_TRUE(named) << name << "\n" << testing::PrintToString(errors);
    }
    EXPECT_EQ(tmp_.Read("two/elsewhere.txt"), "fine");
    for (const char* name : {"mod.txt", "del.txt"})
        EXPECT_EQ(outside_.Read(name), "outside") << name;
    EXPECT_FALSE(outside_.Exists("add.txt"));
    std::map<std::string, int64_t> after;
    for (auto& e : stdfs::directory_iterator(outside_.Native()))
        after[e.path().filename().string()] =
            stdfs::last_write_time(e.path()).time_since_epoch().count();
    EXPECT_EQ(after, before);
}

// The folder above the target folder is moved away (it stays inside side
// two) and a link takes its place while the confirmation is shown, after
// the preview reached the target folder: the run reaches it anew and
// refuses the changes below the link; the folder moved away and the outside
// keep what they held.
TEST_F(ExecConfineTest, AFolderAboveTheTargetMovedAwayAtTheConfirmationLeadsNowhere) {
    tmp_.Write("one/deep/sub/mod.txt", "base", kT0);
    tmp_.Write("two/deep/sub/mod.txt", "base", kT0);
    ASSERT_TRUE(Sync());
    tmp_.Write("one/deep/sub/mod.txt", "edited", kT0 + 60);
    tmp_.Write("one/deep/sub/add.txt", "added", kT0);
    rec_.Clear();
    engine_.SetShowUI(true);
    kvtest::ConfirmStep step = kvtest::ConfirmStep::Accept();
    step.during = [&] {
        stdfs::rename(tmp_.Native("two/deep"), tmp_.Native("two/deep-away"));
        stdfs::create_directory_symlink(outside_.Native(), tmp_.Native("two/deep"));
    };
    ui_->synchSteps.push_back(step);
    Sync();
    engine_.SetShowUI(false);

    const std::vector<std::string> errors = Errors();
    for (const char* name : {"two/deep/sub/mod.txt", "two/deep/sub/add.txt"}) {
        bool named = false;
        for (const std::string& e : errors)
            named |= e.rfind("ERR " + tmp_.Engine(name) + " ", 0) == 0 &&
                     e.find("symbolic link") != std::string::npos;
        EXPECT_TRUE(named) << name << "\n" << testing::PrintToString(errors);
    }
    EXPECT_TRUE(stdfs::is_empty(outside_.Native()));
    EXPECT_EQ(tmp_.Read("two/deep-away/sub/mod.txt"), "base");
    EXPECT_FALSE(tmp_.Exists("two/deep-away/sub/add.txt"));
}

// A file system that sets its own time when a file is renamed into place
// (as some removable ones do on close): the copy is stamped again, and the
// history holds the time the copy really has, so the next run copies
// nothing back.
class TimeOnRename : public ForwardingFileSystem {
  public:
    // `onStamp`: the hook also follows a time stamp (a file system that
    // keeps every time it is given only so).
    TimeOnRename(std::function<void(const std::string& host)> onRename, bool onStamp)
        : ForwardingFileSystem(RealFileSystem()),
          onRename_(std::move(onRename)),
          onStamp_(onStamp) {}
    void Rename(const std::string& from, const std::string& to, bool replace) override {
        ForwardingFileSystem::Rename(from, to, replace);
        if (std::optional<std::string> host = HostPath(to)) onRename_(*host);
    }
    void SetLastWriteTime(const std::string& path, int64_t fileTime) override {
        ++stamps;
        ForwardingFileSystem::SetLastWriteTime(path, fileTime);
        if (std::optional<std::string> host = HostPath(path); host && onStamp_) onRename_(*host);
    }
    int stamps = 0;

  private:
    std::function<void(const std::string&)> onRename_;
    bool onStamp_;
};

TEST_F(ExecConfineTest, ACopyWhoseTimeTheFileSystemDidNotKeepIsStampedAgain) {
    tmp_.Write("one/a.txt", "a", kT0);
    auto fs = std::make_shared<TimeOnRename>(
        [](const std::string& host) {
            // "now" for both times, as a time left out would give.
            utimensat(AT_FDCWD, host.c_str(), nullptr, 0);
        },
        false);
    engine_.SetFileSystem(fs);
    ASSERT_TRUE(Sync());
    EXPECT_EQ(fs->stamps, 1);
    EXPECT_EQ(MtimeNs("two/a.txt"), MtimeNs("one/a.txt"));

    rec_.Clear();
    engine_.SetFileSystem(RealFileSystem());
    ASSERT_TRUE(Sync());
    EXPECT_THAT(rec_.Results(), testing::IsEmpty());
}

TEST_F(ExecConfineTest, TheHistoryHoldsTheTimeACoarseFileSystemKept) {
    // An odd second that the file system keeps only to the even second
    // below (two-second steps): the history records that, and the next run
    // sees no change on either side.
    tmp_.Write("one/a.txt", "a", kT0 + 1);
    auto fs = std::make_shared<TimeOnRename>(
        [](const std::string& host) {
            struct stat st {};
            stat(host.c_str(), &st);
            struct timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec & ~time_t{1}, 0}};
            utimensat(AT_FDCWD, host.c_str(), times, 0);
        },
        true);
    engine_.SetFileSystem(fs);
    ASSERT_TRUE(Sync());
    EXPECT_EQ(MtimeNs("two/a.txt"), (kT0)*1'000'000'000);

    // The same file system again: the copy keeps its time, nothing is copied.
    rec_.Clear();
    ASSERT_TRUE(Sync());
    EXPECT_THAT(rec_.Results(), testing::IsEmpty());
}

// Counts the looks at each copy renamed into place in the folder `folder`.
// `promise`: whether the
// copies' promise that their time outlasts the rename is passed on (as the
// real file system gives it for a local one) or withheld (as for a file
// system that may set its own time on a rename: FAT, FUSE, a network one).
class LooksAfterPlacing : public ForwardingFileSystem {
  public:
    LooksAfterPlacing(std::string folder, bool promise, bool concurrently)
        : ForwardingFileSystem(RealFileSystem()),
          folder_(std::move(folder)),
          promise_(promise),
          concurrently_(concurrently) {}
    bool CopiesConcurrently() override { return concurrently_; }
    CopyResult CopyFile(const std::string& source, const std::string& destination,
                        const kelvo::platform::CopyProgress& progress = nullptr) override {
        CopyResult result = Target().CopyFile(source, destination, progress);
        if (!promise_) result.timeKeptByRename = false;
        if (result.timeKeptByRename) ++promised;
        return result;
    }
    void Rename(const std::string& from, const std::string& to, bool replace) override {
        ForwardingFileSystem::Rename(from, to, replace);
        if (to.rfind(folder_ + "\\", 0) == 0) placed.insert(to);
    }
    // A copy made ahead without a name, named in place, as a copy renamed.
    std::unique_ptr<kelvo::platform::UnnamedCopy> CopyUnnamed(
        const std::string& source, const std::string& beside,
        const kelvo::platform::CopyProgress& progress = nullptr) override {
        std::unique_ptr<kelvo::platform::UnnamedCopy> copy =
            Target().CopyUnnamed(source, beside, progress);
        if (copy && !promise_) copy->result.timeKeptByRename = false;
        if (copy && copy->result.timeKeptByRename) ++promised;
        return copy;
    }
    void NameCopy(kelvo::platform::UnnamedCopy& copy, const std::string& destination) override {
        ForwardingFileSystem::NameCopy(copy, destination);
        if (destination.rfind(folder_ + "\\", 0) == 0) placed.insert(destination);
    }
    std::optional<kelvo::platform::EntryInfo> Stat(const std::string& path,
                                                   bool followLink) override {
        if (placed.count(path)) ++looks;
        return ForwardingFileSystem::Stat(path, followLink);
    }
    std::atomic<int> promised{0};  // copies are made on several threads
    int looks = 0;                 // renames and looks come from the pass's thread
    std::set<std::string> placed;

  private:
    std::string folder_;
    bool promise_;
    bool concurrently_;
};

// A copy renamed into place is looked at again, so that the history holds
// the time it really has, unless its file system promised that the copy's
// time outlasts the rename; the promise is never assumed where it was not
// given.
TEST_F(ExecConfineTest, APlacedCopyIsLookedAtAgainUnlessItsTimeIsPromisedToLast) {
    struct Case {
        bool promise;
        bool concurrently;
    };
    for (const Case c :
         {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "promise " << c.promise << " ahead " << c.concurrently);
        const std::string folder = std::to_string(c.promise) + std::to_string(c.concurrently);
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            tmp_.Write("one/" + folder + "/" + name, name, kT0 + 1);
        auto fs = std::make_shared<LooksAfterPlacing>(tmp_.Engine("two/" + folder), c.promise,
                                                      c.concurrently);
        engine_.SetFileSystem(fs);
        rec_.Clear();
        ASSERT_TRUE(Sync());
        EXPECT_THAT(Errors(), testing::IsEmpty());
        EXPECT_EQ(fs->placed.size(), 3u);
        if (!c.promise) {
            EXPECT_EQ(fs->promised, 0);
        }
        // Each copy is looked at once in place, or not at all when promised.
        EXPECT_EQ(fs->looks, 3 - fs->promised);
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            EXPECT_EQ(MtimeNs("two/" + folder + "/" + name), (kT0 + 1) * 1'000'000'000);
    }
    // The histories hold what the copies hold: the next run copies nothing.
    rec_.Clear();
    engine_.SetFileSystem(RealFileSystem());
    ASSERT_TRUE(Sync());
    EXPECT_THAT(rec_.Results(), testing::IsEmpty());
}

// A copy that fails on its temporary file names the user's file, not ours.
TEST_F(ExecConfineTest, AFailedCopyNamesTheTargetNeverTheTemporaryFile) {
    tmp_.Write("one/a.txt", "a", kT0);
    // Every copy into side two fails, naming the file it writes.
    engine_.SetFileSystem(std::make_shared<kvtest::FaultyFileSystem>(
        std::vector<kvtest::FaultRule>{{kvtest::FsOp::Copy, tmp_.Engine("two") + "\\*", ENOSYS}}));
    Sync();
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("Function not implemented: " + tmp_.Engine("two/a.txt")));
    EXPECT_THAT(errors[0], Not(HasSubstr(".kvsync-tmp")));
}

// A file system that could not keep the mode bits of copies tells so once;
// the run notes it once, naming the user's file, and counts no error: the
// copies are whole.
TEST_F(ExecConfineTest, AnOperationTheFileSystemLacksIsReportedOnceNamingTheUsersFile) {
    struct NoModes : ForwardingFileSystem {
        NoModes() : ForwardingFileSystem(RealFileSystem()) {}
        CopyResult CopyFile(const std::string& source, const std::string& destination,
                            const kelvo::platform::CopyProgress& progress) override {
            CopyResult result = ForwardingFileSystem::CopyFile(source, destination, progress);
            if (!told)
                pending.push_back({destination, "the file system cannot set permission bits"});
            told = true;
            return result;
        }
        std::vector<kelvo::platform::Notice> TakeNotices() override {
            return std::exchange(pending, {});
        }
        std::vector<kelvo::platform::Notice> pending;
        bool told = false;
    };
    tmp_.Write("one/a.txt", "a", kT0);
    tmp_.Write("one/b.txt", "b", kT0);
    engine_.SetFileSystem(std::make_shared<NoModes>());
    Sync();
    EXPECT_THAT(Errors(), testing::IsEmpty());
    EXPECT_THAT(rec_.Statuses("NOTE "),
                testing::ElementsAre("NOTE " + tmp_.Engine("two/a.txt") +
                                     " the copy was made, but the file system cannot set "
                                     "permission bits"));
    EXPECT_EQ(tmp_.Read("two/a.txt"), "a");
    EXPECT_EQ(tmp_.Read("two/b.txt"), "b");
}

// Runs a hook once, right after the first copy is renamed into `target`.
class AfterRenameInto : public ForwardingFileSystem {
  public:
    AfterRenameInto(std::string target, std::function<void()> hook)
        : ForwardingFileSystem(RealFileSystem()),
          target_(std::move(target)),
          hook_(std::move(hook)) {}
    void Rename(const std::string& from, const std::string& to, bool replace) override {
        ForwardingFileSystem::Rename(from, to, replace);
        if (to == target_ && hook_) std::exchange(hook_, nullptr)();
    }

  private:
    std::string target_;
    std::function<void()> hook_;
};

// The names in a folder of the test tree.
std::vector<std::string> NamesIn(const std::string& native) {
    std::vector<std::string> names;
    for (auto& e : stdfs::directory_iterator(native)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Three new files go into the folder "sub" of side two, which the pass
// writes into (and so holds open) from the first copy on; after the first
// is in place, the disk changes under the pass.
class ChangeInAHeldFolder : public ExecConfineTest {
  protected:
    void RunWith(std::function<void()> afterFirst) {
        tmp_.MakeDir("two/sub");
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            tmp_.Write(std::string("one/sub/") + name, std::string("from one ") + name, kT0);
        engine_.SetFileSystem(
            std::make_shared<AfterRenameInto>(tmp_.Engine("two/sub/a.txt"), std::move(afterFirst)));
        Sync();
    }
    std::vector<std::string> ErrorsFor(const std::string& rel) const {
        std::vector<std::string> out;
        for (const std::string& e : Errors())
            if (e.rfind("ERR " + tmp_.Engine(rel) + " ", 0) == 0) out.push_back(e);
        return out;
    }
};

// A file the user puts in the held folder under the name of a file still
// to come is never overwritten; the pass goes on with the next file.
TEST_F(ChangeInAHeldFolder, ANameThatAppearsBeforeItsCopyIsNeverOverwritten) {
    RunWith([&] { tmp_.Write("two/sub/b.txt", "written by the user meanwhile", kT0 + 5); });
    EXPECT_EQ(tmp_.Read("two/sub/b.txt"), "written by the user meanwhile");
    const std::vector<std::string> refused = ErrorsFor("two/sub/b.txt");
    ASSERT_EQ(refused.size(), 1u) << testing::PrintToString(Errors());
    EXPECT_THAT(refused[0], HasSubstr(" 58 While Adding - "));
    EXPECT_THAT(refused[0], Not(HasSubstr(".kvsync-tmp")));
    EXPECT_EQ(tmp_.Read("two/sub/a.txt"), "from one a.txt");
    EXPECT_EQ(tmp_.Read("two/sub/c.txt"), "from one c.txt");
    EXPECT_THAT(NamesIn(tmp_.Native("two/sub")), testing::ElementsAre("a.txt", "b.txt", "c.txt"));
}

// The held folder, which the pass has just written into, is moved away and
// a link to a folder outside takes its place: the later copies into it are
// refused and named; nothing reaches the outside or the folder moved away.
TEST_F(ChangeInAHeldFolder, ALinkInPlaceOfTheFolderLeadsNowhere) {
    RunWith([&] {
        stdfs::rename(tmp_.Native("two/sub"), tmp_.Native("two/sub-away"));
        stdfs::create_directory_symlink(outside_.Native(), tmp_.Native("two/sub"));
    });
    for (const char* name : {"two/sub/b.txt", "two/sub/c.txt"}) {
        const std::vector<std::string> refused = ErrorsFor(name);
        ASSERT_EQ(refused.size(), 1u) << name << testing::PrintToString(Errors());
        EXPECT_THAT(refused[0], HasSubstr("symbolic link"));
    }
    EXPECT_THAT(NamesIn(outside_.Native()), testing::IsEmpty());
    EXPECT_THAT(NamesIn(tmp_.Native("two/sub-away")), testing::ElementsAre("a.txt"));
}

}  // namespace

// The folders of a new file are made below those it shares with the folder
// made last; when one of those was removed meanwhile, every folder from the
// root is made again, as for the first file.
TEST_F(ExecConfineTest, AFolderRemovedMeanwhileAboveTheNextCopyIsMadeAgain) {
    tmp_.Write("one/top/a/x.txt", "x", kT0);
    tmp_.Write("one/top/b/y.txt", "y", kT0);
    engine_.SetFileSystem(std::make_shared<AfterRenameInto>(
        tmp_.Engine("two/top/a/x.txt"), [&] { stdfs::remove_all(tmp_.Native("two/top")); }));
    Sync();
    EXPECT_THAT(Errors(), testing::IsEmpty());
    EXPECT_EQ(tmp_.Read("two/top/b/y.txt"), "y");
    EXPECT_FALSE(tmp_.Exists("two/top/a"));
}
