// A synchronized root is confined by the kernel: below it no operation
// passes a symbolic link, whenever the link appeared, and no path is too
// long to be reached.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "ConfineCases.h"

namespace kvconfine {
namespace {

namespace err = kelvo::err;

TEST_F(ConfineTest, EveryOperationThroughALinkFailsAndNamesThePath) {
    EveryOperationThroughALinkFails(*this);
}

TEST_F(ConfineTest, TheLinkItselfIsAnEntryLikeAnyOther) {
    // Listed as a link, never followed; removing it removes only the link.
    Listing listing = fs->List(R("*.*"), attr::kDirectory);
    bool seen = false;
    for (const DirEntry& e : listing.entries)
        if (e.name == "link") {
            seen = true;
            EXPECT_EQ(e.attributes & attr::kReparsePoint, attr::kReparsePoint);
        }
    EXPECT_TRUE(seen);
    fs->DeleteFile(R("link"));
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir.Native("root/link"))));
    EXPECT_TRUE(dir.Exists("outside/f.txt"));
}

TEST_F(ConfineTest, OutsideEveryRootLinksAreFollowedAsBefore) {
    // The temporary folder or the trash may lie behind a link of the
    // system's own; paths below no root keep the host's rules.
    dir.MakeDir("free");
    ASSERT_EQ(symlink(dir.Native("outside").c_str(), dir.Native("free/link").c_str()), 0);
    auto in = fs->Open(dir.Engine("free/link/f.txt"), OpenMode::Read);
    char buffer[32];
    EXPECT_EQ(in->Read(buffer, sizeof buffer), 12u);
}

TEST_F(ConfineTest, ARootThatIsALinkIsTheFolderItNames) {
    ASSERT_EQ(symlink(dir.Native("root").c_str(), dir.Native("named").c_str()), 0);
    fs->ConfineTo({dir.Engine("named")});
    fs->CopyFile(dir.Engine("named/x.txt"), dir.Engine("named/a/y.txt"));
    EXPECT_EQ(dir.Read("root/a/y.txt"), "inside");
    EXPECT_NE(Failure([&] { fs->DeleteFile(dir.Engine("named/link/f.txt")); }), "");
    EXPECT_TRUE(dir.Exists("outside/f.txt"));
}

TEST_F(ConfineTest, TheRootOpenedForTheRunIsTheOneUsedThroughout) {
    // The root's folder is replaced by a link to the outside after the run
    // opened it: the run goes on in the folder it opened.
    const auto before = Picture(dir.Native("outside"));
    ASSERT_EQ(rename(dir.Native("root").c_str(), dir.Native("moved").c_str()), 0);
    ASSERT_EQ(symlink(dir.Native("outside").c_str(), dir.Native("root").c_str()), 0);
    fs->CopyFile(R("x.txt"), R("f.txt"));
    fs->DeleteFile(R("x.txt"));
    EXPECT_EQ(dir.Read("moved/f.txt"), "inside");
    EXPECT_FALSE(dir.Exists("moved/x.txt"));
    EXPECT_EQ(Picture(dir.Native("outside")), before);
    // A new run opens the root anew.
    fs->ConfineTo({dir.Engine("root")});
    EXPECT_TRUE(fs->GetAttributes(R("f.txt")).has_value());
}

TEST_F(ConfineTest, ALinkSwappedInAfterTheLookIsStillRefused) {
    // The folder was real when it was looked at; by the time of the change
    // it is a link.
    dir.Write("root/real/f.txt", "mine");
    EXPECT_TRUE(fs->GetAttributes(R("real/f.txt")).has_value());
    ASSERT_EQ(rename(dir.Native("root/real").c_str(), dir.Native("real-away").c_str()), 0);
    ASSERT_EQ(symlink(dir.Native("outside").c_str(), dir.Native("root/real").c_str()), 0);
    const auto before = Picture(dir.Native("outside"));
    EXPECT_NE(Failure([&] { fs->DeleteFile(R("real/f.txt")); }), "");
    EXPECT_NE(Failure([&] { fs->CopyFile(R("x.txt"), R("real/f.txt")); }), "");
    EXPECT_EQ(Picture(dir.Native("outside")), before);
}

// ------------------------------------------------------------ held folders

TEST_F(ConfineTest, AHeldFolderReplacedByALinkIsRefused) {
    AHeldFolderReplacedByALinkIsRefused(*this);
}

TEST_F(ConfineTest, AFolderHeldInOneRunIsReachedAnewInTheNext) {
    AFolderHeldInOneRunIsReachedAnewInTheNext(*this);
}

// While folders are held, names are found and refused as ever: a file that
// appeared in a held folder is not replaced by a rename that must not
// replace, a name in another letter case is the file it names, and a folder
// this process renamed is not reached under its old name.
TEST_F(ConfineTest, WhileFoldersAreHeldNamesAreWhatTheDiskHolds) {
    dir.Write("root/a/Known.txt", "known");
    dir.MakeDir("root/a/c");
    fs->HoldFolders(true);
    Reach(*this, "a");

    dir.Write("root/a/late.txt", "written by the user meanwhile");
    fs->CopyFile(R("x.txt"), R("a/temp.txt"));
    const std::string refused =
        Failure([&] { fs->Rename(R("a/temp.txt"), R("a/late.txt"), false); });
    EXPECT_NE(refused.find(R("a/late.txt")), std::string::npos) << refused;
    EXPECT_EQ(dir.Read("root/a/late.txt"), "written by the user meanwhile");
    const std::string otherCase =
        Failure([&] { fs->Rename(R("a/temp.txt"), R("a/LATE.TXT"), false); });
    EXPECT_NE(otherCase.find(R("a/LATE.TXT")), std::string::npos) << otherCase;
    EXPECT_EQ(dir.Read("root/a/late.txt"), "written by the user meanwhile");

    fs->Rename(R("a/temp.txt"), R("a/KNOWN.TXT"), true);
    EXPECT_EQ(dir.Read("root/a/Known.txt"), "inside");
    EXPECT_FALSE(dir.Exists("root/a/temp.txt"));

    // The folder renamed, and one held below it that shows no change.
    Reach(*this, "a/c");
    fs->Rename(R("a"), R("b"), false);
    for (const std::string folder : {"a", "a/c"}) {
        SCOPED_TRACE(folder);
        EXPECT_NE(Failure([&] { fs->CopyFile(R("x.txt"), R(folder + "/new.txt")); }), "");
        EXPECT_FALSE(fs->Stat(R(folder + "/warmed.txt"), false).has_value());
    }
    EXPECT_FALSE(dir.Exists("root/b/new.txt"));
    EXPECT_FALSE(dir.Exists("root/b/c/new.txt"));
    fs->HoldFolders(false);
}

// Another program moves a folder above a held one out of the root while
// folders are held: the held folder itself shows no change, yet nothing is
// written into it or removed from it where it went.
TEST_F(ConfineTest, AFolderMovedOutOfTheRootAboveAHeldOneIsNotActedIn) {
    dir.Write("root/p/q/f.txt", "held");
    fs->HoldFolders(true);
    fs->CopyFile(R("x.txt"), R("p/q/first.txt"));
    ASSERT_EQ(rename(dir.Native("root/p").c_str(), dir.Native("moved-away").c_str()), 0);
    EXPECT_NE(Failure([&] { fs->CopyFile(R("x.txt"), R("p/q/second.txt")); }), "");
    EXPECT_NE(Failure([&] { fs->DeleteFile(R("p/q/f.txt")); }), "");
    EXPECT_NE(Failure([&] { fs->Rename(R("p/q/first.txt"), R("p/q/renamed.txt"), false); }), "");
    fs->HoldFolders(false);
    EXPECT_FALSE(dir.Exists("moved-away/q/second.txt"));
    EXPECT_EQ(dir.Read("moved-away/q/f.txt"), "held");
    EXPECT_TRUE(dir.Exists("moved-away/q/first.txt"));
    EXPECT_FALSE(dir.Exists("moved-away/q/renamed.txt"));
}

// ------------------------------------------------------------ long paths

TEST_F(ConfineTest, PathsLongerThanTheHostLimitBelowARoot) {
    dir.MakeDir("root/long");
    LongPathsWork(*fs, R("long"));
}

TEST_F(ConfineTest, PathsLongerThanTheHostLimitBelowNoRoot) {
    dir.MakeDir("free");
    LongPathsWork(*fs, dir.Engine("free"));
}

TEST_F(ConfineTest, ANameLongerThanTheFileSystemTakesIsAnErrorNamingIt) {
    const std::string name = R(std::string(300, 'n'));
    for (const auto& op : std::vector<std::function<void()>>{
             [&] { fs->CreateFolder(name); },
             [&] { fs->Open(name, OpenMode::Write); },
             [&] { fs->CopyFile(R("x.txt"), name); },
             [&] { fs->Rename(R("x.txt"), name, false); },
         }) {
        const std::string failure = Failure(op);
        EXPECT_NE(failure.find("too long"), std::string::npos) << failure;
        EXPECT_NE(failure.find(name), std::string::npos) << failure;
    }
    EXPECT_EQ(dir.Read("root/x.txt"), "inside");
}

// --------------------------------------------------- source checked in copy

// Copies a large source while another thread keeps changing it, until a
// copy was seen to fail (a copy may be over before the change shows); a
// failed copy names the source and leaves nothing behind.
void CopyWhileChanging(ConfineTest& t, FileSystem& fs, const std::string& source,
                       const std::string& target, const std::function<void(int fd)>& change) {
    const std::string host = t.dir.Native("root/big.bin");
    bool refused = false;
    for (int attempt = 0; attempt < 20 && !refused; ++attempt) {
        int fd = open(host.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        std::atomic<bool> stop{false};
        std::atomic<int> changes{0};
        std::thread writer([&] {
            while (!stop.load()) {
                change(fd);
                ++changes;
            }
        });
        while (changes.load() == 0) std::this_thread::yield();
        std::string failure;
        try {
            fs.CopyFile(source, target);
        } catch (const kelvo::Error& e) {
            failure = e.Description();
        }
        stop = true;
        writer.join();
        close(fd);
        if (!failure.empty()) {
            EXPECT_NE(failure.find("changed while being copied"), std::string::npos) << failure;
            EXPECT_NE(failure.find(source), std::string::npos) << failure;
            EXPECT_FALSE(t.dir.Exists("root/copy.bin"));
            refused = true;
        } else {
            fs.DeleteFile(target);
        }
    }
    EXPECT_TRUE(refused) << "the change was never seen";
}

TEST_F(ConfineTest, ASourceThatGrowsWhileCopiedIsRefused) {
    dir.Write("root/big.bin", std::string(32 << 20, 'b'));
    CopyWhileChanging(*this, *fs, R("big.bin"), R("copy.bin"), [](int fd) {
        lseek(fd, 0, SEEK_END);
        (void)!write(fd, "more", 4);
    });
}

TEST_F(ConfineTest, ASourceRewrittenInPlaceWhileCopiedIsRefused) {
    dir.Write("root/big.bin", std::string(32 << 20, 'b'));
    CopyWhileChanging(*this, *fs, R("big.bin"), R("copy.bin"),
                      [](int fd) { (void)!pwrite(fd, "rewritten", 9, 1 << 20); });
}

}  // namespace
}  // namespace kvconfine
