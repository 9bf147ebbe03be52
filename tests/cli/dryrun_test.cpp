// The file system of `kelvosync plan`: writes stay in memory or are refused,
// and the disk never changes.

#include <gtest/gtest.h>

#include <functional>

#include "../../host/DryRunFileSystem.cpp"  // the unit under test (host code)
#include "CliHarness.h"
#include "TempDir.h"
#include "kelvo/platform/Attributes.h"

namespace {

using kelvo::platform::OpenMode;

// Puts the dry-run file system over a real temporary folder and checks that the view through it
// may change while the disk may not. SetUp fills the folder and takes a snapshot; the tests then
// make their changes through fs, and TearDown compares a second snapshot with the first, so a
// stray write fails a test whose own checks passed. Calls on dir look at the disk itself, calls on
// fs at the view over it.
class DryRun : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.Write("real.txt", "real content", 1600000000);
        dir.MakeDir("sub");
        // Taken after the two entries are made, or they would count as changes in TearDown.
        before = kvcli::Take(dir.Native());
    }
    void TearDown() override { EXPECT_EQ(kvcli::Diff(before, kvcli::Take(dir.Native())), ""); }

    std::string Read(const std::string& path) {
        auto f = fs.Open(path, OpenMode::Read);
        std::string out(1024, '\0');
        // Cut to the bytes read, so "abc" gives a string of 3, not 1024; longer content would be
        // truncated.
        out.resize(f->Read(out.data(), out.size()));
        return out;
    }

    kvtest::TempDir dir;
    kvcli::Snapshot before;
    kvhost::DryRunFileSystem fs{kelvo::platform::RealFileSystem()};
};

TEST_F(DryRun, ANewFileLivesInMemoryUntilDeleted) {
    const std::string lib = dir.Engine(".kelvosync.lib");
    {
        auto f = fs.Open(lib, OpenMode::Write);
        f->Write("abc", 3);
        f->Close();
    }
    fs.SetAttributes(lib, kelvo::platform::attr::kHidden);
    // Stops the test here if the entry is gone, since the next line dereferences the optional.
    ASSERT_TRUE(fs.GetAttributes(lib).has_value());
    EXPECT_TRUE(*fs.GetAttributes(lib) & kelvo::platform::attr::kHidden);
    EXPECT_EQ(Read(lib), "abc");
    EXPECT_FALSE(dir.Exists(".kelvosync.lib"));
    fs.DeleteFile(lib);
    EXPECT_FALSE(fs.GetAttributes(lib).has_value());
}

TEST_F(DryRun, DeletingARealFileOnlyHidesIt) {
    const std::string real = dir.Engine("real.txt");
    fs.Recycle(real);
    EXPECT_FALSE(fs.GetAttributes(real).has_value());
    EXPECT_THROW(fs.Open(real, OpenMode::Read), kelvo::Error);
    for (const auto& e : fs.List(dir.Engine("*.*"), 0xff).entries) EXPECT_NE(e.name, "real.txt");
    EXPECT_TRUE(dir.Exists("real.txt"));
}

TEST_F(DryRun, ProbeFilesOfAFolderTestStayInMemory) {
    const std::string probe = fs.CreateUniqueFile(dir.Engine("sub"), "tst");
    EXPECT_TRUE(fs.GetAttributes(probe).has_value());
    fs.Open(probe, OpenMode::Write)->Write("x", 1);
    fs.DeleteFile(probe);
    // A file held in memory still needs an existing folder, so probing a missing one fails.
    EXPECT_THROW(fs.CreateUniqueFile(dir.Engine("missing"), "tst"), kelvo::Error);
}

TEST_F(DryRun, EveryChangeToARealEntryIsRefused) {
    const std::string real = dir.Engine("real.txt");
    // The lambdas hold real by reference and run only in the loop below.
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"copy", [&] { fs.CopyFile(real, dir.Engine("copy.txt")); }},
        {"rename", [&] { fs.Rename(real, dir.Engine("moved.txt"), false); }},
        {"rename folder", [&] { fs.Rename(dir.Engine("sub"), dir.Engine("sub2"), false); }},
        {"new folder", [&] { fs.CreateFolder(dir.Engine("new")); }},
        {"remove folder", [&] { fs.RemoveFolder(dir.Engine("sub")); }},
        {"time stamp", [&] { fs.SetLastWriteTime(real, 0); }},
        {"append", [&] { fs.Open(real, OpenMode::Append); }},
    };
    for (const auto& [what, write] : writes) {
        EXPECT_THROW(write(), kelvo::Error) << what;
    }
    // Seven refused calls must count as exactly 7, one for each throw.
    EXPECT_EQ(fs.Refused(), static_cast<int>(writes.size()));
}

}  // namespace
