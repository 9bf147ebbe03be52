// The scan removes the temporary files of runs that are no longer running,
// whichever way it lists the trees, and a dry run removes nothing.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "DeadProcess.h"
#include "ScriptedUI.h"
#include "TempDir.h"
#include "kelvo/CSyncEngine.h"

namespace {

using kvtest::DeadPid;
using kvtest::Hex;

TEST(LeftoverScan, TemporaryFilesOfEndedRunsGoUnlessTheRunIsDry) {
    struct Case {
        const char* name;
        bool showUI;  // the scan that asks the user on errors lists on this thread
        bool dryRun;
        bool removed;
    };
    const Case cases[] = {
        {"both trees filed at once", false, false, true},
        {"one tree after the other", true, false, true},
        {"a dry run", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir tmp;
        tmp.Write("one/sub/f.txt", "f", 1700000000);
        tmp.MakeDir("two");
        const std::string dead = "one/sub/.kvsync-tmp-copy-" + Hex(DeadPid()) + "-1";
        const std::string alive = "two/.kvsync-tmp-" + Hex(static_cast<long>(getpid())) + "-2";
        tmp.Write(dead, "partial");
        tmp.Write(alive, "in use");

        kelvo::CSyncEngine engine;
        engine.SetPath1(tmp.Engine("one"));
        engine.SetPath2(tmp.Engine("two"));
        engine.SetLibName(".kvtest.lib");
        engine.SetUserInterface(std::make_shared<kvtest::ScriptedUI>());
        engine.SetShowUI(c.showUI);
        engine.SetDebugMode(c.dryRun);
        engine.LoadLibs();
        engine.LoadPhysicalDirs();
        EXPECT_EQ(tmp.Exists(dead), !c.removed);
        EXPECT_TRUE(tmp.Exists(alive));
        EXPECT_TRUE(tmp.Exists("one/sub/f.txt"));
    }
}

}  // namespace
