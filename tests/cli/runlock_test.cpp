// One run per pair of folders at a time, through the kelvosync program: a
// second run is refused while the first goes on unharmed, a lock left by a
// killed run is taken over, and plan and status say when a run is going on.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "CliHarness.h"
#include "DeadProcess.h"
#include "TempDir.h"

namespace {

using kvtest::DeadPid;

namespace fs = std::filesystem;
using kvcli::Result;
using testing::HasSubstr;
using testing::Not;

const std::string kLib = ".kelvosync.lib";
const std::string kLock = ".kvsync-lock";
const int64_t kT = static_cast<int64_t>(std::time(nullptr)) - 100000;

std::string HostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

void WriteLock(const std::string& path, long pid, const std::string& host) {
    std::ofstream out(path);
    out << "kelvosync run lock\npid=" << pid << "\nhost=" << host
        << "\nstarted=2026-01-02 03:04:05 UTC\nend\n";
}

class RunLockCli : public testing::Test {
  protected:
    Result Sync(std::vector<std::string> extra = {}, const std::string& input = "") {
        std::vector<std::string> args{"sync", a.Native(), b.Native()};
        args.insert(args.end(), extra.begin(), extra.end());
        return kvcli::Run(args, input);
    }

    kvtest::TempDir a, b, c;
};

TEST_F(RunLockCli, ASecondRunIsRefusedWhileTheFirstGoesOnUnharmed) {
    a.Write("x.txt", "from a", kT);
    b.Write("y.txt", "from b", kT);
    kvcli::Running first({"sync", a.Native(), b.Native(), "--confirm"});
    ASSERT_TRUE(first.WaitForStderr("Type y", 20));
    EXPECT_TRUE(a.Exists(kLock));
    EXPECT_TRUE(b.Exists(kLock));
    const kvcli::Snapshot beforeA = kvcli::Take(a.Native());
    const kvcli::Snapshot beforeB = kvcli::Take(b.Native());

    // The same pair, and a pair that shares one folder with it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"sync", a.Native(), b.Native()},
          std::vector<std::string>{"sync", c.Native(), b.Native()},
          std::vector<std::string>{"reset", a.Native(), c.Native()}}) {
        SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
        Result second = kvcli::Run(args);
        EXPECT_EQ(second.code, 2) << second.err;
        EXPECT_THAT(second.out + second.err, HasSubstr("is being synchronized by another run"));
        EXPECT_THAT(second.out + second.err, HasSubstr("on host " + HostName()));
        EXPECT_EQ(kvcli::Diff(beforeA, kvcli::Take(a.Native())), "");
        EXPECT_EQ(kvcli::Diff(beforeB, kvcli::Take(b.Native())), "");
        EXPECT_FALSE(c.Exists(kLock));
    }

    // plan and status take no lock and say that a run is going on.
    for (const char* command : {"plan", "status"}) {
        SCOPED_TRACE(command);
        Result r = kvcli::Run({command, a.Native(), b.Native()});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_THAT(r.out + r.err, HasSubstr("A run is synchronizing " + a.Native() + " now"));
        EXPECT_TRUE(a.Exists(kLock));
        // The lock file is the run's, not a file to synchronize.
        EXPECT_THAT(r.out, Not(HasSubstr(kLock)));
    }

    first.Write("y\n");
    Result r = first.Finish();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(b.Read("x.txt"), "from a");
    EXPECT_EQ(a.Read("y.txt"), "from b");
    EXPECT_FALSE(a.Exists(kLock));
    EXPECT_FALSE(b.Exists(kLock));

    // Free again: nothing to say, and the next run goes through.
    Result plan = kvcli::Run({"plan", a.Native(), b.Native()});
    EXPECT_THAT(plan.out + plan.err, Not(HasSubstr("A run is synchronizing")));
    EXPECT_EQ(Sync().code, 0);
}

TEST_F(RunLockCli, ALockLeftByAKilledRunIsTakenOver) {
    a.Write("x.txt", "from a", kT);
    kvcli::Running killed({"sync", a.Native(), b.Native(), "--confirm"});
    ASSERT_TRUE(killed.WaitForStderr("Type y", 20));
    killed.Signal(SIGKILL);
    EXPECT_EQ(killed.Finish().code, 128 + SIGKILL);
    ASSERT_TRUE(a.Exists(kLock));

    Result r = Sync();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out + r.err, HasSubstr("Took over the lock of " + a.Native() +
                                         " left by a run that is no longer running"));
    EXPECT_EQ(b.Read("x.txt"), "from a");
    EXPECT_FALSE(a.Exists(kLock));
    EXPECT_FALSE(b.Exists(kLock));
}

TEST_F(RunLockCli, AStaleLockIsTakenOverOnlyWhenItsRunIsSurelyGone) {
    struct Case {
        const char* name;
        long pid;
        std::string host;
        bool heldOpen;  // the holder keeps the lock file locked, as a live run does
        bool takenOver;
    };
    const Case cases[] = {
        {"a process of this host that is gone", DeadPid(), HostName(), false, true},
        {"a living process of this host", static_cast<long>(getpid()), HostName(), true, false},
        // Whether it lives cannot be told from here.
        {"a process of another host", DeadPid(), "elsewhere.example", false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        kvtest::TempDir x, y;
        x.Write("f.txt", "f", kT);
        WriteLock(x.Native(kLock), k.pid, k.host);
        const int held = k.heldOpen ? open(x.Native(kLock).c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (k.heldOpen) {
            ASSERT_EQ(flock(held, LOCK_EX), 0);
        }
        Result r = kvcli::Run({"sync", x.Native(), y.Native()});
        if (k.takenOver) {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_THAT(r.out + r.err, HasSubstr("Took over the lock"));
            EXPECT_TRUE(y.Exists("f.txt"));
            EXPECT_FALSE(x.Exists(kLock));
        } else {
            EXPECT_EQ(r.code, 2) << r.err;
            EXPECT_THAT(r.out + r.err, HasSubstr("process " + std::to_string(k.pid)));
            EXPECT_FALSE(y.Exists("f.txt"));
            EXPECT_TRUE(x.Exists(kLock));
            EXPECT_FALSE(y.Exists(kLock));
        }
        if (k.host != HostName()) {
            EXPECT_THAT(r.out + r.err, HasSubstr("remove " + x.Native(kLock)));
        }
        if (held >= 0) close(held);
    }
}

// A run stopped by a signal while it waits for its confirmation, or ended
// by an error, takes its locks with it; a second signal, which ends the
// program at once, does too.
TEST_F(RunLockCli, TheLocksGoWhenARunIsStoppedOrFails) {
    struct Case {
        const char* name;
        int signal;  // 0: no signal, the run fails on a broken history
        bool twice;
    };
    const Case cases[] = {
        {"Ctrl+C", SIGINT, false},        {"SIGTERM", SIGTERM, false},
        {"SIGHUP", SIGHUP, false},        {"Ctrl+C twice", SIGINT, true},
        {"SIGTERM twice", SIGTERM, true}, {"a broken history", 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        kvtest::TempDir x, y;
        x.Write("f.txt", "f", kT);
        if (k.signal == 0) {
            x.Write(kLib, "not a history\n", kT);
            Result r = kvcli::Run({"sync", x.Native(), y.Native()});
            EXPECT_NE(r.code, 0) << r.err;
            EXPECT_THAT(r.out + r.err, HasSubstr(x.Native(kLib)));
        } else {
            kvcli::Running run({"sync", x.Native(), y.Native(), "--confirm"});
            ASSERT_TRUE(run.WaitForStderr("Type y", 20));
            ASSERT_TRUE(x.Exists(kLock));
            ASSERT_TRUE(y.Exists(kLock));
            run.Signal(k.signal);
            if (k.twice) {
                run.WaitForStderr("quit at once", 5);
                run.Signal(k.signal);
            }
            Result r = run.Finish();
            if (k.twice) {
                // Whichever came first: the clean stop or the second signal.
                EXPECT_TRUE(r.code == 130 || r.code == 128 + k.signal) << r.code << r.err;
            } else {
                EXPECT_EQ(r.code, 130) << r.err;
            }
        }
        EXPECT_FALSE(x.Exists(kLock));
        EXPECT_FALSE(y.Exists(kLock));
        EXPECT_FALSE(y.Exists("f.txt"));
        // Nothing to take over: the next run goes through without a note.
        if (k.signal != 0) {
            Result next = kvcli::Run({"sync", x.Native(), y.Native()});
            EXPECT_EQ(next.code, 0) << next.err;
            EXPECT_THAT(next.out + next.err, Not(HasSubstr("Took over")));
            EXPECT_EQ(y.Read("f.txt"), "f");
        }
    }
}

}  // namespace
