// A copy made without a name below a root: nothing shows in its folder
// until it is named, a copy let go unnamed leaves nothing, and naming it
// never replaces an entry that is there.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileSystem.h"
#include "kelvo/platform/FileTime.h"

namespace {

using namespace kelvo::platform;
namespace stdfs = std::filesystem;

constexpr int64_t kT0 = 1700000000;

// The entries of a folder, by name.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for (auto it = stdfs::directory_iterator("/proc/self/fd"); it != stdfs::directory_iterator();
         ++it)
        ++n;
    return n;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class UnnamedCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.Write("src/a.txt", "the content of a", kT0 + 7);
        ASSERT_EQ(chmod(dir_.Native("src/a.txt").c_str(), 0640), 0);
        dir_.MakeDir("dst/sub");
        fs_->ConfineTo({dir_.Engine("src"), dir_.Engine("dst")});
        // What the file system opens once for the process is open already.
        fs_->Stat(dir_.Engine("/"), false);
        fs_->Stat(dir_.Engine("src/a.txt"), false);
    }

    // A copy of src/a.txt without a name beside dst/<relative>; skips the
    // test where the folder's file system cannot make one.
    std::unique_ptr<UnnamedCopy> Copy(const std::string& beside) {
        std::unique_ptr<UnnamedCopy> copy =
            fs_->CopyUnnamed(dir_.Engine("src/a.txt"), dir_.Engine("dst/" + beside));
        return copy;
    }

    kvtest::TempDir dir_;
    std::shared_ptr<FileSystem> fs_ = RealFileSystem();
};

TEST_F(UnnamedCopyTest, ShowsNowhereUntilNamedAndThenHoldsTheSourcesContentModeAndTime) {
    const std::size_t descriptors = OpenDescriptors();
    std::unique_ptr<UnnamedCopy> copy = Copy("sub/a.tmp");
    if (!copy) GTEST_SKIP() << "the temporary folder's file system makes no file without a name";
    EXPECT_EQ(Names(dir_.Native("dst/sub")), std::vector<std::string>{});
    EXPECT_TRUE(copy->result.timeKeptByRename);
    EXPECT_EQ(copy->result.sourceTime, UnixToFileTime(kT0 + 7, 0));
    EXPECT_EQ(copy->result.lastWriteTime, UnixToFileTime(kT0 + 7, 0));

    fs_->NameCopy(*copy, dir_.Engine("dst/sub/a.txt"));
    EXPECT_EQ(Names(dir_.Native("dst/sub")), std::vector<std::string>{"a.txt"});
    struct stat st {};
    ASSERT_EQ(stat(dir_.Native("dst/sub/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, kT0 + 7);
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(Read(dir_.Native("dst/sub/a.txt")), "the content of a");
    // Named, the copy holds no descriptor any more.
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // Once named it cannot be named a second time.
    EXPECT_THROW(fs_->NameCopy(*copy, dir_.Engine("dst/sub/again.txt")), kelvo::Error);
    EXPECT_FALSE(stdfs::exists(dir_.Native("dst/sub/again.txt")));
}

TEST_F(UnnamedCopyTest, ACopyLetGoWithoutANameLeavesNothing) {
    const std::size_t descriptors = OpenDescriptors();
    std::unique_ptr<UnnamedCopy> copy = Copy("a.tmp");
    if (!copy) GTEST_SKIP() << "the temporary folder's file system makes no file without a name";
    copy.reset();
    EXPECT_EQ(Names(dir_.Native("dst")), std::vector<std::string>{"sub"});
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// The entry in the way (the name itself, another letter case of it, a
// folder, a link) stays as it was, and so does the copy, which may still be
// named elsewhere in its folder.
TEST_F(UnnamedCopyTest, NamingItNeverReplacesWhatIsThere) {
    struct Case {
        const char* what;
        const char* in_the_way;  // made in dst/sub
        const char* name;        // the name given
    };
    for (const Case c : {Case{"the name", "file", "x.txt"}, Case{"another case", "file", "X.TXT"},
                         Case{"a folder", "folder", "x.txt"}, Case{"a link", "link", "x.txt"}}) {
        SCOPED_TRACE(c.what);
        stdfs::remove_all(dir_.Native("dst/sub"));
        dir_.MakeDir("dst/sub");
        const std::string there = dir_.Native("dst/sub/x.txt");
        if (std::string(c.in_the_way) == "file") dir_.Write("dst/sub/x.txt", "the user's", kT0);
        if (std::string(c.in_the_way) == "folder") dir_.MakeDir("dst/sub/x.txt");
        if (std::string(c.in_the_way) == "link") {
            ASSERT_EQ(symlink("/nowhere", there.c_str()), 0);
        }
        std::unique_ptr<UnnamedCopy> copy = Copy("sub/a.tmp");
        if (!copy) GTEST_SKIP() << "the file system makes no file without a name";
        try {
            fs_->NameCopy(*copy, dir_.Engine(std::string("dst/sub/") + c.name));
            ADD_FAILURE() << "named over an existing entry";
        } catch (const kelvo::Error& e) {
            EXPECT_EQ(e.Number(), 58) << e.Description();
            EXPECT_NE(e.Description().find(c.name), std::string::npos) << e.Description();
        }
        EXPECT_EQ(Names(dir_.Native("dst/sub")), std::vector<std::string>{"x.txt"});
        if (std::string(c.in_the_way) == "file") {
            EXPECT_EQ(Read(there), "the user's");
        }
        if (std::string(c.in_the_way) == "link") {
            EXPECT_TRUE(stdfs::is_symlink(there));
        }
        fs_->NameCopy(*copy, dir_.Engine("dst/sub/y.txt"));
        EXPECT_EQ(Read(dir_.Native("dst/sub/y.txt")), "the content of a");
    }
}

// The folder the copy was made in moved away and another one took its
// path: the copy goes into neither.
TEST_F(UnnamedCopyTest, AFolderReplacedMeanwhileTakesNoCopy) {
    std::unique_ptr<UnnamedCopy> copy = Copy("sub/a.tmp");
    if (!copy) GTEST_SKIP() << "the file system makes no file without a name";
    stdfs::rename(dir_.Native("dst/sub"), dir_.Native("dst/moved"));
    dir_.MakeDir("dst/sub");
    EXPECT_THROW(fs_->NameCopy(*copy, dir_.Engine("dst/sub/a.txt")), kelvo::Error);
    EXPECT_EQ(Names(dir_.Native("dst/sub")), std::vector<std::string>{});
    EXPECT_EQ(Names(dir_.Native("dst/moved")), std::vector<std::string>{});
}

TEST_F(UnnamedCopyTest, BelowNoRootTheCallerCopiesToANameOfItsOwn) {
    dir_.MakeDir("elsewhere");
    EXPECT_EQ(fs_->CopyUnnamed(dir_.Engine("src/a.txt"), dir_.Engine("elsewhere/a.tmp")), nullptr);
    EXPECT_EQ(Names(dir_.Native("elsewhere")), std::vector<std::string>{});
}

// A missing source fails as the copy to a name does, naming the source.
TEST_F(UnnamedCopyTest, AMissingSourceFailsNamingIt) {
    try {
        fs_->CopyUnnamed(dir_.Engine("src/gone.txt"), dir_.Engine("dst/a.tmp"));
        ADD_FAILURE() << "no failure";
    } catch (const kelvo::Error& e) {
        EXPECT_EQ(e.Number(), 53) << e.Description();
        EXPECT_NE(e.Description().find("gone.txt"), std::string::npos) << e.Description();
    }
    EXPECT_EQ(Names(dir_.Native("dst")), std::vector<std::string>{"sub"});
}

// A process without the right to link a descriptor itself names its copies
// through /proc: the same copy, the same refusals.
TEST_F(UnnamedCopyTest, WithoutTheRightToLinkADescriptorTheCopyIsNamedThroughProc) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give up a capability in a child";
    if (!Copy("probe.tmp")) GTEST_SKIP() << "the file system makes no file without a name";
    dir_.Write("dst/sub/taken.txt", "the user's", kT0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0) _exit(10);
        data[CAP_DAC_READ_SEARCH / 32].effective &= ~(1u << (CAP_DAC_READ_SEARCH % 32));
        if (syscall(SYS_capset, &header, data) != 0) _exit(11);
        try {
            std::unique_ptr<UnnamedCopy> copy = Copy("sub/a.tmp");
            if (!copy) _exit(12);
            try {
                fs_->NameCopy(*copy, dir_.Engine("dst/sub/taken.txt"));
                _exit(13);
            } catch (const kelvo::Error& e) {
                if (e.Number() != 58) _exit(14);
            }
            fs_->NameCopy(*copy, dir_.Engine("dst/sub/a.txt"));
        } catch (...) {
            _exit(15);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Read(dir_.Native("dst/sub/a.txt")), "the content of a");
    EXPECT_EQ(Read(dir_.Native("dst/sub/taken.txt")), "the user's");
}

// On tmpfs (mounted here where the test may) copies are made without a
// name; the mount is undone with the test.
TEST_F(UnnamedCopyTest, OnTmpfsTheCopyIsMadeWithoutAName) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
    dir_.MakeDir("dst/mem");
    if (mount("kvtest", dir_.Native("dst/mem").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{dir_.Native("dst/mem")};
    fs_->ConfineTo({dir_.Engine("src"), dir_.Engine("dst")});
    std::unique_ptr<UnnamedCopy> copy = Copy("mem/a.tmp");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Names(dir_.Native("dst/mem")), std::vector<std::string>{});
    fs_->NameCopy(*copy, dir_.Engine("dst/mem/a.txt"));
    EXPECT_EQ(Read(dir_.Native("dst/mem/a.txt")), "the content of a");
}

}  // namespace
