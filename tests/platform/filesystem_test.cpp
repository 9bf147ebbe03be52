// The real file system behind the seam, on real temporary folders: case
// resolution, attributes, listings, copies, renames, files and temp files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileSystem.h"
#include "kelvo/platform/FileTime.h"
#include "kelvo/platform/TempFiles.h"

namespace {

using namespace kelvo::platform;
namespace err = kelvo::err;

// The widest mask used here: without these bits a listing leaves out folders, hidden and system
// entries. Links need no bit of their own, as EntriesCarryTimeSizeAndKind shows by finding one
// with this mask.
constexpr uint32_t kAll = attr::kDirectory | attr::kHidden | attr::kSystem;

// The helpers look at the disk with host calls, so what the layer reports is checked against a
// second source and not against itself. A test sets up through dir, acts through fs with E paths
// and checks with N paths.
class FileSystemTest : public ::testing::Test {
  protected:
    std::shared_ptr<FileSystem> fs = RealFileSystem();
    kvtest::TempDir dir;

    // Engine path of a relative host path ("a/b.txt").
    std::string E(const std::string& relative) const { return dir.Engine(relative); }
    std::string N(const std::string& relative) const { return dir.Native(relative); }

    // Not every file system takes user attributes, so the tests of hidden, system and archive bits
    // ask here first and skip or shorten themselves. The probe file is removed again, otherwise it
    // would turn up in the listings that follow.
    bool XattrsWork() const {
        std::string probe = N("xattr-probe");
        dir.Write("xattr-probe", "");
        bool ok = setxattr(probe.c_str(), "user.DOSATTRIB", "0x0", 3, 0) == 0;
        unlink(probe.c_str());
        return ok;
    }

    // Reads the stored text itself, without following a link. Any failure to read gives "(none)",
    // which the tests use as the expected value when no bits are left to store. A value without
    // its closing NUL comes back with a prefix, so that it cannot equal an expected string.
    std::string DosAttrib(const std::string& relative) const {
        char buffer[256];
        ssize_t n = lgetxattr(N(relative).c_str(), "user.DOSATTRIB", buffer, sizeof buffer);
        if (n < 0) return "(none)";
        std::string value(buffer, static_cast<std::size_t>(n));
        // Written NUL-terminated, as a file server writes the text.
        if (value.empty() || value.back() != '\0') return "(not terminated) " + value;
        value.pop_back();
        return value;
    }

    // Keeps the order in which List returned the entries, so a comparison with a vector checks
    // order and selection together. Errors of List pass through to the caller.
    std::vector<std::string> Names(const std::string& pattern, uint32_t mask) {
        std::vector<std::string> names;
        for (const DirEntry& e : fs->List(pattern, mask).entries) names.push_back(e.name);
        return names;
    }

    // lstat looks at a link itself, not its target, and the mask drops the file type and keeps the
    // permission bits. EXPECT is used because ASSERT cannot return from a function that has a
    // value; after a failure the zeroed structure gives 0.
    mode_t Mode(const std::string& relative) const {
        struct stat st {};
        EXPECT_EQ(lstat(N(relative).c_str(), &st), 0) << relative;
        return st.st_mode & 07777;
    }

    // Seconds and nanoseconds are joined into one number so that a loss below the second is seen
    // too: 1'650'000'000 s and 123'456'789 ns give 1'650'000'000'123'456'789, which fits in 64
    // bits. The cast comes before the multiplication so that the product is computed at that
    // width.
    int64_t MTimeNs(const std::string& relative) const {
        struct stat st {};
        EXPECT_EQ(lstat(N(relative).c_str(), &st), 0) << relative;
        return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }

    // 0 stands for "no error was thrown", so comparing with an expected number also catches a call
    // that wrongly succeeded. Only kelvo::Error is caught.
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

// ------------------------------------------------------------ case on miss

TEST_F(FileSystemTest, ComponentsAreFoundWithoutRegardToCase) {
    dir.Write("Docs/Sub Folder/Report.TXT", "content");
    EXPECT_TRUE(fs->GetAttributes(E("docs/sub folder/report.txt")).has_value());
    EXPECT_TRUE(fs->GetAttributes(E("DOCS/SUB FOLDER")).has_value());
    EXPECT_EQ(fs->HostPath(E("docs/SUB folder/report.txt")), N("Docs/Sub Folder/Report.TXT"));
    // Missing components stay as written, after the part that exists.
    EXPECT_EQ(fs->HostPath(E("docs/new/Thing.txt")), N("Docs/new/Thing.txt"));
    EXPECT_FALSE(fs->GetAttributes(E("docs/nothing.txt")).has_value());

    // Reading.
    auto in = fs->Open(E("DOCS/sub folder/REPORT.txt"), OpenMode::Read);
    char buffer[16];
    // The buffer has room for 16 bytes and "content" has 7: a read at the end of a file returns
    // what is there and raises no error.
    EXPECT_EQ(in->Read(buffer, sizeof buffer), 7u);
    in->Close();

    // Listing.
    EXPECT_EQ(Names(E("docs/SUB FOLDER/*.*"), 0), std::vector<std::string>{"Report.TXT"});
}

// A new entry takes its own last name as written but its folder's name from the disk. Without
// this, the host would refuse the path or a second folder "Sub" would appear beside "sub".
TEST_F(FileSystemTest, NewFilesLandInTheFolderThatExistsInAnotherCase) {
    dir.MakeDir("d/sub");
    auto out = fs->Open(E("d/Sub/new.txt"), OpenMode::Write);
    out->Write("x", 1);
    out->Close();
    EXPECT_TRUE(dir.Exists("d/sub/new.txt"));
    EXPECT_FALSE(std::filesystem::exists(N("d/Sub")));

    fs->CopyFile(E("d/sub/new.txt"), E("D/SUB/copy.txt"));
    EXPECT_TRUE(dir.Exists("d/sub/copy.txt"));
    fs->CreateFolder(E("D/Sub/Inner"));
    EXPECT_TRUE(std::filesystem::is_directory(N("d/sub/Inner")));
}

// The entry keeps the spelling it has on disk and only its content changes. The checks for the
// other spelling matter because the host tells case apart and would gladly hold Foo.txt and
// foo.TXT side by side.
TEST_F(FileSystemTest, WritingAnExistingFileInAnotherCaseReplacesIt) {
    dir.Write("d/Foo.txt", "old");
    auto out = fs->Open(E("d/foo.TXT"), OpenMode::Write);
    out->Write("new", 3);
    out->Close();
    EXPECT_EQ(dir.Read("d/Foo.txt"), "new");
    EXPECT_FALSE(std::filesystem::exists(N("d/foo.TXT")));

    dir.Write("d/src.txt", "copied");
    fs->CopyFile(E("d/src.txt"), E("d/FOO.txt"));
    EXPECT_EQ(dir.Read("d/Foo.txt"), "copied");
    EXPECT_FALSE(std::filesystem::exists(N("d/FOO.txt")));
}

TEST_F(FileSystemTest, DeleteAndRenameFindTheirEntryWithoutRegardToCase) {
    dir.Write("a/One.txt", "1");
    dir.Write("a/Two.txt", "2");
    fs->DeleteFile(E("A/one.TXT"));
    EXPECT_FALSE(dir.Exists("a/One.txt"));
    fs->Rename(E("a/two.txt"), E("A/three.txt"), false);
    EXPECT_TRUE(dir.Exists("a/three.txt"));
    dir.MakeDir("a/Empty");
    fs->RemoveFolder(E("a/EMPTY"));
    EXPECT_FALSE(std::filesystem::exists(N("a/Empty")));
}

// Both files fit "NAME.txt" equally well. The answer must not hang on the order in which the host
// happens to return the entries, or two calls with the same path could act on different files.
// Name.txt is also the first of the two in byte order.
TEST_F(FileSystemTest, AnExactMatchWinsOverOtherCases) {
    dir.Write("d/Name.txt", "upper");
    dir.Write("d/name.txt", "lower");
    EXPECT_EQ(fs->HostPath(E("d/name.txt")), N("d/name.txt"));
    EXPECT_EQ(fs->HostPath(E("d/Name.txt")), N("d/Name.txt"));
    // No exact match: the same one of the two every time.
    EXPECT_EQ(fs->HostPath(E("d/NAME.txt")), N("d/Name.txt"));
}

// Large folders keep their names between misses; what this process changes
// and what others change must both be seen.
class LargeFolderTest : public FileSystemTest {
  protected:
    void SetUp() override {
        dir.MakeDir("big");
        for (int i = 0; i < 300; ++i) dir.Write("big/File" + std::to_string(i) + ".txt", "");
    }
    // For a name that is not there the result is the path as asked, so in these tests a miss shows
    // as the caller's own spelling and a hit as the spelling on disk.
    std::optional<std::string> Host(const std::string& relative) {
        return fs->HostPath(E(relative));
    }
};

TEST_F(LargeFolderTest, OwnChangesAreSeenAtOnce) {
    EXPECT_EQ(Host("big/file7.TXT"), N("big/File7.txt"));
    // This lookup comes before the creation on purpose: the layer has by then seen the folder
    // without the name, and an absence it kept must not hide the file created next.
    EXPECT_EQ(Host("big/new.txt"), N("big/new.txt"));  // a miss: no such name

    fs->Open(E("big/New.txt"), OpenMode::Write)->Close();
    EXPECT_EQ(Host("big/NEW.TXT"), N("big/New.txt"));
    fs->CopyFile(E("big/New.txt"), E("big/Copy.txt"));
    EXPECT_EQ(Host("big/copy.TXT"), N("big/Copy.txt"));
    // A rename changes two names in what is kept of the folder: the new one has to be found and
    // the old one forgotten, and each is checked by itself.
    fs->Rename(E("big/copy.txt"), E("big/Moved.txt"), false);
    EXPECT_EQ(Host("big/moved.txt"), N("big/Moved.txt"));
    EXPECT_EQ(Host("big/COPY.txt"), N("big/COPY.txt"));
    // Old and new name fold to the same text here. If the old one were dropped after the new one
    // was entered, under a key without case, the file would vanish from later lookups.
    fs->Rename(E("big/moved.txt"), E("big/moved.txt"), false);  // a change of case only
    EXPECT_EQ(Host("big/MOVED.TXT"), N("big/moved.txt"));
    fs->DeleteFile(E("big/new.txt"));
    EXPECT_EQ(Host("big/NEW.txt"), N("big/NEW.txt"));
    fs->CreateFolder(E("big/Sub"));
    EXPECT_EQ(Host("big/SUB/x.txt"), N("big/Sub/x.txt"));
    fs->RemoveFolder(E("big/sub"));
    EXPECT_EQ(Host("big/SUB"), N("big/SUB"));
    // CreateUniqueFile adds a name that the caller did not choose, so the test cuts it from the
    // returned path after the last backslash and looks it up in lower case. tolower gets an
    // unsigned char because a negative value would be undefined.
    std::string temp = fs->CreateUniqueFile(E("big"), "kvs");
    std::string name = temp.substr(temp.rfind('\\') + 1);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Host("big/" + lower), N("big/" + name));
}

// File times move in steps of the kernel's clock, so a change made right after a lookup can leave
// the folder with the same time as before. Each pause puts the next outside change into a later
// step, where comparing times can reveal it.
TEST_F(LargeFolderTest, ChangesOfOtherProgramsAreSeen) {
    EXPECT_EQ(Host("big/other.txt"), N("big/other.txt"));  // read: absent
    // Another program adds, renames and removes names (a moment later: the
    // folder's times are what tells).
    usleep(30'000);
    dir.Write("big/Other.TXT", "");
    EXPECT_EQ(Host("big/OTHER.txt"), N("big/Other.TXT"));
    usleep(30'000);
    ASSERT_EQ(rename(N("big/File1.txt").c_str(), N("big/Renamed.txt").c_str()), 0);
    EXPECT_EQ(Host("big/renamed.txt"), N("big/Renamed.txt"));
    EXPECT_EQ(Host("big/file1.TXT"), N("big/file1.TXT"));
    usleep(30'000);
    ASSERT_EQ(unlink(N("big/Other.TXT").c_str()), 0);
    EXPECT_EQ(Host("big/OTHER.txt"), N("big/OTHER.txt"));
    // A folder replaced by another under the same name.
    usleep(30'000);
    // The path stays the same while the folder behind it is another one. Names kept from the old
    // folder must not answer for it: file2 existed there but not here, so it has to come back as
    // asked.
    ASSERT_EQ(rename(N("big").c_str(), N("old").c_str()), 0);
    dir.MakeDir("big");
    dir.Write("big/Fresh.txt", "");
    for (int i = 0; i < 100; ++i) dir.Write("big/Pad" + std::to_string(i), "");
    EXPECT_EQ(Host("big/fresh.TXT"), N("big/Fresh.txt"));
    EXPECT_EQ(Host("big/file2.txt"), N("big/file2.txt"));
}

TEST_F(LargeFolderTest, ManyLargeFoldersStayCorrect) {
    for (int d = 0; d < 12; ++d)
        for (int i = 0; i < 70; ++i)
            dir.Write("f" + std::to_string(d) + "/Name" + std::to_string(i), "");
    // The second round returns to each folder after the other eleven were looked up, so names
    // dropped in between have to be read again and must not be mixed up between folders. Name0 to
    // Name69 exist, which makes name99 a miss each time.
    for (int round = 0; round < 2; ++round)
        for (int d = 0; d < 12; ++d) {
            const std::string folder = "f" + std::to_string(d) + "/";
            EXPECT_EQ(Host(folder + "NAME5"), N(folder + "Name5"));
            EXPECT_EQ(Host(folder + "name99"), N(folder + "name99"));
        }
}

// --------------------------------------------------------------- attributes

TEST_F(FileSystemTest, AttributesOfKinds) {
    dir.Write("plain.txt", "");
    dir.Write(".dotfile", "");
    dir.MakeDir("folder");
    dir.MakeDir(".dotfolder");
    ASSERT_EQ(symlink("plain.txt", N("link").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/target", N("dangling").c_str()), 0);
    // kNormal is reported when no other bit applies and is not combined with the others in these
    // cases. A link answers with the link bit alone, whatever it points to, which is why a
    // dangling one has attributes as well.
    EXPECT_EQ(fs->GetAttributes(E("plain.txt")), attr::kNormal);
    EXPECT_EQ(fs->GetAttributes(E(".dotfile")), attr::kHidden);
    EXPECT_EQ(fs->GetAttributes(E("folder")), attr::kDirectory);
    EXPECT_EQ(fs->GetAttributes(E(".dotfolder")), attr::kDirectory | attr::kHidden);
    EXPECT_EQ(fs->GetAttributes(E("link")), attr::kReparsePoint);
    EXPECT_EQ(fs->GetAttributes(E("dangling")), attr::kReparsePoint);
    EXPECT_EQ(fs->GetAttributes(E("missing")), std::nullopt);
    // A path on a drive that is not mapped counts as missing here and raises no error. List does
    // raise one for such a drive.
    EXPECT_EQ(fs->GetAttributes("Q:\\unmapped"), std::nullopt);
}

// Setting and clearing are not mirror images: 0664 becomes 0444, and clearing gives 0644, because
// the group's write bit is not remembered. Execute bits play no part, so 0555 reads as read-only
// too.
TEST_F(FileSystemTest, ReadOnlyIsTheOwnerWriteBit) {
    dir.Write("f.txt", "");
    chmod(N("f.txt").c_str(), 0664);
    fs->SetAttributes(E("f.txt"), attr::kReadOnly);
    EXPECT_EQ(Mode("f.txt"), 0444u);  // every write bit cleared
    EXPECT_EQ(fs->GetAttributes(E("f.txt")), attr::kReadOnly);
    fs->SetAttributes(E("f.txt"), attr::kNormal);
    EXPECT_EQ(Mode("f.txt"), 0644u);  // owner write restored
    EXPECT_EQ(fs->GetAttributes(E("f.txt")), attr::kNormal);
    chmod(N("f.txt").c_str(), 0555);
    EXPECT_EQ(fs->GetAttributes(E("f.txt")), attr::kReadOnly);
}

TEST_F(FileSystemTest, HiddenSystemArchiveRoundTripThroughDosAttrib) {
    if (!XattrsWork()) GTEST_SKIP() << "no user extended attributes here";
    dir.Write("f.txt", "");
    struct Row {
        uint32_t set;
        uint32_t read;
        const char* stored;
    };
    // The rows run one after the other on the same file, so each also shows that the bits of the
    // row before are gone: after 0x3 the next row stores 0x2. Folder and link bits tell what an
    // entry is and are ignored when set. With no bits left, the stored attribute is removed and
    // not written as zero.
    const Row rows[] = {
        {attr::kHidden, attr::kHidden, "0x2"},
        {attr::kHidden | attr::kArchive, attr::kHidden | attr::kArchive, "0x22"},
        {attr::kSystem | attr::kHidden, attr::kSystem | attr::kHidden, "0x6"},
        {attr::kArchive, attr::kArchive, "0x20"},
        {attr::kReadOnly | attr::kHidden, attr::kReadOnly | attr::kHidden, "0x3"},
        {attr::kHidden | attr::kDirectory | attr::kReparsePoint, attr::kHidden, "0x2"},
        {attr::kNormal, attr::kNormal, "(none)"},
        {0, attr::kNormal, "(none)"},
    };
    for (const Row& r : rows) {
        fs->SetAttributes(E("f.txt"), r.set);
        EXPECT_EQ(fs->GetAttributes(E("f.txt")), r.read) << std::hex << r.set;
        EXPECT_EQ(DosAttrib("f.txt"), r.stored) << std::hex << r.set;
    }
    // Bits of other programs that this layer does not manage are kept.
    const char other[] = "0x2002";  // hidden and "not content indexed"
    ASSERT_EQ(setxattr(N("f.txt").c_str(), "user.DOSATTRIB", other, sizeof other, 0), 0);
    // The new value is put together from what is kept and what is managed: 0x2002 loses hidden
    // (0x2), gains archive (0x20) and keeps 0x2000, which makes 0x2020. Clearing then leaves
    // 0x2000, so the attribute must stay although no managed bit is set.
    fs->SetAttributes(E("f.txt"), attr::kArchive);
    EXPECT_EQ(DosAttrib("f.txt"), "0x2020");
    EXPECT_EQ(fs->GetAttributes(E("f.txt")), attr::kArchive);
    fs->SetAttributes(E("f.txt"), 0);
    EXPECT_EQ(DosAttrib("f.txt"), "0x2000");

    // Folders carry the bits as well; their mode stays writable.
    dir.MakeDir("d");
    // Read-only on a folder is dropped: on the host, taking away the write bit would stop files
    // from being created or deleted inside it. Hidden is still stored.
    fs->SetAttributes(E("d"), attr::kHidden | attr::kReadOnly);
    EXPECT_EQ(fs->GetAttributes(E("d")), attr::kDirectory | attr::kHidden);
    EXPECT_EQ(Mode("d") & S_IWUSR, static_cast<mode_t>(S_IWUSR));
    fs->SetAttributes(E("d"), 0);
    EXPECT_EQ(fs->GetAttributes(E("d")), attr::kDirectory);
}

TEST_F(FileSystemTest, DosAttribWrittenByOtherProgramsIsRead) {
    if (!XattrsWork()) GTEST_SKIP() << "no user extended attributes here";
    struct Row {
        std::string value;
        uint32_t read;
    };
    // Plain hex text, with a NUL, and a binary record after the NUL (the
    // form a file server writes): the leading hex number is what counts.
    const Row rows[] = {
        {"0x22", attr::kHidden | attr::kArchive},
        {std::string("0x6\0", 4), attr::kHidden | attr::kSystem},
        {std::string("0x20\0\x04\x00\x04\x00\x00\x00\x20\x00\x00\x00", 16), attr::kArchive},
        {"0X2", attr::kHidden},
        {"garbage", attr::kNormal},
        {"", attr::kNormal},
    };
    dir.Write("f.txt", "");
    for (const Row& r : rows) {
        // The size is passed explicitly so that values with a NUL inside arrive whole and the
        // plain ones arrive without a terminator. Text with no hex number in front counts as no
        // bits and is not an error.
        ASSERT_EQ(setxattr(N("f.txt").c_str(), "user.DOSATTRIB", r.value.data(), r.value.size(), 0),
                  0);
        EXPECT_EQ(fs->GetAttributes(E("f.txt")), r.read) << r.value;
        // A listing and a single query must agree on the bits. The mask admits hidden and system,
        // so the file is listed for each row; archive and normal entries need no bit.
        auto listing = fs->List(E("*.*"), attr::kHidden | attr::kSystem);
        ASSERT_EQ(listing.entries.size(), 1u);
        EXPECT_EQ(listing.entries[0].attributes, r.read) << r.value;
    }
}

// A host chmod follows links, so passing the request on would change the target's mode. The call
// returns without an error and does nothing.
TEST_F(FileSystemTest, SettingAttributesOnALinkChangesNeitherLinkNorTarget) {
    dir.Write("target.txt", "");
    chmod(N("target.txt").c_str(), 0644);
    ASSERT_EQ(symlink("target.txt", N("link").c_str()), 0);
    fs->SetAttributes(E("link"), attr::kReadOnly | attr::kHidden);
    EXPECT_EQ(Mode("target.txt"), 0644u);
    EXPECT_EQ(fs->GetAttributes(E("target.txt")), attr::kNormal);
    EXPECT_EQ(fs->GetAttributes(E("link")), attr::kReparsePoint);
}

TEST_F(FileSystemTest, SetAttributesOnAMissingFileFails) {
    EXPECT_EQ(ErrorNumber([&] { fs->SetAttributes(E("missing.txt"), attr::kHidden); }),
              err::kFileNotFound);
    EXPECT_EQ(ErrorNumber([&] { fs->SetAttributes(E("no/missing.txt"), attr::kHidden); }),
              err::kPathNotFound);
}

// ------------------------------------------------------------------ listing

class ListingTest : public FileSystemTest {
  protected:
    // The names cover what listings treat differently: mixed case, letters beyond ASCII, no
    // extension, a leading dot, folders. Entries that need stored bits exist only where the disk
    // can hold them, and xattrs tells the tests whether to expect them.
    void SetUp() override {
        dir.Write("b.txt", "bb");
        dir.Write("A.txt", "a");
        dir.Write("c.doc", "ccc");
        dir.Write("noext", "");
        dir.Write("Ünï.txt", "u");
        dir.Write("ab", "");
        dir.Write(".hidden", "");
        dir.MakeDir("Folder");
        dir.MakeDir(".hiddenfolder");
        xattrs = XattrsWork();
        if (xattrs) {
            dir.Write("system.sys", "");
            fs->SetAttributes(E("system.sys"), attr::kSystem);
            dir.Write("xhidden.txt", "");
            fs->SetAttributes(E("xhidden.txt"), attr::kHidden);
            dir.MakeDir("SysFolder");
            fs->SetAttributes(E("SysFolder"), attr::kSystem);
        }
    }
    bool xattrs = false;
};

TEST_F(ListingTest, MaskAdmitsNormalEntriesAlwaysAndTheOthersByTheirBits) {
    EXPECT_EQ(Names(E("*.*"), 0),
              (std::vector<std::string>{"A.txt", "ab", "b.txt", "c.doc", "noext", "Ünï.txt"}));
    // The folder bit adds "." and ".." besides real folders. .hiddenfolder and SysFolder stay out
    // because each of them needs a second bit.
    EXPECT_EQ(Names(E("*.*"), attr::kDirectory),
              (std::vector<std::string>{".", "..", "A.txt", "ab", "b.txt", "c.doc", "Folder",
                                        "noext", "Ünï.txt"}));
    // The expected names are pushed in listing order, since the comparison includes order:
    // xhidden.txt belongs after noext and before Ünï.txt, whose first letter sorts behind the
    // ASCII ones.
    std::vector<std::string> hidden = {".hidden", "A.txt", "ab", "b.txt", "c.doc", "noext"};
    if (xattrs) hidden.push_back("xhidden.txt");
    hidden.push_back("Ünï.txt");
    EXPECT_EQ(Names(E("*.*"), attr::kHidden), hidden);
    // A hidden folder needs both bits.
    std::vector<std::string> both = Names(E("*"), attr::kHidden | attr::kDirectory);
    EXPECT_NE(std::find(both.begin(), both.end(), ".hiddenfolder"), both.end());
    std::vector<std::string> dirsOnly = Names(E("*"), attr::kDirectory);
    EXPECT_EQ(std::find(dirsOnly.begin(), dirsOnly.end(), ".hiddenfolder"), dirsOnly.end());
    if (xattrs) {
        EXPECT_EQ(Names(E("*.sys"), 0), std::vector<std::string>{});
        EXPECT_EQ(Names(E("*.sys"), attr::kSystem), std::vector<std::string>{"system.sys"});
        EXPECT_EQ(Names(E("SysF*"), attr::kDirectory), std::vector<std::string>{});
        EXPECT_EQ(Names(E("SysF*"), attr::kDirectory | attr::kSystem),
                  std::vector<std::string>{"SysFolder"});
        // The mask the file test of the support procedures uses: 39.
        EXPECT_EQ(Names(E("system.sys"), 39), std::vector<std::string>{"system.sys"});
        // This mask admits system.sys but has no folder bit, so a folder asked for by its exact
        // name is not found with it.
        EXPECT_EQ(Names(E("Folder"), 39), std::vector<std::string>{});
    }
}

TEST_F(ListingTest, Patterns) {
    struct Row {
        const char* pattern;
        std::vector<std::string> names;
    };
    const Row rows[] = {
        {"*.*", {"A.txt", "ab", "b.txt", "c.doc", "noext", "Ünï.txt"}},
        {"*", {"A.txt", "ab", "b.txt", "c.doc", "noext", "Ünï.txt"}},
        {"", {"A.txt", "ab", "b.txt", "c.doc", "noext", "Ünï.txt"}},
        {"*.txt", {"A.txt", "b.txt", "Ünï.txt"}},
        {"*.TXT", {"A.txt", "b.txt", "Ünï.txt"}},
        {"?.txt", {"A.txt", "b.txt"}},
        {"???.txt", {"Ünï.txt"}},  // one character is one code point
        {"a*", {"A.txt", "ab"}},
        {"a?", {"ab"}},
        {"ab.*", {"ab"}},  // ".*" also matches no extension
        {"a.txt", {"A.txt"}},
        {"ünï.TXT", {"Ünï.txt"}},
        {"*o*", {"c.doc", "noext"}},
        {"missing.txt", {}},
        {"*.xyz", {}},
    };
    for (const Row& r : rows) EXPECT_EQ(Names(E(r.pattern), 0), r.names) << r.pattern;
}

TEST_F(ListingTest, EntriesCarryTimeSizeAndKind) {
    dir.Write("timed.bin", std::string(5000, 'x'), 1'700'000'000);
    ASSERT_EQ(symlink("Folder", N("dirlink").c_str()), 0);
    // The entries are looked for by name and the flags are checked at the end; without them a
    // listing that left one out would pass, as none of its checks would run.
    Listing listing = fs->List(E("*"), kAll);
    bool sawFile = false, sawLink = false, sawFolder = false;
    for (const DirEntry& e : listing.entries) {
        if (e.name == "timed.bin") {
            sawFile = true;
            EXPECT_EQ(e.size, 5000u);
            EXPECT_EQ(e.lastWriteTime, UnixToFileTime(1'700'000'000, 0));
            EXPECT_EQ(e.attributes, attr::kNormal);
        } else if (e.name == "dirlink") {
            sawLink = true;  // a link to a folder is a link, not a folder
            EXPECT_EQ(e.attributes, attr::kReparsePoint);
        } else if (e.name == "Folder") {
            sawFolder = true;
            EXPECT_EQ(e.attributes, attr::kDirectory);
            EXPECT_EQ(e.size, 0u);
        } else if (e.name == "." || e.name == "..") {
            // The names "." and ".." begin with a dot yet must not count as hidden, otherwise a
            // mask with the folder bit alone would lose them.
            EXPECT_EQ(e.attributes & attr::kDirectory, attr::kDirectory);
            EXPECT_EQ(e.attributes & attr::kHidden, 0u);
        }
    }
    EXPECT_TRUE(sawFile && sawLink && sawFolder);
}

TEST_F(FileSystemTest, OrderIsByNameWithoutRegardToCase) {
    for (const char* name : {"b", "B2", "a", "C", "_under", "Ärger", "ab", "AA", "Zulu", "10", "9"})
        dir.Write(name, "");
    // Names are compared as text, so "10" comes before "9". "_" (0x5F) lies between the capitals
    // and the small letters and comes first here because letters are compared in lower case.
    // "Ärger" comes last because its first byte lies beyond ASCII.
    EXPECT_EQ(Names(E("*"), attr::kDirectory),
              (std::vector<std::string>{".", "..", "10", "9", "_under", "a", "AA", "ab", "b", "B2",
                                        "C", "Zulu", "Ärger"}));
}

// Engine paths use the backslash as separator, so such a name would read as a folder and a file in
// it. Leaving it out silently would make a folder look emptier than it is; the count, here one
// file and one folder, lets the caller notice.
TEST_F(FileSystemTest, NamesHoldingABackslashAreCountedNotListed) {
    dir.Write("good.txt", "");
    dir.Write("bad\\name.txt", "");
    dir.MakeDir("bad\\folder");
    Listing listing = fs->List(E("*.*"), kAll);
    EXPECT_EQ(listing.unrepresentable, 2u);
    for (const DirEntry& e : listing.entries) EXPECT_EQ(e.name.find('\\'), std::string::npos);
    EXPECT_EQ(Names(E("*.*"), 0), std::vector<std::string>{"good.txt"});
}

TEST_F(FileSystemTest, KindsOnlyListingsKeepNamesTimesSizesAndKinds) {
    dir.Write("f.txt", "abc", 1'600'000'000);
    dir.Write(".dot", "");
    dir.MakeDir("sub");
    if (XattrsWork()) fs->SetAttributes(E("f.txt"), attr::kSystem | attr::kArchive);
    Listing fast = fs->List(E("*.*"), kAll | kListKindsOnly);
    Listing full = fs->List(E("*.*"), kAll);
    ASSERT_EQ(fast.entries.size(), full.entries.size());
    for (std::size_t i = 0; i < fast.entries.size(); ++i) {
        EXPECT_EQ(fast.entries[i].name, full.entries[i].name);
        // ".." is the shared temporary folder, which other tests change
        // between the two listings.
        if (full.entries[i].name == "..") continue;
        EXPECT_EQ(fast.entries[i].size, full.entries[i].size);
        EXPECT_EQ(fast.entries[i].lastWriteTime, full.entries[i].lastWriteTime);
        // A kinds-only listing vouches for the folder and link bits but not for the others, so
        // just these two are compared. The system and archive bits set on f.txt may differ between
        // the two listings.
        const uint32_t kinds = attr::kDirectory | attr::kReparsePoint;
        EXPECT_EQ(fast.entries[i].attributes & kinds, full.entries[i].attributes & kinds);
    }
    // When the mask refuses system entries they are told apart regardless.
    if (XattrsWork()) {
        EXPECT_EQ(Names(E("f.txt"), attr::kHidden | kListKindsOnly), std::vector<std::string>{});
    }
}

TEST_F(FileSystemTest, ListingErrors) {
    dir.Write("file.txt", "");
    EXPECT_EQ(ErrorNumber([&] { fs->List(E("missing/*.*"), 0); }), err::kPathNotFound);
    // A file used as a folder gives the same error as a missing folder. A path that is not
    // absolute is refused as a bad name instead, and an empty folder gives an empty list and no
    // error.
    EXPECT_EQ(ErrorNumber([&] { fs->List(E("file.txt/*.*"), 0); }), err::kPathNotFound);
    EXPECT_EQ(ErrorNumber([&] { fs->List("Q:\\*.*", 0); }), err::kPathNotFound);
    EXPECT_EQ(ErrorNumber([&] { fs->List("relative*.*", 0); }), err::kBadFileName);
    dir.MakeDir("empty");
    EXPECT_TRUE(fs->List(E("empty/*.*"), 0).entries.empty());
}

// -------------------------------------------------------------------- copy

// A copy promises that its time outlasts a rename only where the file
// system is a local one known to keep it (the test folder's usual ext4,
// tmpfs, XFS or Btrfs), and then the copy renamed into place holds the time
// the copy told. A forwarding wrapper never passes the promise on unasked.
TEST_F(FileSystemTest, ACopyPromisesItsTimeOutlastsARenameOnlyWhereItDoes) {
    struct statfs volume {};
    ASSERT_EQ(statfs(N("").c_str(), &volume), 0);
    const bool local = volume.f_type == 0xEF53 || volume.f_type == 0x01021994 ||
                       volume.f_type == 0x58465342 || volume.f_type == 0x9123683E;
    dir.Write("src.txt", "content", 1'650'000'001);
    const CopyResult copied = fs->CopyFile(E("src.txt"), E("temp.txt"));
    EXPECT_EQ(copied.timeKeptByRename, local);
    fs->Rename(E("temp.txt"), E("placed.txt"), false);
    // The times are compared only where the promise was made; elsewhere a changed time after the
    // rename is allowed, and a caller has to ask for it again.
    if (copied.timeKeptByRename) {
        EXPECT_EQ(fs->Stat(E("placed.txt"), false)->lastWriteTime, copied.lastWriteTime);
    }

    ForwardingFileSystem wrapper(fs);
    EXPECT_FALSE(wrapper.CopyFile(E("src.txt"), E("again.txt")).timeKeptByRename);
}

TEST_F(FileSystemTest, CopyKeepsContentModeAndTime) {
    // The 17 bytes past a whole number of megabytes catch a copy that loses its last partial
    // block. The bytes repeat every 256, so data shifted by some other distance does not compare
    // equal.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    dir.Write("src.bin", big);
    chmod(N("src.bin").c_str(), 0640);
    // An access time after the modification time: reading does not move it.
    struct timespec times[2] = {{1'660'000'000, 0}, {1'650'000'000, 123'456'789}};
    // utimensat takes the access time first and the modification time second. The two differ, so a
    // copy that swapped them or used one for both would fail below.
    ASSERT_EQ(utimensat(AT_FDCWD, N("src.bin").c_str(), times, 0), 0);
    const CopyResult copied = fs->CopyFile(E("src.bin"), E("dst.bin"));
    // Both times are given (a file system may take a time left out as
    // "now" for both), and the copy tells the time it holds.
    struct stat st {};
    ASSERT_EQ(stat(N("dst.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1'660'000'000);
    EXPECT_EQ(dir.Read("dst.bin"), big);
    EXPECT_EQ(Mode("dst.bin"), 0640u);
    EXPECT_EQ(MTimeNs("dst.bin"), MTimeNs("src.bin"));
    EXPECT_EQ(copied.sourceTime, UnixToFileTime(1'650'000'000, 123'456'789));
    EXPECT_EQ(copied.lastWriteTime, copied.sourceTime);

    // Over an existing, longer file; an empty source.
    dir.Write("long.txt", std::string(10000, 'z'));
    dir.Write("short.txt", "abc");
    // The destination was 10000 bytes long; unless it is cut to the new length, "abc" would be
    // followed by old content. The empty source is a case of its own, as there is nothing to write
    // that would replace anything.
    fs->CopyFile(E("short.txt"), E("long.txt"));
    EXPECT_EQ(dir.Read("long.txt"), "abc");
    dir.Write("empty", "");
    fs->CopyFile(E("empty"), E("long.txt"));
    EXPECT_EQ(dir.Read("long.txt"), "");
}

TEST_F(FileSystemTest, CopyReportsItsProgressAndStopsWhenTheListenerThrows) {
    const std::string big(17u << 20, 'p');
    dir.Write("big.bin", big);
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    fs->CopyFile(E("big.bin"), E("copy.bin"),
                 [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); });
    ASSERT_GE(calls.size(), 3u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].second, big.size());
        if (i > 0) {
            // Between two calls the amount done may stay the same but not go back, while the total
            // holds the full size from the first call on. The last call must report the whole
            // file.
            EXPECT_GE(calls[i].first, calls[i - 1].first);
        }
    }
    EXPECT_EQ(calls.back().first, big.size());

    calls.clear();
    dir.Write("empty", "");
    fs->CopyFile(E("empty"), E("empty.copy"),
                 [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); });
    // An empty file is reported once, as 0 of 0, so a listener still hears that the copy is done.
    // One that works out a share has to allow for a total of zero.
    EXPECT_EQ(calls, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}}));

    // A listener that gives up ends the copy as a failure, leaving no new file.
    EXPECT_NE(ErrorNumber([&] {
                  fs->CopyFile(E("big.bin"), E("stopped.bin"), [](uint64_t, uint64_t) {
                      throw kelvo::Error(kelvo::err::kDeviceIoError, "stopped");
                  });
              }),
              0);
    EXPECT_FALSE(std::filesystem::exists(N("stopped.bin")));
}

TEST_F(FileSystemTest, CopyCarriesTheDosBits) {
    if (!XattrsWork()) GTEST_SKIP() << "no user extended attributes here";
    dir.Write("src.txt", "x");
    fs->SetAttributes(E("src.txt"), attr::kHidden | attr::kArchive);
    fs->CopyFile(E("src.txt"), E("dst.txt"));
    EXPECT_EQ(fs->GetAttributes(E("dst.txt")), attr::kHidden | attr::kArchive);
}

TEST_F(FileSystemTest, CopyOntoItselfLeavesTheFileAlone) {
    dir.Write("Same.txt", "precious");
    ASSERT_EQ(link(N("Same.txt").c_str(), N("hardlink.txt").c_str()), 0);
    // The three names reach the same file by the same spelling, by another case and by a hard
    // link. The last has a different name altogether, so comparing paths is not enough. Opening
    // the destination for writing first would empty the source before it was read.
    for (const char* other : {"Same.txt", "same.TXT", "hardlink.txt"}) {
        EXPECT_EQ(ErrorNumber([&] { fs->CopyFile(E("Same.txt"), E(other)); }),
                  err::kPermissionDenied)
            << other;
        EXPECT_EQ(dir.Read("Same.txt"), "precious") << other;
    }
}

TEST_F(FileSystemTest, CopyErrors) {
    dir.Write("src.txt", "x");
    dir.MakeDir("folder");
    EXPECT_EQ(ErrorNumber([&] { fs->CopyFile(E("missing.txt"), E("d.txt")); }), err::kFileNotFound);
    EXPECT_EQ(ErrorNumber([&] { fs->CopyFile(E("src.txt"), E("nofolder/d.txt")); }),
              err::kPathNotFound);
    EXPECT_EQ(ErrorNumber([&] { fs->CopyFile(E("folder"), E("d.txt")); }), err::kPathFileAccess);
    EXPECT_EQ(ErrorNumber([&] { fs->CopyFile(E("src.txt"), E("folder")); }), err::kPathFileAccess);
    // A destination that is a link is not written through.
    dir.Write("victim.txt", "keep");
    ASSERT_EQ(symlink("victim.txt", N("link.txt").c_str()), 0);
    // Which error a link gives is left open here; what counts is that the copy fails and that the
    // file behind the link keeps its content.
    EXPECT_NE(ErrorNumber([&] { fs->CopyFile(E("src.txt"), E("link.txt")); }), 0);
    EXPECT_EQ(dir.Read("victim.txt"), "keep");
}

// ------------------------------------------------------------------ rename

TEST_F(FileSystemTest, RenameWithoutReplaceRefusesAnExistingName) {
    dir.Write("a.txt", "a");
    dir.Write("b.txt", "b");
    dir.Write("B2.txt", "b2");
    EXPECT_EQ(ErrorNumber([&] { fs->Rename(E("a.txt"), E("b.txt"), false); }),
              err::kFileAlreadyExists);
    // The name exists in another case: refused as well.
    EXPECT_EQ(ErrorNumber([&] { fs->Rename(E("a.txt"), E("b2.TXT"), false); }),
              err::kFileAlreadyExists);
    EXPECT_EQ(dir.Read("a.txt"), "a");
    EXPECT_EQ(dir.Read("b.txt"), "b");

    fs->Rename(E("a.txt"), E("b.txt"), true);
    EXPECT_EQ(dir.Read("b.txt"), "a");
    EXPECT_FALSE(dir.Exists("a.txt"));
    // Replacing in another case replaces the entry that is there.
    dir.Write("c.txt", "c");
    fs->Rename(E("c.txt"), E("B2.txt"), true);
    EXPECT_EQ(dir.Read("B2.txt"), "c");
}

// Looking up the new name without regard to case finds the entry that is being renamed. That must
// not count as an existing target, although replace is false, or the case of a name could not be
// changed. It holds for a folder with content as for a file.
TEST_F(FileSystemTest, CaseOnlyRenames) {
    dir.Write("a/Foo/inside.txt", "i");
    fs->Rename(E("a/Foo"), E("a/foo"), false);
    EXPECT_TRUE(dir.Exists("a/foo/inside.txt"));
    EXPECT_FALSE(std::filesystem::exists(N("a/Foo")));
    dir.Write("a/File.TXT", "f");
    fs->Rename(E("a/File.TXT"), E("a/file.txt"), false);
    EXPECT_EQ(dir.Read("a/file.txt"), "f");
    EXPECT_FALSE(std::filesystem::exists(N("a/File.TXT")));
    fs->Rename(E("a/file.txt"), E("a/file.txt"), false);  // the same name: nothing to do
    EXPECT_EQ(dir.Read("a/file.txt"), "f");
}

// For two links to one file the host's plain rename does nothing and reports success, leaving both
// names. The refusal tells the caller that the move did not happen, and the source stays.
TEST_F(FileSystemTest, RenameOntoAnotherLinkOfTheSameFileIsRefused) {
    dir.Write("a.txt", "a");
    ASSERT_EQ(link(N("a.txt").c_str(), N("b.txt").c_str()), 0);
    EXPECT_EQ(ErrorNumber([&] { fs->Rename(E("a.txt"), E("b.txt"), false); }),
              err::kFileAlreadyExists);
    EXPECT_TRUE(dir.Exists("a.txt"));
}

TEST_F(FileSystemTest, ListingAFolderThatIsALink) {
    dir.Write("real/f.txt", "");
    ASSERT_EQ(symlink("real", N("root").c_str()), 0);
    ASSERT_EQ(symlink("real/f.txt", N("filelink").c_str()), 0);
    // Listing goes through a link when it leads to a folder. Removal treats the same path as no
    // folder at all, so neither the link's target nor its content is touched.
    EXPECT_EQ(Names(E("root/*.*"), 0), std::vector<std::string>{"f.txt"});
    EXPECT_EQ(ErrorNumber([&] { fs->List(E("filelink/*.*"), 0); }), err::kPathNotFound);
    // Removing a folder never follows a link.
    EXPECT_EQ(ErrorNumber([&] { fs->RemoveFolder(E("root")); }), err::kPathNotFound);
    EXPECT_TRUE(dir.Exists("real/f.txt"));
}

TEST_F(FileSystemTest, RenameFoldersAndErrors) {
    dir.Write("x/deep/f.txt", "f");
    dir.MakeDir("y");
    fs->Rename(E("x/deep"), E("y/moved"), false);
    EXPECT_EQ(dir.Read("y/moved/f.txt"), "f");
    EXPECT_EQ(ErrorNumber([&] { fs->Rename(E("missing"), E("y/z"), false); }), err::kFileNotFound);
    EXPECT_EQ(ErrorNumber([&] { fs->Rename(E("y/moved"), E("nofolder/z"), false); }),
              err::kPathNotFound);
    // A folder cannot move into one of its own descendants, as it would be cut off from the tree.
    // The host reports EINVAL for this, which becomes kInvalidArgument.
    EXPECT_EQ(ErrorNumber([&] { fs->Rename(E("y"), E("y/moved/inner"), false); }),
              err::kInvalidArgument);
}

// ---------------------------------------------------- delete, folders, times

TEST_F(FileSystemTest, DeleteAndFolderErrors) {
    dir.Write("full/f.txt", "");
    dir.Write("file.txt", "");
    struct Row {
        const char* what;
        std::function<void()> call;
        int number;
    };
    // Each call has to fail and leave the disk as it was, so the rows do not depend on their
    // order. Creating over something that exists gives kPathFileAccess, unlike a rename, which
    // gives kFileAlreadyExists. A missing name is a missing file to DeleteFile but a missing path
    // to RemoveFolder.
    const Row rows[] = {
        {"delete missing", [&] { fs->DeleteFile(E("missing.txt")); }, err::kFileNotFound},
        {"delete in missing folder", [&] { fs->DeleteFile(E("no/missing.txt")); },
         err::kPathNotFound},
        {"delete a folder", [&] { fs->DeleteFile(E("full")); }, err::kPathFileAccess},
        {"create existing", [&] { fs->CreateFolder(E("full")); }, err::kPathFileAccess},
        {"create existing other case", [&] { fs->CreateFolder(E("FULL")); }, err::kPathFileAccess},
        {"create over a file", [&] { fs->CreateFolder(E("file.txt")); }, err::kPathFileAccess},
        {"create in missing folder", [&] { fs->CreateFolder(E("no/new")); }, err::kPathNotFound},
        {"remove not empty", [&] { fs->RemoveFolder(E("full")); }, err::kPathFileAccess},
        {"remove missing", [&] { fs->RemoveFolder(E("missing")); }, err::kPathNotFound},
        {"remove a file", [&] { fs->RemoveFolder(E("file.txt")); }, err::kPathNotFound},
    };
    for (const Row& r : rows) EXPECT_EQ(ErrorNumber(r.call), r.number) << r.what;
    EXPECT_TRUE(dir.Exists("full/f.txt"));
    EXPECT_TRUE(dir.Exists("file.txt"));
}

// On the host, removing a name needs write permission on the folder and not on the file, so the
// read-only bit does not have to be cleared first.
TEST_F(FileSystemTest, DeletingAReadOnlyFileWorks) {
    dir.Write("ro.txt", "");
    fs->SetAttributes(E("ro.txt"), attr::kReadOnly);
    fs->DeleteFile(E("ro.txt"));
    EXPECT_FALSE(dir.Exists("ro.txt"));
}

TEST_F(FileSystemTest, SetLastWriteTimeSetsOnlyTheModificationTime) {
    dir.Write("f.txt", "x");
    struct timespec times[2] = {{1'500'000'000, 0}, {1'500'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, N("f.txt").c_str(), times, 0), 0);
    if (XattrsWork()) fs->SetAttributes(E("f.txt"), attr::kHidden | attr::kSystem);
    // The bit is added to those already there, because SetAttributes replaces the whole set. The
    // time must then be set on a read-only file, without opening it for writing.
    fs->SetAttributes(E("f.txt"), fs->GetAttributes(E("f.txt")).value() | attr::kReadOnly);
    const int64_t wanted = UnixToFileTime(1'700'000'123, 400'000'000);
    fs->SetLastWriteTime(E("F.TXT"), wanted);
    struct stat st {};
    ASSERT_EQ(stat(N("f.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'700'000'123);
    EXPECT_EQ(st.st_mtim.tv_nsec, 400'000'000);
    EXPECT_EQ(st.st_atim.tv_sec, 1'500'000'000);
    EXPECT_EQ(ErrorNumber([&] { fs->SetLastWriteTime(E("missing"), wanted); }), err::kFileNotFound);
}

TEST_F(FileSystemTest, StatTellsKindSizeTimeAndIdentity) {
    dir.Write("d/f.txt", "12345", 1'700'000'000);
    symlink(N("d").c_str(), N("link").c_str());
    struct stat host {};
    ASSERT_EQ(stat(N("d/f.txt").c_str(), &host), 0);

    std::optional<EntryInfo> file = fs->Stat(E("D/F.TXT"), false);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->attributes, attr::kNormal);
    EXPECT_EQ(file->size, 5u);
    EXPECT_EQ(file->lastWriteTime, UnixToFileTime(1'700'000'000, 0));
    // Inode and device together identify a file whatever path led to it, so both must be the
    // host's own values.
    EXPECT_EQ(file->inode, host.st_ino);
    EXPECT_EQ(file->device, host.st_dev);

    std::optional<EntryInfo> link = fs->Stat(E("link"), false);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->attributes & attr::kReparsePoint, attr::kReparsePoint);
    // The last argument decides whether a link is looked through: with false the link describes
    // itself, with true the folder behind it does. Only the top of a mounted file system, such as
    // the root, has mountTop set.
    std::optional<EntryInfo> followed = fs->Stat(E("link"), true);
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->attributes & attr::kDirectory, attr::kDirectory);
    EXPECT_FALSE(followed->mountTop);
    EXPECT_FALSE(fs->Stat(E("missing"), false).has_value());
    std::optional<EntryInfo> top = fs->Stat("\\", true);
    ASSERT_TRUE(top);
    EXPECT_TRUE(top->mountTop);
}

// ------------------------------------------------------------------- files

TEST_F(FileSystemTest, SequentialFilesWithPositionAndLength) {
    auto out = fs->Open(E("t.txt"), OpenMode::Write);
    EXPECT_EQ(out->Position(), 0);
    std::string line = "line of text\r\n";
    for (int i = 0; i < 10000; ++i) out->Write(line.data(), line.size());
    // The line has 14 bytes, so both values are 140000. They must hold right after the writes,
    // before Sync or Close, so bytes still waiting in a buffer count as well.
    EXPECT_EQ(out->Position(), static_cast<int64_t>(10000 * line.size()));
    EXPECT_EQ(out->Length(), static_cast<int64_t>(10000 * line.size()));
    out->Sync();
    out->Close();
    out->Close();  // a second close does nothing

    auto app = fs->Open(E("t.txt"), OpenMode::Append);
    // Appending starts at the end of the existing content, not at 0, so the position can be used
    // as an offset in the file. With "end" added the file has 140003 bytes.
    EXPECT_EQ(app->Position(), static_cast<int64_t>(10000 * line.size()));
    app->Write("end", 3);
    app->Close();

    auto in = fs->Open(E("T.TXT"), OpenMode::Read);
    EXPECT_EQ(in->Length(), static_cast<int64_t>(10000 * line.size() + 3));
    std::string all;
    char c;
    while (in->Read(&c, 1) == 1) all.push_back(c);  // byte by byte works, and is buffered
    EXPECT_EQ(in->Position(), static_cast<int64_t>(all.size()));
    EXPECT_EQ(all.size(), 10000 * line.size() + 3);
    EXPECT_EQ(all.substr(all.size() - 5), "\r\nend");
    EXPECT_EQ(in->Read(&c, 1), 0u);

    // Writing to a file opened for reading and reading from a closed one are told apart by number:
    // the first is a wrong mode, the second a file that is no longer there to name.
    EXPECT_EQ(ErrorNumber([&] { in->Write("x", 1); }), err::kBadFileMode);
    in->Close();
    EXPECT_EQ(ErrorNumber([&] { in->Read(&c, 1); }), err::kBadFileName);

    auto again = fs->Open(E("t.txt"), OpenMode::Write);  // truncates
    again->Close();
    EXPECT_EQ(dir.Read("t.txt"), "");
}

TEST_F(FileSystemTest, OpenModesAndErrors) {
    dir.Write("exists.txt", "x");
    dir.MakeDir("folder");
    // The host would create EXISTS.txt beside exists.txt, so exclusive creation also has to refuse
    // a name that is taken in another case.
    EXPECT_EQ(ErrorNumber([&] { fs->Open(E("EXISTS.txt"), OpenMode::CreateNew); }),
              err::kFileAlreadyExists);
    EXPECT_EQ(ErrorNumber([&] { fs->Open(E("missing.txt"), OpenMode::Read); }), err::kFileNotFound);
    EXPECT_EQ(ErrorNumber([&] { fs->Open(E("no/missing.txt"), OpenMode::Read); }),
              err::kPathNotFound);
    EXPECT_EQ(ErrorNumber([&] { fs->Open(E("no/new.txt"), OpenMode::Write); }), err::kPathNotFound);
    EXPECT_EQ(ErrorNumber([&] { fs->Open(E("folder"), OpenMode::Read); }), err::kPathFileAccess);
    EXPECT_EQ(ErrorNumber([&] { fs->Open(E("folder"), OpenMode::Write); }), err::kPathFileAccess);
    auto created = fs->Open(E("new.txt"), OpenMode::CreateNew);
    created->Write("n", 1);
    created.reset();  // closing at destruction flushes
    EXPECT_EQ(dir.Read("new.txt"), "n");
    // Writing through a link is refused.
    ASSERT_EQ(symlink("exists.txt", N("link.txt").c_str()), 0);
    EXPECT_NE(ErrorNumber([&] { fs->Open(E("link.txt"), OpenMode::Write); }), 0);
    EXPECT_EQ(dir.Read("exists.txt"), "x");
}

// ---------------------------------------------------------------- temporary

TEST_F(FileSystemTest, TempPathFollowsTmpdir) {
    const char* old = std::getenv("TMPDIR");
    // The old value is copied because setenv may make the pointer from getenv invalid. It is put
    // back at the end, since the environment is shared by the tests of this process; a variable
    // that was not set stays unset.
    std::string saved = old ? old : "";
    setenv("TMPDIR", dir.Native().c_str(), 1);
    EXPECT_EQ(fs->TempPath(), dir.Engine() + "\\");
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(fs->TempPath(), "\\tmp\\");
    unsetenv("TMPDIR");
    EXPECT_EQ(fs->TempPath(), "\\tmp\\");
    if (old) setenv("TMPDIR", saved.c_str(), 1);
}

TEST_F(FileSystemTest, UniqueFilesAreNewEmptyAndNamedFromThePrefix) {
    std::vector<std::string> made;
    for (int i = 0; i < 200; ++i) {
        std::string path = fs->CreateUniqueFile(dir.Engine(), "ksync");
        ASSERT_EQ(path.rfind(dir.Engine() + "\\ksy", 0), 0u) << path;
        // A name is three characters of the prefix, one to four hex digits and ".tmp", thus at
        // least 8 long. The digits are what remains after those 7 fixed characters: in ksy1A.tmp,
        // substr(3, 2) gives "1A".
        std::string name = path.substr(dir.Engine().size() + 1);
        ASSERT_GE(name.size(), 8u);
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        std::string hex = name.substr(3, name.size() - 7);
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
        EXPECT_TRUE(dir.Exists(name));
        EXPECT_EQ(dir.Read(name), "");
        made.push_back(path);
    }
    std::sort(made.begin(), made.end());
    // After sorting, equal paths stand side by side, so finding no equal neighbours proves that
    // the 200 paths are distinct.
    EXPECT_EQ(std::adjacent_find(made.begin(), made.end()), made.end());
    // Short prefixes, a trailing separator, characters beyond ASCII.
    EXPECT_EQ(fs->CreateUniqueFile(dir.Engine() + "\\", "t").rfind(dir.Engine() + "\\t", 0), 0u);
    std::string wide = fs->CreateUniqueFile(dir.Engine(), "äöüx");
    // The prefix is cut by characters and not by bytes: "äöü" takes six bytes, and a cut after
    // three would split a letter.
    EXPECT_EQ(wide.rfind(dir.Engine() + "\\äöü", 0), 0u) << wide;
    EXPECT_EQ(ErrorNumber([&] { fs->CreateUniqueFile(E("missing"), "tst"); }), err::kPathNotFound);
    EXPECT_EQ(ErrorNumber([&] { fs->CreateUniqueFile(dir.Engine(), "a\\b"); }),
              err::kInvalidArgument);
}

TEST_F(FileSystemTest, UniqueFilesNeverReuseAnExistingName) {
    for (const char* taken : {"abc10.tmp", "abc11.tmp", "abc13.tmp", "abcFFFF.tmp", "abc1.tmp"})
        dir.Write(taken, "keep");
    struct Row {
        uint32_t first;
        const char* made;
    };
    // The order of the rows matters, as each leaves a file that later rows run into. From 0xFFFF
    // the count wraps past 0 to 1, which is taken, and ends at 2. 0x10000 is cut to its low 16
    // bits, 0, which is skipped, so with 1 and 2 taken it gives 3; 0x0 then gives 4.
    const Row rows[] = {
        {0x10, "abc12.tmp"},                          // 10 and 11 are taken
        {0x13, "abc14.tmp"},   {0xFFFF, "abc2.tmp"},  // FFFF and 1 are taken; 0 is never used
        {0x10000, "abc3.tmp"}, {0x0, "abc4.tmp"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CreateNumberedFile(dir.Native(), "abc", r.first, dir.Engine()), r.made);
    // The taken names must still hold "keep": a name is claimed by creating it exclusively, not by
    // opening or emptying what is there.
    for (const char* taken : {"abc10.tmp", "abc11.tmp", "abc13.tmp", "abcFFFF.tmp", "abc1.tmp"})
        EXPECT_EQ(dir.Read(taken), "keep");
    EXPECT_EQ(dir.Read("abc12.tmp"), "");
    EXPECT_EQ(ErrorNumber([&] { CreateNumberedFile(N("missing"), "abc", 1, E("missing")); }),
              err::kPathNotFound);
}

}  // namespace
