// Per-root time steps: from the file system's type, or from the times the
// scan finds on the root, never from anything written there; and the
// tolerance of time comparisons that follows from them, down to two whole
// runs between a folder and a FAT-like side that keeps even seconds.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine.h"
#include "EventLog.h"
#include "ScriptedUI.h"
#include "TempDir.h"
#include "TimeResolution.h"
#include "kelvo/CSyncEngine.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileSystem.h"
#include "kelvo/platform/FileTime.h"

namespace {

using kelvo::engine::kTicksPerSecond;
using kelvo::engine::RootTimeStep;
using kelvo::engine::SameTime;
using kelvo::engine::StepOfTime;
using kelvo::engine::ToleranceSeconds;
using kelvo::engine::TypeTimeStep;
using kelvo::platform::UnixToFileTime;
using testing::IsEmpty;

constexpr int64_t kSecond = kTicksPerSecond;

TEST(TimeStep, ATimeShowsTheCoarsestStepItLiesOn) {
    struct Case {
        const char* what;
        int64_t time;
        int64_t step;
    } cases[] = {
        {"100 ns (ext4, NTFS)", UnixToFileTime(1276605297, 123456700), 1},
        {"microseconds", UnixToFileTime(1276605297, 123456000), 10},
        {"milliseconds", UnixToFileTime(1276605297, 123000000), kSecond / 1000},
        {"10 ms (exFAT)", UnixToFileTime(1276605297, 120000000), kSecond / 100},
        {"an odd second (sshfs)", UnixToFileTime(1276605297, 0), kSecond},
        {"an even second (FAT)", UnixToFileTime(1276605296, 0), 2 * kSecond},
        {"before 1970, odd", UnixToFileTime(-3, 0), kSecond},
        {"before 1970, a fraction", UnixToFileTime(-4, 500000000), kSecond / 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StepOfTime(c.time), c.step);
    }
}

// The type decides where it tells; else the finest step the root's times
// show; a root that shows none is taken as keeping even seconds.
TEST(TimeStep, ARootsStepIsItsTypesElseWhatItsTimesShow) {
    struct Case {
        const char* what;
        int64_t type, seen, step;
    } cases[] = {
        {"ext4, whatever its times", 1, 2 * kSecond, 1},
        {"FAT", 2 * kSecond, 0, 2 * kSecond},
        {"exFAT", kSecond / 100, kSecond, kSecond / 100},
        {"FUSE, times on whole seconds", 0, kSecond, kSecond},
        {"FUSE, times on even seconds only", 0, 2 * kSecond, 2 * kSecond},
        {"FUSE, a time with a fraction", 0, 10, 10},
        {"FUSE, nothing on it", 0, 0, 2 * kSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RootTimeStep(c.type, c.seen), c.step);
    }
}

TEST(TimeStep, ToleranceIsWhatTheCoarserRootCannotTellApart) {
    struct Case {
        int64_t step1, step2, seconds;
    } cases[] = {
        {1, 1, 0},           {1, kSecond / 100, 0}, {kSecond, 1, 0},
        {2 * kSecond, 1, 1}, {1, 2 * kSecond, 1},   {2 * kSecond, kSecond, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.step1) + " / " + std::to_string(c.step2));
        EXPECT_EQ(ToleranceSeconds(c.step1, c.step2), c.seconds);
    }
    EXPECT_TRUE(SameTime(100, 101, 1));
    EXPECT_TRUE(SameTime(101, 100, 1));
    EXPECT_FALSE(SameTime(100, 102, 1));
    EXPECT_FALSE(SameTime(100, 101, 0));
}

// A side that behaves like FAT: it keeps even seconds only (times are cut
// down when stamped or copied), and offers no host path, so only its times
// tell what it keeps.
class EvenSecondsFileSystem : public kelvo::platform::ForwardingFileSystem {
  public:
    EvenSecondsFileSystem(std::string root)
        : ForwardingFileSystem(kelvo::platform::RealFileSystem()), root_(std::move(root)) {}

    void SetLastWriteTime(const std::string& path, int64_t fileTime) override {
        Target().SetLastWriteTime(path, OnThisSide(path) ? Cut(fileTime) : fileTime);
    }
    kelvo::platform::CopyResult CopyFile(
        const std::string& source, const std::string& destination,
        const kelvo::platform::CopyProgress& progress = nullptr) override {
        kelvo::platform::CopyResult copied = Target().CopyFile(source, destination, progress);
        if (OnThisSide(destination)) {
            copied.lastWriteTime = Cut(copied.lastWriteTime);
            Target().SetLastWriteTime(destination, copied.lastWriteTime);
        }
        return copied;
    }
    std::optional<std::string> HostPath(const std::string& path) override {
        if (OnThisSide(path)) return std::nullopt;
        return Target().HostPath(path);
    }

  private:
    bool OnThisSide(const std::string& path) const { return path.rfind(root_, 0) == 0; }
    static int64_t Cut(int64_t t) {
        int64_t s = 0, ns = 0;
        kelvo::platform::FileTimeToUnix(t, s, ns);
        return UnixToFileTime(s - (s % 2 + 2) % 2, 0);
    }
    std::string root_;
};

// The step of a side whose type tells nothing, found by a scan that writes
// nothing at all: from the times of its files at any depth.
class UnknownTypeSide : public testing::Test {
  protected:
    // Offers no host path for the stick (no type to read) and refuses, and
    // counts, every write.
    class ReadOnly : public kelvo::platform::ForwardingFileSystem {
      public:
        ReadOnly(std::string root)
            : ForwardingFileSystem(kelvo::platform::RealFileSystem()), root_(std::move(root)) {}
        std::optional<std::string> HostPath(const std::string& path) override {
            if (path.rfind(root_, 0) == 0) return std::nullopt;
            return Target().HostPath(path);
        }
        std::unique_ptr<kelvo::platform::File> Open(const std::string& path,
                                                    kelvo::platform::OpenMode mode) override {
            if (mode != kelvo::platform::OpenMode::Read) Refuse(path);
            return Target().Open(path, mode);
        }
        void SetAttributes(const std::string& path, uint32_t) override { Refuse(path); }
        kelvo::platform::CopyResult CopyFile(const std::string&, const std::string& to,
                                             const kelvo::platform::CopyProgress&) override {
            Refuse(to);
        }
        void DeleteFile(const std::string& path) override { Refuse(path); }
        void CreateFolder(const std::string& path) override { Refuse(path); }
        void RemoveFolder(const std::string& path) override { Refuse(path); }
        void Rename(const std::string& from, const std::string&, bool) override { Refuse(from); }
        void SetLastWriteTime(const std::string& path, int64_t) override { Refuse(path); }
        std::string CreateUniqueFile(const std::string& folder, const std::string&) override {
            Refuse(folder);
        }
        void Recycle(const std::string& path) override { Refuse(path); }
        std::vector<std::string> writes;

      private:
        [[noreturn]] void Refuse(const std::string& path) {
            writes.push_back(path);
            throw kelvo::Error(kelvo::err::kPermissionDenied, "Permission denied: " + path);
        }
        std::string root_;
    };

    void SetUp() override {
        tmp_.MakeDir("local");
        tmp_.MakeDir("stick");
        tmp_.Write("local/exact.txt", "x", 1700000001);
        fs_ = std::make_shared<ReadOnly>(tmp_.Engine("stick"));
        engine_.SetFileSystem(fs_);
        engine_.SetPath1(tmp_.Engine("local"));
        engine_.SetPath2(tmp_.Engine("stick"));
        engine_.SetLibName(".kvtest.lib");
        engine_.SetEventSink(&rec_);
        engine_.SetUserInterface(std::make_shared<kvtest::ScriptedUI>());
    }
    static void Stamp(const std::string& path, int64_t seconds, long nanoseconds) {
        const timespec t[2] = {{static_cast<time_t>(seconds), nanoseconds},
                               {static_cast<time_t>(seconds), nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
    // The stick's step as a scan finds it; the root folder's own time is
    // stamped with a fraction first, which must not count either.
    int64_t StickStep() {
        Stamp(tmp_.Native("stick"), 1700000003, 123456700);
        engine_.LoadPhysicalDirs();
        EXPECT_THAT(fs_->writes, IsEmpty());
        const kelvo::engine::Engine& e = kelvo::engine::Internals(engine_);
        EXPECT_EQ(e.dir1.timeStep, 1);  // a local folder: known by its type
        return e.dir2.timeStep;
    }

    kvtest::TempDir tmp_;
    std::shared_ptr<ReadOnly> fs_;
    kvtest::Recorder rec_;
    kelvo::CSyncEngine engine_;
};

TEST_F(UnknownTypeSide, NothingOnItIsTakenAsEvenSeconds) {
    EXPECT_EQ(StickStep(), 2 * kSecond);
}

TEST_F(UnknownTypeSide, EvenSecondsEverywhereAreTakenAsEvenSeconds) {
    tmp_.Write("stick/a.txt", "a", 1700000000);
    tmp_.Write("stick/Sub/b.txt", "b", 1700000004);
    Stamp(tmp_.Native("stick/Sub"), 1700000010, 0);
    EXPECT_EQ(StickStep(), 2 * kSecond);
}

TEST_F(UnknownTypeSide, OneOddSecondDeepDownMakesItWholeSeconds) {
    tmp_.Write("stick/a.txt", "a", 1700000000);
    tmp_.Write("stick/Sub/Deeper/b.txt", "b", 1700000007);
    Stamp(tmp_.Native("stick/Sub/Deeper"), 1700000010, 0);
    Stamp(tmp_.Native("stick/Sub"), 1700000010, 0);
    EXPECT_EQ(StickStep(), kSecond);
}

// Folder times may be made up by the file system (or changed by the run's
// own lock and history file): only file times count.
TEST_F(UnknownTypeSide, FolderTimesCountForNothing) {
    tmp_.Write("stick/a.txt", "a", 1700000000);
    tmp_.MakeDir("stick/Empty");
    Stamp(tmp_.Native("stick/Empty"), 1700000003, 10000000);
    EXPECT_EQ(StickStep(), 2 * kSecond);
}

TEST_F(UnknownTypeSide, AFractionOfASecondMakesItFiner) {
    tmp_.Write("stick/a.txt", "a", 1700000000);
    tmp_.Write("stick/b.txt", "b", 1700000000);
    Stamp(tmp_.Native("stick/b.txt"), 1700000002, 10000000);  // 10 ms
    EXPECT_EQ(StickStep(), kSecond / 100);
}

TEST(TimeStep, ALocalFileSystemIsKnownByItsTypeWithoutWritingAnything) {
    kvtest::TempDir dir;
    struct stat before {};
    ASSERT_EQ(stat(dir.Native().c_str(), &before), 0);
    EXPECT_EQ(TypeTimeStep(*kelvo::platform::RealFileSystem(), dir.Engine()), 1);
    struct stat after {};
    ASSERT_EQ(stat(dir.Native().c_str(), &after), 0);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
}

// A local folder and a side keeping even seconds, the engine between them.
class EvenSecondsPair : public testing::Test {
  protected:
    static constexpr int64_t kT = 1700000001;  // odd

    void SetUp() override {
        tmp_.MakeDir("local");
        tmp_.MakeDir("stick");
        tmp_.Write("local/odd.txt", "odd", kT);
        tmp_.Write("local/Sub/odd2.txt", "odd too", kT + 2);
        tmp_.Write("stick/even.txt", "even", kT + 5);  // even: the stick holds no other
        fs_ = std::make_shared<EvenSecondsFileSystem>(tmp_.Engine("stick"));
        engine_.SetFileSystem(fs_);
        engine_.SetPath1(tmp_.Engine("local"));
        engine_.SetPath2(tmp_.Engine("stick"));
        engine_.SetLibName(".kvtest.lib");
        engine_.SetEventSink(&rec_);
        engine_.SetUserInterface(std::make_shared<kvtest::ScriptedUI>());
        engine_.SetAllowCopyToDir1(true);
        engine_.SetAllowCopyToDir2(true);
        engine_.SetAllowDeleteFromDir1(true);
        engine_.SetAllowDeleteFromDir2(true);
    }
    void Sync() {
        rec_.Clear();
        engine_.LoadLibs();
        engine_.LoadPhysicalDirs();
        ASSERT_TRUE(engine_.Synchronize());
        engine_.SaveLibs();
    }
    void Merge() {
        rec_.Clear();
        engine_.LoadPhysicalDirs();
        ASSERT_TRUE(engine_.SuperSynchronize());
        engine_.SaveLibs();
    }
    // The records of a side's history that the last run took as edited.
    std::vector<std::string> Modified(bool stick) {
        const kelvo::engine::Engine& e = kelvo::engine::Internals(engine_);
        std::vector<std::string> out;
        for (const auto& r : *(stick ? e.dir2 : e.dir1).library)
            if (r->Status() == kelvo::SyncLibItem_Modified) out.push_back(r->File());
        return out;
    }
    void ExpectTimesKept() {
        EXPECT_EQ(kvtest::MtimeOf(tmp_.Native("local/odd.txt")), kT);
        EXPECT_EQ(kvtest::MtimeOf(tmp_.Native("local/Sub/odd2.txt")), kT + 2);
        EXPECT_EQ(kvtest::MtimeOf(tmp_.Native("stick/odd.txt")), kT - 1);
        EXPECT_EQ(kvtest::MtimeOf(tmp_.Native("local/even.txt")), kT + 5);
    }

    kvtest::TempDir tmp_;
    std::shared_ptr<EvenSecondsFileSystem> fs_;
    kvtest::Recorder rec_;
    kelvo::CSyncEngine engine_;
};

// The first run copies each way; later runs copy nothing and see no edit on
// either side, and every file keeps its time.
TEST_F(EvenSecondsPair, RoundedTimesAreNoEditOnTheNextRuns) {
    Sync();
    EXPECT_EQ(rec_.Results().size(), 3u) << testing::PrintToString(rec_.Results());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Sync();
        EXPECT_THAT(rec_.Results(), IsEmpty());
        EXPECT_THAT(Modified(true), IsEmpty());
        EXPECT_THAT(Modified(false), IsEmpty());
    }
    ExpectTimesKept();
    // A real edit still travels.
    tmp_.Write("local/odd.txt", "odd, edited", kT + 11);
    Sync();
    EXPECT_EQ(rec_.Results().size(), 1u) << testing::PrintToString(rec_.Results());
    EXPECT_EQ(tmp_.Read("stick/odd.txt"), "odd, edited");
}

// Each side's times are compared with its own history within its own step:
// the local side keeps exact times, so an edit one second after the last
// run travels to the stick (and comes back from it as no edit).
TEST_F(EvenSecondsPair, ALocalEditOneSecondLaterIsAnEdit) {
    Sync();
    tmp_.Write("local/odd.txt", "odd, edited at once", kT + 1);
    Sync();
    EXPECT_EQ(rec_.Results().size(), 1u) << testing::PrintToString(rec_.Results());
    EXPECT_EQ(tmp_.Read("stick/odd.txt"), "odd, edited at once");
    EXPECT_EQ(kvtest::MtimeOf(tmp_.Native("stick/odd.txt")), kT + 1);
    Sync();
    EXPECT_THAT(rec_.Results(), IsEmpty());
    EXPECT_EQ(tmp_.Read("local/odd.txt"), "odd, edited at once");
    EXPECT_EQ(kvtest::MtimeOf(tmp_.Native("local/odd.txt")), kT + 1);
}

// A merge compares the two sides' times directly: a copy the stick rounded
// down is not older than its source.
TEST_F(EvenSecondsPair, AMergeAfterAMergeCopiesNothing) {
    Merge();
    EXPECT_EQ(rec_.Results().size(), 3u) << testing::PrintToString(rec_.Results());
    Merge();
    EXPECT_THAT(rec_.Results(), IsEmpty());
    ExpectTimesKept();
}

}  // namespace
