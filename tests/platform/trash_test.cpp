// Recycling into the freedesktop.org trash: layout, records, unique names,
// and the trash at the top of a mount.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "TempDir.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileSystem.h"
#include "kelvo/platform/Trash.h"

namespace {

using namespace kelvo::platform;
namespace stdfs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class EnvSetting {
  public:
    // The name is kept as a bare pointer, so it must outlive the object; the callers here pass
    // string literals. The value is only needed during the call, because setenv copies it.
    EnvSetting(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv runs, since the text getenv points to may change
        // or go away then. A variable that was not set leaves old_ empty, which is not the same as
        // one set to an empty string.
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
        // Makes the C library read TZ again; localtime_r need not do that by itself, so a changed
        // zone could otherwise go unnoticed.
        tzset();
    }
    ~EnvSetting() {
        // A variable that did not exist before is removed, not set to an empty value, so code that
        // tells the two apart sees the former state.
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
        // Runs after the old value is back, so that later tests convert times in their own zone
        // again.
        tzset();
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Reads a host file byte for byte. A file that cannot be opened gives "(missing)", so a test can
// tell it from an empty file, which gives "".
std::string ReadHost(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "(missing)";
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return out;
}

// Uses lstat, so a link reports its own mode and not its target's. On failure it returns 0, which
// has no file type bits, so S_ISDIR and S_ISLNK are false for a missing path.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode;
}

class TrashTest : public ::testing::Test {
  protected:
    // Declared first because the initializers of xdg and trash call dir.Native(). Members are
    // destroyed in reverse order, so the environment is restored while the folder object still
    // exists.
    kvtest::TempDir dir;
    // The home trash inside the same temporary folder, so on the same mount
    // as the files: the home trash is the one they go to.
    EnvSetting xdg{"XDG_DATA_HOME", dir.Native("xdg")};
    // In a POSIX zone string the number is what must be added to local time to get UTC, so -3 lies
    // east of Greenwich: 12:00 UTC is 15:00 here.
    EnvSetting tz{"TZ", "XYZ-3"};  // deletion dates in a fixed zone, UTC+3
    std::shared_ptr<FileSystem> fs = RealFileSystem();
    std::string trash = dir.Native("xdg/Trash");

    std::string Info(const std::string& name) const {
        return ReadHost(trash + "/info/" + name + ".trashinfo");
    }
};

TEST_F(TrashTest, HomeTrashFolder) {
    EXPECT_EQ(HomeTrashFolder(), trash);
    // A relative XDG_DATA_HOME does not count, and the folder is built from HOME instead. Both
    // settings end with the test body, before the fixture's own xdg is undone.
    EnvSetting relative("XDG_DATA_HOME", "not/absolute");
    EnvSetting home("HOME", "/home/ann");
    EXPECT_EQ(HomeTrashFolder(), "/home/ann/.local/share/Trash");
}

TEST_F(TrashTest, RecycledFileGoesToFilesWithItsRecord) {
    dir.Write("docs/Report 2024.txt", "content");
    // The two clock readings enclose the call, because the record holds the date in whole seconds
    // and the exact second cannot be known.
    const time_t before = time(nullptr);
    // The path is given in another letter case than the file on disk. The name in the trash and
    // the recorded path must both have the spelling on disk.
    fs->Recycle(dir.Engine("docs/report 2024.TXT"));
    const time_t after = time(nullptr);

    EXPECT_FALSE(dir.Exists("docs/Report 2024.txt"));
    EXPECT_EQ(ReadHost(trash + "/files/Report 2024.txt"), "content");
    // [Trash Info], Path= the escaped host path, DeletionDate= local time.
    std::string info = Info("Report 2024.txt");
    const std::string head = "[Trash Info]\nPath=";
    const std::string dateKey = "\nDeletionDate=";
    // rfind with position 0 can match only at the very start, so this is a prefix test. It must
    // hold before substr cuts the path out behind the head.
    ASSERT_EQ(info.rfind(head, 0), 0u) << info;
    std::size_t datePos = info.find(dateKey);
    ASSERT_NE(datePos, std::string::npos) << info;
    std::string path = info.substr(head.size(), datePos - head.size());
    std::string date = info.substr(datePos + dateKey.size());
    // Calling back() on an empty string is undefined, so an empty date has to end the test here.
    ASSERT_FALSE(date.empty());
    ASSERT_EQ(date.back(), '\n');
    date.pop_back();
    EXPECT_EQ(path, EscapeTrashPath(dir.Native("docs/Report 2024.txt")));
    // Checks the escaped space literally, so the test does not rest on EscapeTrashPath alone for
    // both sides of the comparison.
    EXPECT_NE(path.find("Report%202024.txt"), std::string::npos);
    // Local time of the zone in force (UTC+3), between the two moments.
    bool inRange = false;
    // Tries each second of the interval. If the call began at second 100 and ended at 101, the
    // texts of both are accepted.
    for (time_t t = before; t <= after; ++t) {
        struct tm local {};
        localtime_r(&t, &local);
        char text[32];
        strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
        inRange = inRange || date == text;
    }
    EXPECT_TRUE(inRange) << date;
    // The trash folders are private.
    EXPECT_EQ(ModeOf(trash + "/files") & 0777, 0700u);
    EXPECT_EQ(ModeOf(trash + "/info") & 0777, 0700u);
}

TEST_F(TrashTest, NamesTakenInTheTrashGetUniqueNames) {
    dir.Write("a/notes.txt", "first");
    dir.Write("b/notes.txt", "second");
    dir.Write("c/notes.txt", "third");
    dir.Write("d/README", "fourth");
    dir.Write("e/README", "fifth");
    fs->Recycle(dir.Engine("a/notes.txt"));
    fs->Recycle(dir.Engine("b/notes.txt"));
    // A name in files/ without a record is taken as well.
    ASSERT_EQ(close(open((trash + "/files/notes.3.txt").c_str(), O_WRONLY | O_CREAT, 0600)), 0);
    // notes.txt and notes.2.txt are in the trash already and the bare file holds notes.3.txt, so
    // the first free name is notes.4.txt.
    fs->Recycle(dir.Engine("c/notes.txt"));
    fs->Recycle(dir.Engine("d/README"));
    fs->Recycle(dir.Engine("e/README"));

    EXPECT_EQ(ReadHost(trash + "/files/notes.txt"), "first");
    EXPECT_EQ(ReadHost(trash + "/files/notes.2.txt"), "second");
    // The bare file is still empty, so the third recycling did not write over it.
    EXPECT_EQ(ReadHost(trash + "/files/notes.3.txt"), "");
    EXPECT_EQ(ReadHost(trash + "/files/notes.4.txt"), "third");
    EXPECT_EQ(ReadHost(trash + "/files/README"), "fourth");
    // Without an extension the number goes at the end; with one it goes before the extension, as
    // in notes.2.txt.
    EXPECT_EQ(ReadHost(trash + "/files/README.2"), "fifth");
    EXPECT_NE(Info("notes.2.txt").find("Path=" + EscapeTrashPath(dir.Native("b/notes.txt"))),
              std::string::npos);
    // The number passed over must not keep a record, which would describe a file that was never
    // recycled under it.
    EXPECT_EQ(Info("notes.3.txt"), "(missing)");
    EXPECT_NE(Info("notes.4.txt").find(EscapeTrashPath(dir.Native("c/notes.txt"))),
              std::string::npos);
}

TEST_F(TrashTest, RecycledFolderGoesWhole) {
    dir.Write("tree/Sub/deep/f.txt", "f");
    dir.Write("tree/g.txt", "g");
    fs->Recycle(dir.Engine("TREE"));
    EXPECT_FALSE(stdfs::exists(dir.Native("tree")));
    EXPECT_EQ(ReadHost(trash + "/files/tree/Sub/deep/f.txt"), "f");
    EXPECT_EQ(ReadHost(trash + "/files/tree/g.txt"), "g");
    // The newline closes the match, so a longer path that merely begins with this one would not
    // pass.
    EXPECT_NE(Info("tree").find("Path=" + EscapeTrashPath(dir.Native("tree")) + "\n"),
              std::string::npos);
}

TEST_F(TrashTest, RecyclingALinkMovesTheLinkNotItsTarget) {
    dir.Write("target.txt", "t");
    // The link is relative, so it no longer resolves to the file once it lies in the trash; ModeOf
    // still sees it because it does not follow links.
    ASSERT_EQ(symlink("target.txt", dir.Native("link").c_str()), 0);
    fs->Recycle(dir.Engine("link"));
    EXPECT_TRUE(S_ISLNK(ModeOf(trash + "/files/link")));
    EXPECT_EQ(dir.Read("target.txt"), "t");
}

TEST_F(TrashTest, RecyclingAMissingFileFails) {
    try {
        fs->Recycle(dir.Engine("missing.txt"));
        // FAIL records the failure and returns without throwing, so the handler below sees only
        // errors raised by Recycle.
        FAIL() << "no error";
    } catch (const kelvo::Error& e) {
        EXPECT_EQ(e.Number(), kelvo::err::kFileNotFound);
    }
}

TEST(TrashPath, Escaping) {
    struct Row {
        const char* path;
        const char* escaped;
    };
    // Escaping works on bytes: "ü" is two bytes in UTF-8 and becomes %C3%BC. The percent sign is
    // escaped too, so that decoding is unambiguous, while slashes stay. An escaped newline keeps
    // the path on one line of the record.
    const Row rows[] = {
        {"/home/ann/a.txt", "/home/ann/a.txt"},
        {"/home/ann/a b.txt", "/home/ann/a%20b.txt"},
        {"/x/ü", "/x/%C3%BC"},
        {"/x/100%.txt", "/x/100%25.txt"},
        {"/x/a#b?c&d", "/x/a%23b%3Fc%26d"},
        {"/x/keep-_.~", "/x/keep-_.~"},
        {"/x/new\nline", "/x/new%0Aline"},
    };
    for (const Row& r : rows) EXPECT_EQ(EscapeTrashPath(r.path), r.escaped) << r.path;
}

// The trash at the top of a mount, with a temporary folder standing in for
// the top folder.
class TopdirTrashTest : public ::testing::Test {
  protected:
    kvtest::TempDir top;
    std::string uid = std::to_string(getuid());
};

TEST_F(TopdirTrashTest, OwnTrashFolderIsMadePrivate) {
    std::optional<TrashFolder> t = TopdirTrashFolder(top.Native());
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->folder, top.Native(".Trash-" + uid));
    EXPECT_EQ(t->topdir, top.Native());
    // The mask takes in the set-id and sticky bits as well, so the mode must be exactly 0700.
    EXPECT_EQ(ModeOf(t->folder) & 07777, 0700u);
}

TEST_F(TopdirTrashTest, SharedTrashNeedsTheStickyBitAndNoLink) {
    top.MakeDir(".Trash");
    // chmod sets the mode exactly, whereas the mode given when a folder is made is cut by the
    // umask.
    chmod(top.Native(".Trash").c_str(), 0777);  // no sticky bit: not used
    EXPECT_EQ(TopdirTrashFolder(top.Native())->folder, top.Native(".Trash-" + uid));
    chmod(top.Native(".Trash").c_str(), 01777);
    EXPECT_EQ(TopdirTrashFolder(top.Native())->folder, top.Native(".Trash/" + uid));
    EXPECT_TRUE(S_ISDIR(ModeOf(top.Native(".Trash/" + uid))));

    // A second top folder, where .Trash can be a link. Its target is a real folder with the sticky
    // bit, so the link is the only reason left to pass it over.
    kvtest::TempDir other;
    other.MakeDir("real");
    chmod(other.Native("real").c_str(), 01777);
    ASSERT_EQ(symlink(other.Native("real").c_str(), other.Native(".Trash").c_str()), 0);
    EXPECT_EQ(TopdirTrashFolder(other.Native())->folder, other.Native(".Trash-" + uid));
}

TEST_F(TopdirTrashTest, ATrashFolderThatIsALinkIsNotUsed) {
    kvtest::TempDir elsewhere;
    // The link leads to an existing folder, so following it would work. The answer must be no
    // trash at all, not a folder elsewhere.
    ASSERT_EQ(symlink(elsewhere.Native().c_str(), top.Native(".Trash-" + uid).c_str()), 0);
    EXPECT_FALSE(TopdirTrashFolder(top.Native()).has_value());
}

TEST_F(TopdirTrashTest, RecordsPathsRelativeToTheTop) {
    top.Write("media/Photo 1.jpg", "jpg");
    std::optional<TrashFolder> t = TopdirTrashFolder(top.Native());
    ASSERT_TRUE(t.has_value());
    std::string name = MoveIntoTrash(top.Native("media/Photo 1.jpg"), *t, "\\x");
    EXPECT_EQ(name, "Photo 1.jpg");
    EXPECT_EQ(ReadHost(t->folder + "/files/Photo 1.jpg"), "jpg");
    std::string info = ReadHost(t->folder + "/info/Photo 1.jpg.trashinfo");
    // The path is recorded from the top folder down, without a leading slash, whereas the home
    // trash records the full host path.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=media/Photo%201.jpg\nDeletionDate=", 0), 0u) << info;
}

TEST_F(TopdirTrashTest, TrashForPrefersTheHomeTrashOnTheSameMount) {
    top.Write("f.txt", "");
    EnvSetting xdg("XDG_DATA_HOME", top.Native("data"));
    std::optional<TrashFolder> t = TrashFor(top.Native("f.txt"));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->folder, top.Native("data/Trash"));
    // An empty topdir goes with the home trash, as its records are not relative to a mount.
    EXPECT_TRUE(t->topdir.empty());
}

}  // namespace
