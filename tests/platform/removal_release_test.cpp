// Files whose last name a run's changes remove (deletions, renames over an
// old copy) are freed on a thread of their own: the names go at once, the
// replaced content never shows again, and no descriptor of a removed file
// outlives the run's changes (a volume can be unmounted when a run returns).

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TempDir.h"
#include "kelvo/platform/FileSystem.h"

namespace {

using namespace kelvo::platform;

// This process's descriptors of removed files below `folder`.
int RemovedFilesHeld(const std::string& folder) {
    int held = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return -1;
    while (dirent* e = readdir(fds)) {
        if (e->d_name[0] == '.') continue;
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string path(target, static_cast<std::size_t>(n));
        if (path.starts_with(folder) && path.ends_with(" (deleted)")) ++held;
    }
    closedir(fds);
    return held;
}

class RemovalReleaseTest : public ::testing::Test {
  protected:
    std::shared_ptr<FileSystem> fs = RealFileSystem();
    kvtest::TempDir dir;

    std::string E(const std::string& relative) const { return dir.Engine(relative); }
    std::string Content(int i) const {
        return std::string(8192 + i, static_cast<char>('a' + i % 26));
    }

    void SetUp() override {
        if (access("/proc/self/fd", R_OK) != 0)
            GTEST_SKIP() << "no /proc: descriptors cannot be seen";
        struct statfs st {};
        ASSERT_EQ(statfs(dir.Native("").c_str(), &st), 0);
        const auto magic = static_cast<unsigned long>(st.f_type);
        if (magic != 0xEF53 && magic != 0x58465342 && magic != 0x9123683E)
            GTEST_SKIP()
                << "the temporary folder is not on ext4, XFS or Btrfs, where removed files "
                   "are freed on their own thread";
    }
};

// More files than wait to be freed at once, removed both ways.
TEST_F(RemovalReleaseTest, RemovedNamesGoAtOnceAndTheirFilesAreFreedByTheEndOfTheChanges) {
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) {
        dir.Write("gone/f" + std::to_string(i), Content(i));
        dir.Write("kept/f" + std::to_string(i), Content(i));
        dir.Write("kept/new" + std::to_string(i), Content(i + 1));
    }
    fs->HoldFolders(true);
    for (int i = 0; i < kFiles; ++i) {
        const std::string n = std::to_string(i);
        fs->DeleteFile(E("gone/f" + n));
        EXPECT_FALSE(std::filesystem::exists(dir.Native("gone/f" + n)));
        fs->Rename(E("kept/new" + n), E("kept/f" + n), true);
        EXPECT_EQ(dir.Read("kept/f" + n), Content(i + 1));
        EXPECT_FALSE(std::filesystem::exists(dir.Native("kept/new" + n)));
    }
    fs->HoldFolders(false);
    EXPECT_EQ(RemovedFilesHeld(dir.Native("")), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Native("gone")));
}

// Outside a run's changes, and for a file that keeps another name, nothing
// is held at all; the other name keeps the content.
TEST_F(RemovalReleaseTest, NothingIsHeldOutsideARunOrForAFileWithAnotherName) {
    dir.Write("alone", Content(1));
    fs->DeleteFile(E("alone"));
    EXPECT_EQ(RemovedFilesHeld(dir.Native("")), 0);

    dir.Write("linked", Content(2));
    ASSERT_EQ(link(dir.Native("linked").c_str(), dir.Native("other").c_str()), 0);
    fs->HoldFolders(true);
    fs->DeleteFile(E("linked"));
    EXPECT_EQ(RemovedFilesHeld(dir.Native("")), 0);
    fs->HoldFolders(false);
    EXPECT_EQ(dir.Read("other"), Content(2));
}

}  // namespace
