// kelvosync between a local folder and a folder on a real removable or
// network file system (exFAT, FAT32, NTFS, sshfs): a first sync, a run that
// must copy nothing, an edit on each side and a conflict, with contents and
// modification times checked on both sides after every run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CliHarness.h"
#include "Mounts.h"

namespace {

namespace fs = std::filesystem;
using kvfs::Kind;
using kvfs::Mounted;

const std::string kLib = ".kelvosync.lib";
constexpr int64_t kNs = 1000000000;
// Whole seconds well in the past (an odd number, which FAT cannot hold).
const int64_t kT = (static_cast<int64_t>(std::time(nullptr)) - 100000) | 1;

// What a user sees of a file: its content and its modification time.
struct FileState {
    std::string content;
    int64_t mtimeNs = 0;
};
using Tree = std::map<std::string, FileState>;  // relative path -> state

bool IsOurs(const std::string& relative) {
    const std::string name = fs::path(relative).filename().string();
    return name == kLib || name.rfind(".kvsync", 0) == 0 || name.rfind(".kelvosync", 0) == 0;
}

// Every file of a tree but our own history and temporary files, and
// nothing under a trash folder or a file system's own folders.
Tree Files(const std::string& root) {
    Tree t;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name.rfind(".Trash", 0) == 0 || name == "lost+found" ||
                                   name == "System Volume Information" || name == "$RECYCLE.BIN")) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        const std::string relative = fs::relative(it->path(), root).string();
        if (IsOurs(relative)) continue;
        struct stat st {};
        stat(it->path().c_str(), &st);
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        t[relative] = FileState{ss.str(), int64_t{st.st_mtim.tv_sec} * kNs + st.st_mtim.tv_nsec};
    }
    return t;
}

// A snapshot of a tree on the mounted file system, its inode numbers left
// out: FUSE drivers give a file a new one whenever the kernel has forgotten
// it, which a run's own reading of the tree may well cause.
kvcli::Snapshot TakeMounted(const std::string& root) {
    kvcli::Snapshot s = kvcli::Take(root);
    for (auto& [path, entry] : s) entry.inode = 0;
    return s;
}

// Writes a file with both of its times given (some file systems take a time
// given alone as "now" for the other).
void WriteFile(const std::string& root, const std::string& relative, const std::string& content,
               int64_t mtimeNs) {
    const fs::path p = fs::path(root) / relative;
    fs::create_directories(p.parent_path());
    {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << content;
    }
    const timespec ts{static_cast<time_t>(mtimeNs / kNs), static_cast<long>(mtimeNs % kNs)};
    const timespec both[2] = {ts, ts};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), both, 0), 0)
        << "cannot stamp " << p << ": " << std::strerror(errno);
}

struct RunCounts {
    int toDir2 = 0;  // files added or replaced in dir2
    int toDir1 = 0;
    int deleted = 0;
    std::vector<std::string> errors;
    std::string text;  // for messages
};

// What the JSON lines of a finished sync tell.
RunCounts Counted(const kvcli::Result& r) {
    RunCounts c;
    c.text = r.out + r.err;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::optional<kvcli::Json> j = kvcli::ParseJson(line);
        if (!j) continue;
        const std::string event = (*j)["event"].s;
        const bool towardDir2 = (*j)["direction"].s == "toDir2";
        if (event == "fileAdded" || event == "fileModified") ++(towardDir2 ? c.toDir2 : c.toDir1);
        if (event == "fileDeleted") ++c.deleted;
        if (event == "fileError") c.errors.push_back((*j)["path"].s + ": " + (*j)["description"].s);
    }
    return c;
}

RunCounts Sync(const std::string& dir1, const std::string& dir2,
               const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"sync", dir1, dir2, "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    kvcli::Result r = kvcli::Run(args);
    RunCounts c = Counted(r);
    // Done (0), or done with files that failed (1).
    EXPECT_EQ(r.code, c.errors.empty() ? 0 : 1) << c.text;
    return c;
}

std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& e : v) s += "\n  " + e;
    return s;
}

// How far apart two times of the same file may be when one of them lies on
// `kind`: the engine keeps whole seconds, and FAT holds even seconds only.
int64_t WindowNs(Kind kind) {
    return kind == Kind::Fat32 ? 2 * kNs : kNs;
}

class RealFs : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        std::string skip;
        mounted_ = Mounted::Make(GetParam(), skip);
        if (!mounted_) GTEST_SKIP() << kvfs::KindName(GetParam()) << ": " << skip;
        local_ = mounted_->LocalFolder("local");
        remote_ = mounted_->Point() + "/Sync";
        fs::create_directories(remote_);
    }
    void TearDown() override { mounted_.reset(); }

    // Files made on the local side and on the mounted side before the first
    // run: odd seconds, fractions of a second, an old date, nested folders,
    // a name with a space and a letter outside ASCII.
    void Seed() {
        WriteFile(local_, "a.txt", "alpha", kT * kNs + 700000000);
        WriteFile(local_, "Sub/b.txt", "bravo", (kT + 1) * kNs);
        WriteFile(local_, "Sub/Deeper/c.bin", std::string(65536, '\x5a'),
                  (kT + 2) * kNs + 250000000);
        WriteFile(local_, "old report.txt", "from the last century", 929448001 * kNs);
        WriteFile(local_, "caf\xc3\xa9.txt", "accent", (kT + 4) * kNs);
        WriteFile(remote_, "fromStick.txt", "made on the other side", (kT + 5) * kNs);
        WriteFile(remote_, "Sub/fromStick2.txt", "also there", (kT + 7) * kNs + 500000000);
        seededLocal_ = Files(local_);
        seededRemote_ = Files(remote_);
    }

    // An edit on the mounted side: the file written anew (fusefat would
    // keep the old bytes past the new end of a file opened to truncate).
    void EditRemote(const std::string& relative, const std::string& content, int64_t mtimeNs) {
        if (mounted_->Fusefat()) fs::remove(fs::path(remote_) / relative);
        WriteFile(remote_, relative, content, mtimeNs);
    }

    // The local files whose names the mounted file system refuses.
    bool Refused(const std::string& path) const {
        return mounted_->Fusefat() &&
               std::any_of(path.begin(), path.end(), [](char c) { return c & 0x80; });
    }

    // A run's errors are exactly one per file whose name the mounted file
    // system refuses, each naming that file: the run goes on with the rest.
    void ExpectOnlyRefusals(const RunCounts& run) {
        std::size_t refused = 0;
        for (const auto& [path, state] : seededLocal_) refused += Refused(path) ? 1 : 0;
        EXPECT_EQ(run.errors.size(), refused) << Joined(run.errors);
        for (const std::string& e : run.errors) {
            bool named = false;
            for (const auto& [path, state] : seededLocal_)
                named |= Refused(path) && e.find(path) != std::string::npos;
            EXPECT_TRUE(named) << "an error for a file the file system takes: " << e;
        }
    }

    // Both sides hold the same files with the same contents, and times
    // within what the mounted file system can hold.
    void ExpectInStep(const Tree& local, const Tree& remote) {
        std::size_t refused = 0;
        for (const auto& [path, l] : local) refused += Refused(path) ? 1 : 0;
        EXPECT_EQ(local.size(), remote.size() + refused);
        for (const auto& [path, r] : remote)
            EXPECT_TRUE(local.count(path))
                << path << " is on " << kvfs::KindName(GetParam()) << " only";
        for (const auto& [path, l] : local) {
            if (Refused(path)) continue;
            SCOPED_TRACE(path);
            auto it = remote.find(path);
            if (it == remote.end()) {
                ADD_FAILURE() << "missing on " << kvfs::KindName(GetParam());
                continue;
            }
            EXPECT_EQ(l.content, it->second.content);
            EXPECT_LT(std::llabs(l.mtimeNs - it->second.mtimeNs), WindowNs(GetParam()))
                << "local " << l.mtimeNs << " vs " << it->second.mtimeNs;
        }
    }

    // The files a side started with kept their times (to the whole second
    // the engine keeps: a file copied onto a side gets whole seconds).
    static void ExpectTimesKept(const Tree& before, const Tree& now) {
        for (const auto& [path, b] : before) {
            SCOPED_TRACE(path);
            auto it = now.find(path);
            ASSERT_NE(it, now.end());
            EXPECT_EQ(b.mtimeNs, it->second.mtimeNs);
        }
    }

    void FirstSync() {
        Seed();
        RunCounts first = Sync(local_, remote_);
        ExpectOnlyRefusals(first);
        EXPECT_EQ(first.toDir2, static_cast<int>(seededLocal_.size() - first.errors.size()))
            << first.text;
        EXPECT_EQ(first.toDir1, static_cast<int>(seededRemote_.size())) << first.text;
        const Tree local = Files(local_);
        const Tree remote = Files(remote_);
        ExpectInStep(local, remote);
        ExpectTimesKept(seededLocal_, local);
        ExpectTimesKept(seededRemote_, remote);
    }

    // A run that must find nothing to do and leave both sides as they are.
    void ExpectNoChangeRun(const char* when, const std::vector<std::string>& extra = {}) {
        SCOPED_TRACE(when);
        const Tree local = Files(local_);
        const Tree remote = Files(remote_);
        RunCounts again = Sync(local_, remote_, extra);
        ExpectOnlyRefusals(again);
        EXPECT_EQ(again.toDir2, 0) << again.text;
        EXPECT_EQ(again.toDir1, 0) << again.text;
        EXPECT_EQ(again.deleted, 0) << again.text;
        ExpectTimesKept(local, Files(local_));
        ExpectTimesKept(remote, Files(remote_));
    }

    std::unique_ptr<Mounted> mounted_;
    std::string local_;
    std::string remote_;
    Tree seededLocal_;
    Tree seededRemote_;
};

TEST_P(RealFs, FirstSyncKeepsEveryTimeAndTheNextRunCopiesNothing) {
    FirstSync();
    ExpectNoChangeRun("second run");
    ExpectNoChangeRun("third run");
    // A merge compares the two sides' times directly, without the history:
    // a copy whose time the file system rounded is no older than its source.
    ExpectNoChangeRun("a merge", {"--merge"});
    ExpectNoChangeRun("a sync after the merge");
}

TEST_P(RealFs, AnEditOnEachSideAndAConflictCarryOverAndSettle) {
    FirstSync();

    // An edit on each side travels in its own direction only.
    WriteFile(local_, "a.txt", "alpha, edited here", (kT + 100) * kNs + 300000000);
    EditRemote("Sub/b.txt", "bravo, edited there", (kT + 101) * kNs);
    {
        RunCounts edits = Sync(local_, remote_);
        ExpectOnlyRefusals(edits);
        EXPECT_EQ(edits.toDir2, 1) << edits.text;
        EXPECT_EQ(edits.toDir1, 1) << edits.text;
        const Tree local = Files(local_);
        const Tree remote = Files(remote_);
        EXPECT_EQ(remote.at("a.txt").content, "alpha, edited here");
        EXPECT_EQ(local.at("Sub/b.txt").content, "bravo, edited there");
        EXPECT_EQ(local.at("a.txt").mtimeNs, (kT + 100) * kNs + 300000000);
        ExpectInStep(local, remote);
    }
    ExpectNoChangeRun("after the edits");

    // The same file edited on both sides: the newer version ends on both.
    WriteFile(local_, "Sub/Deeper/c.bin", "changed here first", (kT + 200) * kNs);
    EditRemote("Sub/Deeper/c.bin", "changed there later", (kT + 203) * kNs);
    {
        RunCounts conflict = Sync(local_, remote_);
        ExpectOnlyRefusals(conflict);
        const Tree local = Files(local_);
        const Tree remote = Files(remote_);
        EXPECT_EQ(local.at("Sub/Deeper/c.bin").content, "changed there later");
        EXPECT_EQ(remote.at("Sub/Deeper/c.bin").content, "changed there later");
        ExpectInStep(local, remote);
    }
    ExpectNoChangeRun("after the conflict");
}

// The changes a run's JSON lines name, as "kind direction path": those
// planned (a plan's, or the plan a sync with --json announces first), or
// those done.
std::vector<std::string> Changes(const std::string& out, bool planned) {
    std::vector<std::string> changes;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::optional<kvcli::Json> j = kvcli::ParseJson(line);
        if (!j) continue;
        const std::string event = (*j)["event"].s;
        std::string kind;
        if (planned) {
            if (event == "planned") kind = (*j)["kind"].s;
        } else if (event == "fileAdded") {
            kind = "add";
        } else if (event == "fileModified") {
            kind = "replace";
        } else if (event == "fileDeleted") {
            kind = "delete";
        }
        if (kind.empty()) continue;
        changes.push_back(kind + " " + (*j)["direction"].s + " " + (*j)["path"].s);
    }
    std::sort(changes.begin(), changes.end());
    return changes;
}

// A plan leaves both folders exactly as they were (the mounted folder's own
// time and listing included: nothing is made there to find out how finely
// it keeps times), a --confirm run the user declines leaves everything
// below their tops as it was, and the sync after them does exactly what the
// plan showed, down to edits of one second (two on FAT) that only the right
// time step tells apart.
TEST_P(RealFs, APlanWritesNothingAndShowsWhatTheSyncThenDoes) {
    FirstSync();
    const int64_t step = WindowNs(GetParam()) / kNs;
    // Each edit moves a time by one step only; one file is new on the
    // mounted side, one local file is gone.
    WriteFile(local_, "a.txt", "alpha, edited a second later", (kT + 1) * kNs);
    const int64_t stickTime = Files(remote_).at("fromStick.txt").mtimeNs;
    EditRemote("fromStick.txt", "made there, edited", stickTime + step * kNs);
    WriteFile(remote_, "Sub/newOnStick.txt", "new there", (kT + 11) * kNs);
    fs::remove(fs::path(local_) / "old report.txt");
    const kvcli::Snapshot local = kvcli::Take(local_);
    const kvcli::Snapshot remote = TakeMounted(remote_);

    kvcli::Result plan = kvcli::Run({"plan", local_, remote_, "--json"});
    ASSERT_EQ(plan.code, 0) << plan.out << plan.err;
    EXPECT_EQ(kvcli::Diff(local, kvcli::Take(local_)), "") << "plan";
    EXPECT_EQ(kvcli::Diff(remote, TakeMounted(remote_)), "") << "plan";

    // A sync makes its run lock at the top of each folder and removes it;
    // putting the folder's time back after that is not something every
    // FUSE file system allows (its times are cached): below the top,
    // nothing may change.
    kvcli::Result declined = kvcli::Run({"sync", local_, remote_, "--confirm"}, "n\n");
    EXPECT_EQ(declined.code, 3) << declined.out << declined.err;
    auto below = [](kvcli::Snapshot s) {
        s.erase("");
        return s;
    };
    EXPECT_EQ(kvcli::Diff(below(local), below(kvcli::Take(local_))), "") << "declined --confirm";
    EXPECT_EQ(kvcli::Diff(below(remote), below(TakeMounted(remote_))), "") << "declined --confirm";

    // fusefat refuses names outside ASCII: the local one it never took is
    // planned again each run, and fails again.
    std::vector<std::string> planned = Changes(plan.out, true);
    std::erase_if(planned, [&](const std::string& change) { return Refused(change); });
    const std::vector<std::string> expected = {
        "add toDir1 " + local_ + "/Sub/newOnStick.txt",
        "delete toDir2 " + remote_ + "/old report.txt",
        "replace toDir1 " + local_ + "/fromStick.txt",
        "replace toDir2 " + remote_ + "/a.txt",
    };
    EXPECT_EQ(planned, expected) << plan.out;

    RunCounts sync = Sync(local_, remote_);
    ExpectOnlyRefusals(sync);
    EXPECT_EQ(Changes(sync.text, false), planned) << sync.text;
    ExpectInStep(Files(local_), Files(remote_));
    ExpectNoChangeRun("after the planned run");
}

// A copy lands by a rename that must not replace what is there. FUSE
// answers the flag for that with EINVAL, and a copy then looks first and
// renames plainly: asked once, a root remembers that for the rest of the
// run, so the first sync asks at most once for the mounted folder, however
// many files it copies there.
TEST_P(RealFs, ARenameThatMustNotReplaceIsTriedOnceARunWhereItIsMissing) {
    if (!kvfs::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
    Seed();
    for (int i = 0; i < 6; ++i)
        WriteFile(local_, "More/f" + std::to_string(i) + ".txt", "more", (kT + i) * kNs);
    const std::string log = mounted_->LocalFolder("strace") + "/renames.log";
    kvfs::Cmd run = kvfs::Sh("strace -f -e trace=renameat2 -o " + kvfs::Quote(log) + " " +
                             kvfs::Quote(kvcli::ProgramPath()) + " sync " + kvfs::Quote(local_) +
                             " " + kvfs::Quote(remote_) + " --json");
    std::ifstream in(log);
    std::string line;
    int tried = 0, refused = 0;
    while (std::getline(in, line)) {
        if (line.find("renameat2(") == std::string::npos) continue;
        if (line.find("RENAME_NOREPLACE") == std::string::npos) continue;
        ++tried;
        if (line.find("EINVAL") != std::string::npos) ++refused;
    }
    std::size_t copiedThere = 0;
    for (const auto& [path, state] : Files(remote_))
        copiedThere += seededRemote_.count(path) ? 0 : 1;
    EXPECT_GE(copiedThere, 8u) << run.out;
    EXPECT_LE(refused, 1) << tried << " renames asked for no replacing\n" << run.out;
    ExpectInStep(Files(local_), Files(remote_));
}

// Copies made ahead of their turn go into files without a name only where
// the file system is a local one known to keep times: on these each goes
// under its temporary name and is renamed into place, as before, and none
// is left.
TEST_P(RealFs, CopiesOntoThisFileSystemGetATemporaryNameAndNoneIsLeft) {
    if (!kvfs::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
    Seed();
    for (int i = 0; i < 12; ++i)
        WriteFile(local_, "More/f" + std::to_string(i) + ".txt", "more", (kT + i) * kNs);
    const std::string log = mounted_->LocalFolder("strace") + "/unnamed.log";
    kvfs::Cmd run = kvfs::Sh("strace -f -y -e trace=openat,linkat -o " + kvfs::Quote(log) + " " +
                             kvfs::Quote(kvcli::ProgramPath()) + " sync " + kvfs::Quote(local_) +
                             " " + kvfs::Quote(remote_) + " --json");
    std::ifstream in(log);
    std::string line;
    int unnamedThere = 0;
    while (std::getline(in, line)) {
        if (line.find(remote_) == std::string::npos) continue;
        if (line.find("O_TMPFILE") != std::string::npos || line.find("linkat(") == 0 ||
            line.find(" linkat(") != std::string::npos)
            ++unnamedThere;
    }
    EXPECT_EQ(unnamedThere, 0) << run.out;
    ExpectInStep(Files(local_), Files(remote_));
    for (const std::string& side : {local_, remote_}) {
        for (const auto& e : fs::recursive_directory_iterator(side))
            EXPECT_NE(e.path().filename().string().rfind(".kvsync-tmp-", 0), 0u) << e.path();
    }
}

// Two local names that differ only in letter case cannot both live on a
// file system that ignores it (FAT, exFAT), and the engine tells paths
// apart without regard to case on every side: the run reports the clash by
// both names, leaves both alone and never copies one over the other on
// either side.
TEST_P(RealFs, NamesDifferingOnlyInCaseAreNeverCopiedOverEachOther) {
    WriteFile(local_, "Notes/Readme.txt", "the first", kT * kNs);
    WriteFile(local_, "Notes/README.txt", "the second", (kT + 2) * kNs);
    const Tree before = Files(local_);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        kvcli::Result r = kvcli::Run({"sync", local_, remote_, "--json"});
        const std::string said = r.out + r.err;
        // Both are skipped entries: named, left alone, the rest goes on.
        EXPECT_EQ(r.code, 0) << said;
        EXPECT_NE(said.find("/Notes/Readme.txt"), std::string::npos) << said;
        EXPECT_NE(said.find("/Notes/README.txt"), std::string::npos) << said;
        EXPECT_NE(said.find("differs only in letter case"), std::string::npos) << said;
        const Tree local = Files(local_);
        EXPECT_EQ(local.size(), before.size());
        for (const auto& [path, b] : before) {
            SCOPED_TRACE(path);
            ASSERT_TRUE(local.count(path));
            EXPECT_EQ(local.at(path).content, b.content);
            EXPECT_EQ(local.at(path).mtimeNs, b.mtimeNs);
        }
        // Whatever reached the other side is one whole version, never the
        // second written over the first.
        for (const auto& [path, state] : Files(remote_)) {
            SCOPED_TRACE(path);
            auto it = before.find(path);
            ASSERT_NE(it, before.end()) << "unexpected file on the other side";
            EXPECT_EQ(state.content, it->second.content);
        }
    }
}

// A run that waits for its confirmation while the kernel forgets the files
// it scanned (memory pressure does that to the files of a large tree):
// FUSE drivers then give the same unchanged files new inode numbers, which
// must not make the run take them for files the user changed meanwhile.
TEST_P(RealFs, FilesTheKernelForgotDuringTheRunAreStillTheFilesTheScanSaw) {
    if (access("/proc/sys/vm/drop_caches", W_OK) != 0)
        GTEST_SKIP() << "needs root to make the kernel forget files (/proc/sys/vm/drop_caches)";
    FirstSync();
    WriteFile(local_, "a.txt", "alpha, edited here", (kT + 100) * kNs);
    EditRemote("Sub/b.txt", "bravo, edited there", (kT + 101) * kNs);
    fs::remove(fs::path(local_) / "old report.txt");

    kvcli::Running run({"sync", local_, remote_, "--json", "--confirm"});
    ASSERT_TRUE(run.WaitForStderr("Type y", 30)) << "no confirmation asked";
    std::ofstream("/proc/sys/vm/drop_caches") << "2\n";
    run.Write("y\n");
    const kvcli::Result r = run.Finish();
    const RunCounts done = Counted(r);
    EXPECT_EQ(done.toDir2, 1) << r.out << r.err;
    EXPECT_EQ(done.toDir1, 1) << r.out << r.err;
    EXPECT_EQ(done.deleted, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find("changed during the run"), std::string::npos) << r.out;
    const Tree local = Files(local_);
    const Tree remote = Files(remote_);
    EXPECT_EQ(remote.at("a.txt").content, "alpha, edited here");
    EXPECT_EQ(local.at("Sub/b.txt").content, "bravo, edited there");
    EXPECT_FALSE(remote.count("old report.txt"));
    ExpectInStep(local, remote);
}

// The files a run removes or replaces on the mounted side are closed by
// then: a FUSE file system asked to remove a file that is still open keeps
// it under a name of its own (".fuse_hidden...") until the close, which a
// user's listing meanwhile shows, and for good when the close is lost. The
// run is traced with the paths of its descriptors (strace -y).
TEST_P(RealFs, NothingOnTheMountedSideIsRemovedOrReplacedWhileOpen) {
    if (!kvfs::HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
    FirstSync();
    WriteFile(local_, "a.txt", "alpha, edited here", (kT + 100) * kNs);
    fs::remove(fs::path(local_) / "old report.txt");
    WriteFile(local_, "Sub/new.txt", "new here", (kT + 102) * kNs);
    const std::string log = mounted_->LocalFolder("strace") + "/removals.log";
    kvfs::Cmd run =
        kvfs::Sh("strace -f -y -o " + kvfs::Quote(log) +
                 " -e trace=open,openat,close,unlink,unlinkat,rename,renameat,renameat2 " +
                 kvfs::Quote(kvcli::ProgramPath()) + " sync " + kvfs::Quote(local_) + " " +
                 kvfs::Quote(remote_));
    // Done (0), or done but for the names fusefat refuses (1).
    ASSERT_LE(run.code, 1) << run.out;

    // fd -> path of what the process holds open; a path an unlink or the
    // target of a rename names, as "folder/name".
    const std::regex opened(R"re((?:open|openat)\(.*= (\d+)<([^>]*)>\s*$)re");
    const std::regex resumed(R"re(<\.\.\. (?:open|openat) resumed>.*= (\d+)<([^>]*)>\s*$)re");
    const std::regex closed(R"re(close\((\d+)<)re");
    const std::regex unlinkAt(R"re(unlinkat\(\S+<([^>]*)>, "([^"]*)")re");
    const std::regex unlinkAbs(R"re(unlink\("([^"]*)")re");
    const std::regex renameAt(R"re(renameat2?\(\S+<[^>]*>, "[^"]*", \S+<([^>]*)>, "([^"]*)")re");
    const std::regex renameAbs(R"re(rename\("[^"]*", "([^"]*)")re");
    auto join = [](const std::string& folder, const std::string& name) {
        return name.rfind('/', 0) == 0 ? name : folder + "/" + name;
    };
    std::map<std::string, std::string> open;
    std::ifstream in(log);
    std::string line;
    int removals = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        std::string target;
        if (std::regex_search(line, m, unlinkAt) || std::regex_search(line, m, renameAt)) {
            target = join(m[1], m[2]);
        } else if (std::regex_search(line, m, unlinkAbs) || std::regex_search(line, m, renameAbs)) {
            target = m[1];
        } else if (std::regex_search(line, m, closed)) {
            open.erase(m[1]);
        } else if (std::regex_search(line, m, resumed) || std::regex_search(line, m, opened)) {
            open[m[1]] = m[2];
        }
        if (target.empty() || target.rfind(mounted_->Point(), 0) != 0) continue;
        ++removals;
        for (const auto& [fd, path] : open)
            EXPECT_NE(path, target) << "removed or replaced while open as " << fd << ": " << line;
    }
    // The trace saw the run's removals there: its lock, the replaced copy,
    // the deleted file, the history's last version.
    EXPECT_GE(removals, 3) << run.out;
    EXPECT_FALSE(Files(remote_).count("old report.txt"));
    ExpectInStep(Files(local_), Files(remote_));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, RealFs,
                         ::testing::Values(Kind::ExFat, Kind::Fat32, Kind::Ntfs, Kind::Sshfs),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(kvfs::KindName(info.param));
                         });

}  // namespace
