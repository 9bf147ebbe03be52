// The real file system keeps the names of the folders it has read for
// finding names without regard to case; whatever it keeps, a lookup must
// answer as a fresh reading of the folder would. Every case runs on a small
// and on a large folder, since both are kept.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "TempDir.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileSystem.h"

namespace {

using namespace kelvo::platform;
namespace err = kelvo::err;

class NameCacheTest : public ::testing::TestWithParam<int> {
  protected:
    std::shared_ptr<FileSystem> fs = RealFileSystem();
    kvtest::TempDir dir;

    void SetUp() override {
        dir.MakeDir("d");
        for (int i = 0; i < GetParam(); ++i) dir.Write("d/File" + std::to_string(i) + ".txt", "");
    }

    std::string E(const std::string& relative) const { return dir.Engine(relative); }
    std::string N(const std::string& relative) const { return dir.Native(relative); }
    std::optional<std::string> Host(const std::string& relative) {
        return fs->HostPath(E(relative));
    }
    // Another program's changes come a moment later: the folder's times are
    // what tells them.
    static void Later() { usleep(30'000); }

    template <typename F>
    int ErrorNumber(F&& f) {
        try {
            f();
        } catch (const kelvo::Error& e) {
            return e.Number();
        }
        return 0;
    }
};

TEST_P(NameCacheTest, OwnChangesAreSeenAtOnce) {
    EXPECT_EQ(Host("d/file0.TXT"), N("d/File0.txt"));
    EXPECT_EQ(Host("d/new.txt"), N("d/new.txt"));  // a miss: no such name

    fs->Open(E("d/New.txt"), OpenMode::Write)->Close();
    EXPECT_EQ(Host("d/NEW.TXT"), N("d/New.txt"));
    fs->CopyFile(E("d/New.txt"), E("d/Copy.txt"));
    EXPECT_EQ(Host("d/copy.TXT"), N("d/Copy.txt"));
    fs->Rename(E("d/copy.txt"), E("d/Moved.txt"), false);
    EXPECT_EQ(Host("d/moved.txt"), N("d/Moved.txt"));
    EXPECT_EQ(Host("d/COPY.txt"), N("d/COPY.txt"));
    fs->Rename(E("d/moved.txt"), E("d/moved.txt"), false);  // a change of case only
    EXPECT_EQ(Host("d/MOVED.TXT"), N("d/moved.txt"));
    fs->DeleteFile(E("d/new.txt"));
    EXPECT_EQ(Host("d/NEW.txt"), N("d/NEW.txt"));
    fs->CreateFolder(E("d/Sub"));
    EXPECT_EQ(Host("d/SUB/x.txt"), N("d/Sub/x.txt"));
    fs->RemoveFolder(E("d/sub"));
    EXPECT_EQ(Host("d/SUB"), N("d/SUB"));
    std::string temp = fs->CreateUniqueFile(E("d"), "kvs");
    std::string name = temp.substr(temp.rfind('\\') + 1);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Host("d/" + lower), N("d/" + name));
    // Into another folder and back.
    dir.MakeDir("other");
    fs->Rename(E("d/Moved.txt"), E("other/Away.txt"), false);
    EXPECT_EQ(Host("other/AWAY.txt"), N("other/Away.txt"));
    EXPECT_EQ(Host("d/MOVED.txt"), N("d/MOVED.txt"));
    fs->Rename(E("other/away.txt"), E("d/Back.txt"), false);
    EXPECT_EQ(Host("d/BACK.txt"), N("d/Back.txt"));
    EXPECT_EQ(Host("other/AWAY.txt"), N("other/AWAY.txt"));
}

// Below a root, while folders are held, a rename within one folder reaches
// both names through the one descriptor of that folder: its changes are
// followed as any others, and a name that must not be replaced is not.
TEST_P(NameCacheTest, OwnRenamesWithinAHeldFolderAreSeenAtOnce) {
    fs->ConfineTo({dir.Engine()});
    fs->HoldFolders(true);
    EXPECT_EQ(Host("d/file0.TXT"), N("d/File0.txt"));
    fs->CopyFile(E("d/File0.txt"), E("d/Temp.txt"));
    fs->Rename(E("d/Temp.txt"), E("d/Placed.txt"), false);
    EXPECT_EQ(Host("d/placed.TXT"), N("d/Placed.txt"));
    EXPECT_EQ(Host("d/TEMP.txt"), N("d/TEMP.txt"));
    fs->Rename(E("d/placed.txt"), E("d/placed.txt"), false);  // a change of case only
    EXPECT_EQ(Host("d/PLACED.TXT"), N("d/placed.txt"));
    fs->CopyFile(E("d/File0.txt"), E("d/Second.txt"));
    EXPECT_EQ(ErrorNumber([&] { fs->Rename(E("d/Second.txt"), E("d/PLACED.txt"), false); }),
              err::kFileAlreadyExists);
    fs->Rename(E("d/Second.txt"), E("d/Placed.TXT"), true);
    EXPECT_EQ(Host("d/second.txt"), N("d/second.txt"));
    EXPECT_EQ(Host("d/PLACED.txt"), N("d/placed.txt"));
    fs->HoldFolders(false);
    EXPECT_FALSE(std::filesystem::exists(N("d/Second.txt")));
}

TEST_P(NameCacheTest, ChangesOfOtherProgramsAreSeen) {
    EXPECT_EQ(Host("d/other.txt"), N("d/other.txt"));  // read: absent
    Later();
    dir.Write("d/Other.TXT", "");
    EXPECT_EQ(Host("d/OTHER.txt"), N("d/Other.TXT"));
    Later();
    ASSERT_EQ(rename(N("d/Other.TXT").c_str(), N("d/Renamed.txt").c_str()), 0);
    EXPECT_EQ(Host("d/renamed.txt"), N("d/Renamed.txt"));
    EXPECT_EQ(Host("d/other.TXT"), N("d/other.TXT"));
    Later();
    ASSERT_EQ(unlink(N("d/Renamed.txt").c_str()), 0);
    EXPECT_EQ(Host("d/RENAMED.txt"), N("d/RENAMED.txt"));
    // A folder replaced by another under the same name.
    Later();
    ASSERT_EQ(rename(N("d").c_str(), N("old").c_str()), 0);
    dir.MakeDir("d");
    dir.Write("d/Fresh.txt", "");
    EXPECT_EQ(Host("d/fresh.TXT"), N("d/Fresh.txt"));
    EXPECT_EQ(Host("d/file0.txt"), N("d/file0.txt"));
}

// The changes of this process are followed without reading the folder
// again; a change of another program between two of ours must still show.
TEST_P(NameCacheTest, AnotherProgramsNameBetweenTwoOfOursIsSeen) {
    dir.MakeDir("other");
    dir.MakeDir("d/Empty");
    const struct {
        const char* what;
        std::function<void()> ours;  // names its entry exactly as it is
    } cases[] = {
        {"copy", [&] { fs->CopyFile(E("d/Mine.txt"), E("d/Second.txt")); }},
        {"delete", [&] { fs->DeleteFile(E("d/Second.txt")); }},
        {"rename away", [&] { fs->Rename(E("d/Mine.txt"), E("other/Mine.txt"), false); }},
        {"rename back", [&] { fs->Rename(E("other/Mine.txt"), E("d/Mine.txt"), false); }},
        {"replace", [&] { fs->Rename(E("d/Mine.txt"), E("d/File0.txt"), true); }},
        {"remove folder", [&] { fs->RemoveFolder(E("d/Empty")); }},
        {"create folder", [&] { fs->CreateFolder(E("d/Made")); }},
    };
    fs->Open(E("d/Mine.txt"), OpenMode::Write)->Close();  // the folder is read and kept
    int n = 0;
    for (const auto& c : cases) {
        const std::string theirs = "Theirs" + std::to_string(n++) + ".TXT";
        Later();
        dir.Write("d/" + theirs, "theirs");
        Later();
        c.ours();
        std::string folded = theirs;
        for (char& ch : folded)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(Host("d/" + folded), N("d/" + theirs)) << c.what;
    }
}

// The copy pass writes a temporary file and renames it into place without
// replacing anything; a file that another program gave the final name (in
// another case) meanwhile must stop the rename, never be overwritten, and
// never get a second entry beside it.
TEST_P(NameCacheTest, ACaseVariantThatAppearedBeforeTheRenameIsNotReplaced) {
    dir.Write("src.txt", "new content");
    EXPECT_EQ(Host("d/report.txt"), N("d/report.txt"));  // absent when the copy starts
    fs->CopyFile(E("src.txt"), E("d/.tmp-copy"));
    Later();
    dir.Write("d/Report.TXT", "theirs");
    Later();
    EXPECT_EQ(ErrorNumber([&] { fs->Rename(E("d/.tmp-copy"), E("d/report.txt"), false); }),
              err::kFileAlreadyExists);
    EXPECT_EQ(dir.Read("d/Report.TXT"), "theirs");
    EXPECT_FALSE(std::filesystem::exists(N("d/report.txt")));
    EXPECT_TRUE(dir.Exists("d/.tmp-copy"));
    // Writing the name does write into their file, as for any name that
    // exists in another case.
    fs->CopyFile(E("src.txt"), E("d/REPORT.txt"));
    EXPECT_EQ(dir.Read("d/Report.TXT"), "new content");
    EXPECT_FALSE(std::filesystem::exists(N("d/REPORT.txt")));
}

// A folder this process makes is known empty without reading it; a name
// another program puts into it afterwards is still seen, and our file of
// that name in another case neither replaces it nor lands beside it.
TEST_P(NameCacheTest, AFolderWeMadeSeesTheNamesOthersPutInIt) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "folders held" : "folders not held");
        const std::string made = held ? "d/MadeHeld" : "d/Made";
        if (held) {
            fs->ConfineTo({dir.Engine()});
            fs->HoldFolders(true);
        }
        dir.Write("src.txt", "ours");
        fs->CreateFolder(E(made));
        EXPECT_EQ(Host(made + "/report.txt"), N(made + "/report.txt"));  // absent
        fs->CopyFile(E("src.txt"), E(made + "/.tmp-copy"));
        Later();
        dir.Write(made + "/Report.TXT", "theirs");
        Later();
        EXPECT_EQ(Host(made + "/REPORT.txt"), N(made + "/Report.TXT"));
        EXPECT_EQ(ErrorNumber(
                      [&] { fs->Rename(E(made + "/.tmp-copy"), E(made + "/report.txt"), false); }),
                  err::kFileAlreadyExists);
        EXPECT_EQ(dir.Read(made + "/Report.TXT"), "theirs");
        EXPECT_FALSE(std::filesystem::exists(N(made + "/report.txt")));
        // Our own names in it are followed as in any folder.
        fs->Rename(E(made + "/.tmp-copy"), E(made + "/Placed.txt"), false);
        EXPECT_EQ(Host(made + "/placed.TXT"), N(made + "/Placed.txt"));
        if (held) fs->HoldFolders(false);
    }
}

// A new file written into a folder that another program created meanwhile
// in another case lands in that folder.
TEST_P(NameCacheTest, AFolderThatAppearedInAnotherCaseTakesNewFiles) {
    EXPECT_EQ(Host("d/Sub/new.txt"), N("d/Sub/new.txt"));
    Later();
    dir.MakeDir("d/sub");
    Later();
    fs->Open(E("d/Sub/new.txt"), OpenMode::Write)->Close();
    EXPECT_TRUE(dir.Exists("d/sub/new.txt"));
    EXPECT_FALSE(std::filesystem::exists(N("d/Sub")));
}

// More folders than are kept at once: each is read again as needed, and a
// change made while it was not kept shows.
TEST_P(NameCacheTest, ManyFoldersStayCorrect) {
    constexpr int kFolders = 150;
    for (int d = 0; d < kFolders; ++d) dir.Write("f" + std::to_string(d) + "/Name", "");
    for (int d = 0; d < kFolders; ++d) {
        const std::string folder = "f" + std::to_string(d) + "/";
        EXPECT_EQ(Host(folder + "NAME"), N(folder + "Name"));
        EXPECT_EQ(Host(folder + "missing"), N(folder + "missing"));
    }
    Later();
    dir.Write("f0/Missing", "");
    dir.Write("f" + std::to_string(kFolders - 1) + "/Missing", "");
    for (int d = 0; d < kFolders; ++d) {
        const std::string folder = "f" + std::to_string(d) + "/";
        const bool added = d == 0 || d == kFolders - 1;
        EXPECT_EQ(Host(folder + "missing"), N(folder + (added ? "Missing" : "missing"))) << d;
    }
}

// A pipe is no file to copy: refused at once from either side, never waited
// on (no other program ever opens its other end here).
TEST_P(NameCacheTest, CopiesRefusePipesWithoutWaiting) {
    dir.Write("d/plain.txt", "content");
    ASSERT_EQ(mkfifo(N("d/pipe").c_str(), 0644), 0);
    EXPECT_NE(ErrorNumber([&] { fs->CopyFile(E("d/pipe"), E("d/copy")); }), 0);
    EXPECT_FALSE(dir.Exists("d/copy"));
    EXPECT_NE(ErrorNumber([&] { fs->CopyFile(E("d/plain.txt"), E("d/PIPE")); }), 0);
    struct stat st {};
    ASSERT_EQ(lstat(N("d/pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Sizes, NameCacheTest, ::testing::Values(2, 300),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param < 64 ? std::string("Small") : std::string("Large");
                         });

}  // namespace
