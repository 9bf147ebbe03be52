/*
 * Exercises the file helpers in kelvo::support against real files: deleting and recycling lists of
 * paths, creating nested folders, formatting and setting modified times, and checking existence
 * under an attribute mask. Tests build their files in a TempDir, pass backslash-separated paths to
 * the helper, then look at the disk through the TempDir or the platform file system. Two small
 * classes wrap the real file system, one to record deletions and keep them out of the desktop
 * trash, the other to make setting a time fail. Case tables hold the variations, and what is
 * attached to an expectation names the row that failed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileSystem.h"
#include "kelvo/platform/FileTime.h"
#include "support/FileOps.h"
#include "support/PathProcs.h"

namespace {

namespace sp = kelvo::support;
namespace attr = kelvo::platform::attr;
using kelvo::platform::ForwardingFileSystem;

// Built by count because a "\0" literal converts to an empty std::string, which would run the
// joined paths together instead of separating them.
const std::string kNul(1, '\0');

// Deletes what would go to the trash and records it, so that tests never
// fill the desktop trash of whoever runs them; can refuse some paths.
class TrashRecorder : public ForwardingFileSystem {
  public:
    TrashRecorder() : ForwardingFileSystem(kelvo::platform::RealFileSystem()) {}
    // The path is recorded before the refusal check, so recycled lists attempts, including refused
    // ones. The removal goes straight to Target() rather than through this class's own DeleteFile.
    // That keeps deleted limited to outright deletions, so a test can tell which of the two ways
    // was taken.
    void Recycle(const std::string& path) override {
        recycled.push_back(path);
        if (sp::TextEquals(path, refuse)) throw kelvo::Error(70, "Permission denied: " + path);
        Target().DeleteFile(path);
    }
    // Recorded before forwarding, so a path whose deletion fails still counts as an attempt.
    void DeleteFile(const std::string& path) override {
        deleted.push_back(path);
        ForwardingFileSystem::DeleteFile(path);
    }
    std::vector<std::string> recycled, deleted;
    std::string refuse;
};

// The local date-time a file's last-write time reads as.
double ModifiedDateOf(kelvo::platform::FileSystem& fs, const std::string& path) {
    // The mask names hidden and system entries too, because the callers ask about files carrying
    // those attributes.
    const kelvo::platform::Listing l =
        fs.List(path, attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive);
    // Anything but exactly one match gives -1, so a missing file shows up as a failed date
    // comparison and not as an out-of-range read.
    if (l.entries.size() != 1) return -1;
    return sp::FileTimeToDate(l.entries[0].lastWriteTime);
}

TEST(FileOps, DeleteFilesOutrightGoesOnPastAMissingFile) {
    kvtest::TempDir tmp;
    tmp.Write("second.txt", "x");
    tmp.Write("third.txt", "x");
    TrashRecorder fs;
    // The missing file comes first on purpose: a loop that stopped at its first error would leave
    // both existing files behind.
    std::string files = tmp.Engine("missing.txt") + kNul + tmp.Engine("second.txt") + kNul +
                        tmp.Engine("third.txt");
    const std::string before = files;
    bool recycle = false;
    sp::DeleteFiles(fs, files, recycle);
    EXPECT_FALSE(tmp.Exists("second.txt"));
    EXPECT_FALSE(tmp.Exists("third.txt"));
    EXPECT_EQ(files, before) << "the outright branch leaves the text alone";
    EXPECT_TRUE(fs.recycled.empty());
    // Three attempts for two existing files: the failed one was recorded as well.
    EXPECT_EQ(fs.deleted.size(), 3u);
}

TEST(FileOps, DeleteFilesOutrightCases) {
    struct Case {
        const char* what;
        // The separator goes in before every name but the first, even when the name is empty. So
        // {"a.txt", "", "b.txt"} becomes a.txt NUL NUL b.txt, with an empty entry between two
        // neighbouring NULs.
        std::vector<std::string> names;  // "" entries stand for empty list entries
        bool trailingNul;
    };
    const Case cases[] = {
        {"one path", {"a.txt"}, false},
        {"two paths", {"a.txt", "b.txt"}, false},
        {"a trailing NUL", {"a.txt", "b.txt"}, true},
        {"an empty entry between", {"a.txt", "", "b.txt"}, false},
    };
    for (const Case& c : cases) {
        kvtest::TempDir tmp;
        TrashRecorder fs;
        std::string files;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            if (i) files += kNul;
            if (!c.names[i].empty()) {
                tmp.Write(c.names[i], "x");
                files += tmp.Engine(c.names[i]);
            }
        }
        if (c.trailingNul) files += kNul;
        bool recycle = false;
        sp::DeleteFiles(fs, files, recycle);
        for (const std::string& n : c.names) {
            if (!n.empty()) {
                EXPECT_FALSE(tmp.Exists(n)) << c.what << ": " << n;
            }
        }
        // Checks the attempts and not the disk, since trying to delete a blank path could fail
        // silently and leave no trace there.
        for (const std::string& d : fs.deleted) EXPECT_FALSE(sp::IsBlank(d)) << c.what;
    }
}

TEST(FileOps, DeleteFilesToTheTrash) {
    kvtest::TempDir tmp;
    tmp.Write("a.txt", "x");
    tmp.Write("b.txt", "x");
    TrashRecorder fs;
    std::string files = tmp.Engine("a.txt") + kNul + tmp.Engine("b.txt");
    const std::string before = files;
    bool recycle = true;
    sp::DeleteFiles(fs, files, recycle);
    EXPECT_EQ(files, before + kNul) << "one NUL appended to the caller's text";
    // The order matters here as well: paths reach Recycle in the order they have in the text.
    EXPECT_EQ(fs.recycled, (std::vector<std::string>{tmp.Engine("a.txt"), tmp.Engine("b.txt")}));
    EXPECT_FALSE(tmp.Exists("a.txt"));
    EXPECT_FALSE(tmp.Exists("b.txt"));

    // A refusal is swallowed.
    tmp.Write("c.txt", "x");
    fs.refuse = tmp.Engine("c.txt");
    std::string one = tmp.Engine("c.txt");
    EXPECT_NO_THROW(sp::DeleteFiles(fs, one, recycle));
    EXPECT_TRUE(tmp.Exists("c.txt"));
}

TEST(FileOps, RecycleFilesReportsTheFirstFailure) {
    kvtest::TempDir tmp;
    for (const char* n : {"a", "b", "c"}) tmp.Write(n, "x");
    TrashRecorder fs;
    EXPECT_EQ(sp::RecycleFiles(fs, {tmp.Engine("a")}), 0);
    EXPECT_FALSE(tmp.Exists("a"));

    // Refusing the first of two paths shows both halves of the rule: the result is 70, the code of
    // the error thrown for b, and c is still processed after it.
    fs.refuse = tmp.Engine("b");
    EXPECT_EQ(sp::RecycleFiles(fs, {tmp.Engine("b"), tmp.Engine("c")}), 70);
    EXPECT_TRUE(tmp.Exists("b"));
    EXPECT_FALSE(tmp.Exists("c")) << "the other paths are still recycled";

    // This path isn't the refused one, so the failure comes from the real file system when it
    // finds nothing to delete. Only a nonzero result is asked for, not a particular code.
    EXPECT_NE(sp::RecycleFiles(fs, {tmp.Engine("missing")}), 0);
    EXPECT_EQ(sp::RecycleFiles(fs, {}), 0);
}

TEST(FileOps, RecycleFilesUsesTheRealTrash) {
    kvtest::TempDir tmp;
    // Stands in for the user's data directory, under which the freedesktop trash keeps its files.
    // The variable has to be set before the deletion runs, and it affects the whole process, so it
    // is cleared again right after the call.
    kvtest::TempDir home;
    // The desktop trash of this test only.
    setenv("XDG_DATA_HOME", home.Native().c_str(), 1);
    tmp.Write("doc.txt", "keep me");
    // The unwrapped file system is used here because TrashRecorder replaces Recycle and would
    // never reach the actual trash.
    auto fs = kelvo::platform::RealFileSystem();
    std::string files = tmp.Engine("doc.txt");
    bool recycle = true;
    sp::DeleteFiles(*fs, files, recycle);
    unsetenv("XDG_DATA_HOME");
    EXPECT_FALSE(tmp.Exists("doc.txt")) << "the path is removed from its folder";
    EXPECT_EQ(home.Read("Trash/files/doc.txt"), "keep me") << "and can be restored from the trash";
}

TEST(FileOps, CreateFolderPath) {
    struct Case {
        const char* what;
        const char* existing;  // made before
        std::string argument;  // relative, '\' separated
        const char* expected;  // relative, '/' separated, must exist afterwards
    };
    const Case cases[] = {
        {"two missing levels", "a", "a\\b\\c", "a/b/c"},
        {"trailing backslash", "a", "a\\b\\c\\", "a/b/c"},
        {"all there already", "a/b/c", "a\\b\\c", "a/b/c"},
        {"nothing there", "", "x\\y", "x/y"},
    };
    for (const Case& c : cases) {
        kvtest::TempDir tmp;
        // An empty name means no folder is made beforehand, so even the first level of the path
        // has to be created.
        if (*c.existing) tmp.MakeDir(c.existing);
        auto fs = kelvo::platform::RealFileSystem();
        EXPECT_NO_THROW(sp::CreateFolderPath(*fs, tmp.Engine() + "\\" + c.argument)) << c.what;
        EXPECT_TRUE(tmp.Exists(c.expected)) << c.what;
    }

    // A file in the way: nothing raised, nothing made below it.
    kvtest::TempDir tmp;
    tmp.Write("a/file", "x");
    auto fs = kelvo::platform::RealFileSystem();
    EXPECT_NO_THROW(sp::CreateFolderPath(*fs, tmp.Engine("a") + "\\file\\c\\d"));
    // Unchanged content shows that the file was neither replaced by a folder nor truncated.
    EXPECT_EQ(tmp.Read("a/file"), "x");
    EXPECT_FALSE(tmp.Exists("a/file/c"));
    // An empty path is accepted quietly, just like one that can't be created.
    EXPECT_NO_THROW(sp::CreateFolderPath(*fs, ""));
}

TEST(FileOps, FormatModifiedTimeIsFullAndReadsBack) {
    struct Case {
        int y, mo, d, h, mi, s;
        const char* text;
    };
    // Fields are zero-padded and the hour runs from 0 to 23, so 5 March at 14:07:09 reads
    // 2024-03-05 14:07:09. The fixed width matters because this text is what SetFileModifiedTime
    // is given further down.
    const Case cases[] = {
        {2024, 3, 5, 14, 7, 9, "2024-03-05 14:07:09"},
        {2024, 3, 5, 0, 0, 0, "2024-03-05 00:00:00"},  // midnight keeps its time
        {1999, 12, 31, 23, 59, 59, "1999-12-31 23:59:59"},
        {2000, 2, 29, 12, 0, 0, "2000-02-29 12:00:00"},
    };
    for (const Case& c : cases) {
        const double date = kelvo::platform::MakeDate(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(sp::FormatModifiedTime(date), c.text);
    }
}

TEST(FileOps, SetFileModifiedTimeOnEveryKindOfFile) {
    kvtest::TempDir tmp;
    auto fs = kelvo::platform::RealFileSystem();
    struct Case {
        const char* name;
        uint32_t attributes;
    };
    const Case cases[] = {
        {"normal.txt", 0},
        {"readonly.txt", attr::kReadOnly},
        {"hidden.txt", attr::kHidden},
        {".dotted", 0},
        {"system.txt", attr::kSystem},
        {"archive.txt", attr::kArchive},
        {"all.txt", attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive},
    };
    const double date = kelvo::platform::MakeDate(2021, 6, 15, 8, 30, 45);
    // Falls on the day after the first date, so a second call that did nothing would leave the old
    // value and fail the comparison.
    const double midnight = kelvo::platform::MakeDate(2021, 6, 16, 0, 0, 0);
    for (const Case& c : cases) {
        tmp.Write(c.name, "x", 1000000000);
        const std::string path = tmp.Engine(c.name);
        if (c.attributes) fs->SetAttributes(path, c.attributes);
        // Read back from the file instead of taken from the table, because a file can report
        // attributes nobody set: .dotted asks for none, yet a leading dot alone makes a file count
        // as hidden. The final check compares against this value.
        const uint32_t attributes = fs->GetAttributes(path).value_or(0);
        EXPECT_TRUE(sp::SetFileModifiedTime(*fs, path, sp::FormatModifiedTime(date))) << c.name;
        // Compared exactly, with no tolerance: a date in whole seconds must survive the trip
        // through text and file time and back unchanged.
        EXPECT_EQ(ModifiedDateOf(*fs, path), date) << c.name;
        // The second call runs on the same file, so a read-only file has to accept a new time
        // again after its attributes were put back.
        EXPECT_TRUE(sp::SetFileModifiedTime(*fs, path, sp::FormatModifiedTime(midnight))) << c.name;
        EXPECT_EQ(ModifiedDateOf(*fs, path), midnight) << c.name;
        EXPECT_EQ(fs->GetAttributes(path).value_or(0), attributes) << c.name << ": attributes kept";
    }
}

TEST(FileOps, SetFileModifiedTimeRefusals) {
    kvtest::TempDir tmp;
    tmp.Write("f.txt", "x", 1000000000);
    tmp.MakeDir("folder");
    auto fs = kelvo::platform::RealFileSystem();
    // Taken before the loop so that the check after it can show that no refused call altered the
    // file.
    const double before = ModifiedDateOf(*fs, tmp.Engine("f.txt"));
    struct Case {
        std::string path;
        const char* text;
        bool result;
    };
    // The first three rows pair a good file with unusable text, including a month of 13. The rest
    // pair good text with a path that names no file: a missing one, a folder with and without a
    // trailing backslash, and an empty one.
    const Case cases[] = {
        {tmp.Engine("f.txt"), "not a date", false},
        {tmp.Engine("f.txt"), "", false},
        {tmp.Engine("f.txt"), "2021-13-01 00:00:00", false},
        {tmp.Engine("missing.txt"), "2021-06-15 08:30:45", false},
        {tmp.Engine("folder"), "2021-06-15 08:30:45", false},
        {tmp.Engine("folder") + "\\", "2021-06-15 08:30:45", false},
        {"", "2021-06-15 08:30:45", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sp::SetFileModifiedTime(*fs, c.path, c.text), c.result)
            << c.path << " " << c.text;
    EXPECT_EQ(ModifiedDateOf(*fs, tmp.Engine("f.txt")), before);

    // The platform's shorter date form (date alone means midnight) is read too.
    EXPECT_TRUE(sp::SetFileModifiedTime(*fs, tmp.Engine("f.txt"), "2021-06-16"));
    EXPECT_EQ(ModifiedDateOf(*fs, tmp.Engine("f.txt")),
              kelvo::platform::MakeDate(2021, 6, 16, 0, 0, 0));
}

// A file system that refuses to set times.
class NoTimes : public ForwardingFileSystem {
  public:
    NoTimes() : ForwardingFileSystem(kelvo::platform::RealFileSystem()) {}
    // Everything else is still forwarded, so the file is found and the failure arises only at the
    // moment the time is written.
    void SetLastWriteTime(const std::string& path, int64_t) override {
        throw kelvo::Error(70, "Permission denied: " + path);
    }
};

// File and text are both valid here, so false can only come from the thrown error, which must be
// turned into a result and not reach the caller.
TEST(FileOps, SetFileModifiedTimeReportsAPlatformRefusal) {
    kvtest::TempDir tmp;
    tmp.Write("f.txt", "x");
    NoTimes fs;
    EXPECT_FALSE(sp::SetFileModifiedTime(fs, tmp.Engine("f.txt"), "2021-06-15 08:30:45"));
}

TEST(FileOps, FileExistsWithMasks) {
    kvtest::TempDir tmp;
    tmp.Write("plain.txt", "x");
    tmp.Write("hidden.txt", "x");
    tmp.Write(".dot", "x");
    tmp.MakeDir("folder");
    auto fs = kelvo::platform::RealFileSystem();
    // hidden.txt needs the attribute set explicitly, whereas .dot gets the same results in the
    // table through its name alone.
    fs->SetAttributes(tmp.Engine("hidden.txt"), attr::kHidden);
    struct Case {
        std::string path;
        uint32_t mask;
        bool found;
    };
    // The mask adds kinds of entry to the search and doesn't demand them: plain.txt is found with
    // 39 and with 0, hidden.txt with 39 but not with 0, and the folder with 16 but not with 39.
    // Names match regardless of case, and a wildcard needs just one match.
    const Case cases[] = {
        {tmp.Engine("plain.txt"), 39, true},
        {tmp.Engine("PLAIN.TXT"), 39, true},
        {tmp.Engine("plain.txt"), 0, true},
        {tmp.Engine("hidden.txt"), 39, true},
        {tmp.Engine("hidden.txt"), 0, false},
        {tmp.Engine(".dot"), 39, true},
        {tmp.Engine(".dot"), 0, false},
        {tmp.Engine("folder"), 39, false},  // folders are never found with 39
        {tmp.Engine("folder"), 16, true},
        {tmp.Engine("folder") + "\\", 39, false},  // a trailing backslash names no entry
        {tmp.Engine() + "\\", 39, false},
        {tmp.Engine("*.txt"), 0, true},
        {tmp.Engine("*.none"), 39, false},
        {tmp.Engine("missing.txt"), 39, false},
        {tmp.Engine("nofolder") + "\\x.txt", 39, false},  // an error is False
        {"", 39, false},
        {"   ", 39, false},
    };
    // The path is quoted in the message so that the empty and the blank rows can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(sp::FileExists(*fs, c.path, c.mask), c.found) << '"' << c.path << "\" " << c.mask;
}

}  // namespace
