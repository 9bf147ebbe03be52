/*
 * Checks the path, folder and file helpers of kelvo::support, and the containment functions of
 * kelvo::path, against expected results. The pure text helpers run through tables of cases, while
 * the helpers that touch a disk work inside a TempDir, which gives the same file an engine path
 * for the code under test and a native path for looking at the result from outside. Where a
 * failure or an odd attribute is needed, a class derived from ForwardingFileSystem sits in front
 * of the real file system and changes a few calls. Its flags have to be set before the helper is
 * called, since they are read during the call.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ErrorNumber.h"
#include "TempDir.h"
#include "kelvo/EnginePath.h"
#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileSystem.h"
#include "kelvo/platform/FileTime.h"
#include "kelvo/platform/HostUI.h"
#include "support/FileOps.h"
#include "support/PathProcs.h"
#include "support/ReservedNames.h"

namespace {

using kvtest::ErrorNumber;

namespace sp = kelvo::support;
namespace attr = kelvo::platform::attr;
using kelvo::platform::FileSystem;
using kelvo::platform::ForwardingFileSystem;

// Returns a shared pointer, so `*Real()` inside a call stays valid: the temporary pointer lives
// until the whole expression has ended.
std::shared_ptr<FileSystem> Real() {
    return kelvo::platform::RealFileSystem();
}

// Lists a folder through std::filesystem rather than through the engine's FileSystem, so a result
// is not judged by the code being tested. The order of the names is unspecified; the callers
// compare with an empty folder or a single name, where order cannot matter.
std::vector<std::string> NamesIn(const std::string& native) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(native))
        names.push_back(e.path().filename().string());
    return names;
}

TEST(PathProcs, TrailingBackslashes) {
    struct Case {
        const char* in;
        const char* added;
        const char* removed;
    };
    // The length limit counts characters, not bytes: the row with é has four bytes and would lose
    // its backslash if bytes were counted.
    const Case cases[] = {
        {"", "\\", ""},
        {"   ", "\\", "   "},
        {"C:\\", "C:\\", "C:\\"},
        {" C:\\ ", "C:\\", " C:\\ "},  // a root: returned as given
        {"  C:\\a\\  ", "C:\\a\\", "C:\\a"},
        {"  C:\\a  ", "C:\\a\\", "  C:\\a  "},  // nothing to remove: untouched
        {"\\", "\\", "\\"},
        {"ab\\", "ab\\", "ab\\"},  // three characters: kept like a root
        {"abc\\", "abc\\", "abc"},
        {"\\\\srv\\share\\", "\\\\srv\\share\\", "\\\\srv\\share"},
        {"\\\\srv\\share", "\\\\srv\\share\\", "\\\\srv\\share"},
        {"\\home\\ann\\", "\\home\\ann\\", "\\home\\ann"},
        {"\\é\\", "\\é\\", "\\é\\"},  // three characters, four bytes
        {"C:\\a\\\\", "C:\\a\\\\", "C:\\a\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sp::AddTrailingBackslash(c.in), c.added) << '"' << c.in << '"';
        EXPECT_EQ(sp::RemoveTrailingBackslash(c.in), c.removed) << '"' << c.in << '"';
    }
}

// Part 0 gives the folder, 1 the file name, 2 the extension and 5 the root; other numbers give an
// empty string. The strip flag drops the closing backslash, but part 0 keeps it for a bare root:
// "C:\file.txt" gives "C:\" for part 0 and "C:" for part 5, both stripped.
TEST(PathProcs, GetPathPart) {
    struct Case {
        const char* path;
        int part;
        bool strip;
        const char* expected;
    };
    const Case cases[] = {
        // drive root and a file
        {"C:\\file.txt", 0, true, "C:\\"},
        {"C:\\file.txt", 0, false, "C:\\"},
        {"C:\\file.txt", 1, true, "file.txt"},
        {"C:\\file.txt", 2, true, "txt"},
        {"C:\\file.txt", 5, false, "C:\\"},
        {"C:\\file.txt", 5, true, "C:"},
        // deeper
        {"C:\\a\\b\\file.txt", 0, true, "C:\\a\\b"},
        {"C:\\a\\b\\file.txt", 0, false, "C:\\a\\b\\"},
        {"  C:\\a\\b.txt  ", 1, true, "b.txt"},
        // a trailing backslash returns the trimmed path whatever the part
        {" C:\\dir\\ ", 0, true, "C:\\dir\\"},
        {" C:\\dir\\ ", 1, true, "C:\\dir\\"},
        {" C:\\dir\\ ", 2, false, "C:\\dir\\"},
        {" C:\\dir\\ ", 5, true, "C:\\dir\\"},
        {" C:\\dir\\ ", 7, true, "C:\\dir\\"},
        // bare names
        {"name.txt", 0, true, ""},
        {"name.txt", 1, true, "name.txt"},
        {"name.txt", 2, true, "txt"},
        {"name.txt", 5, false, "name.txt\\"},
        // extensions
        {"C:\\a\\noext", 2, true, ""},
        {"C:\\a\\name.", 2, true, ""},
        {"C:\\a\\.bashrc", 2, true, "bashrc"},
        {"C:\\a\\a.tar.gz", 2, true, "gz"},
        {"C:\\a.d\\noext", 2, true, ""},
        // network paths
        {"\\\\server\\share\\file.txt", 0, true, "\\\\server\\share"},
        {"\\\\server\\share\\file.txt", 0, false, "\\\\server\\share\\"},
        {"\\\\server\\share\\file.txt", 1, true, "file.txt"},
        {"\\\\server\\share\\file.txt", 5, false, "\\\\server\\"},
        {"\\\\server\\share\\file.txt", 5, true, "\\\\server"},
        // drive-less rooted paths
        {"\\home\\ann\\doc.txt", 0, true, "\\home\\ann"},
        {"\\home\\ann\\doc.txt", 5, false, "\\"},
        {"\\doc.txt", 0, true, "\\"},
        // parts without a meaning
        {"C:\\a\\b.txt", 3, true, ""},
        {"C:\\a\\b.txt", 4, true, ""},
        {"C:\\a\\b.txt", -1, true, ""},
        {"C:\\a\\b.txt", 6, true, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sp::GetPathPart(c.path, c.part, c.strip), c.expected)
            << '"' << c.path << "\" part " << c.part << " strip " << c.strip;
    }
    EXPECT_EQ(sp::GetPathPart("C:\\a\\b.txt"), "C:\\a") << "defaults: folder, stripped";
}

// SplitList puts one empty string before and one after the entries and returns the count without
// them, so entry number k is list[k], counted from 1. With the flag set, a separator at the very
// end opens no further entry: "a,b," gives 2 entries, and 3 without the flag. Empty text gives 0
// or 1 in the same way.
TEST(PathProcs, SplitListCounts) {
    struct Case {
        const char* s;
        const char* sep;
        bool noDoubleEnd;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"", ",", true, {}},
        {"", ",", false, {""}},
        {"a,b", ",", true, {"a", "b"}},
        {"a,b", ",", false, {"a", "b"}},
        {"a,b,", ",", true, {"a", "b"}},
        {"a,b,", ",", false, {"a", "b", ""}},
        {",a", ",", true, {"", "a"}},
        {",a", ",", false, {"", "a"}},
        {",", ",", true, {""}},
        {",", ",", false, {"", ""}},
        {"a,,b", ",", true, {"a", "", "b"}},
        {" a , b ", ",", true, {" a ", " b "}},  // not trimmed
        {"aXb", "x", true, {"aXb"}},             // case-sensitive
        {"a::b::", "::", true, {"a", "b"}},
        {"a::b::", "::", false, {"a", "b", ""}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> list;
        const int32_t n = sp::SplitList(list, c.s, c.sep, c.noDoubleEnd);
        // These two checks are ASSERTs because the lines below read the ends of the list and step
        // inwards from both; with fewer than two elements that would be undefined.
        ASSERT_EQ(n, static_cast<int32_t>(c.entries.size()))
            << '"' << c.s << "\" " << c.noDoubleEnd;
        ASSERT_EQ(list.size(), static_cast<std::size_t>(n) + 2);
        EXPECT_EQ(list.front(), "");
        EXPECT_EQ(list.back(), "");
        // Cuts off the two empty end strings, leaving what should match the expected entries in
        // order.
        EXPECT_EQ(std::vector<std::string>(list.begin() + 1, list.end() - 1), c.entries) << c.s;
    }

    // NUL as the separator (the file deletion lists).
    std::vector<std::string> list;
    // The length is passed explicitly, since a string built from the literal alone would stop at
    // the first NUL and hold just "a". The NUL after b is the closing separator, so the flag keeps
    // the count at 2.
    EXPECT_EQ(sp::SplitList(list, std::string("a\0b\0", 4), std::string(1, '\0'), true), 2);
    EXPECT_EQ(list[1], "a");
    EXPECT_EQ(list[2], "b");
}

// 70000 does not fit in 16 bits and would wrap to 4464 there. The text ends in a comma, hence one
// more entry when the closing separator is allowed to open one.
TEST(PathProcs, SplitListCountsBeyondSixteenBits) {
    std::string s;
    for (int i = 0; i < 70000; ++i) s += "x,";
    std::vector<std::string> list;
    EXPECT_EQ(sp::SplitList(list, s, ",", true), 70000);
    EXPECT_EQ(sp::SplitList(list, s, ",", false), 70001);
}

TEST(PathProcs, TextEqualsTrimsAndIgnoresCase) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // Case is ignored beyond ASCII as well, as the umlaut row shows. Spaces inside the text still
    // count, and text made of spaces equals the empty string.
    const Case cases[] = {
        {"  Hello ", "hELLO", true}, {"C:\\Docs\\", "c:\\docs\\", true},
        {"Äpfel", "äPFEL", true},    {"a b", "ab", false},
        {"", "   ", true},           {"a", "b", false},
        {"\tHello", "hello", false},  // only spaces are trimmed
    };
    for (const Case& c : cases) EXPECT_EQ(sp::TextEquals(c.a, c.b), c.equal) << c.a << "|" << c.b;
}

// RebasePath trims both bases, ends each with one backslash, drops as many characters from the
// path as the old base has, and puts the new base in front. For "C:\a\x\f.txt" the old base
// becomes "C:\a\x\", 7 characters, which leaves "f.txt" to follow "D:\b\".
TEST(PathProcs, RebasePath) {
    struct Case {
        const char* path;
        const char* oldBase;
        const char* newBase;
        const char* expected;
    };
    // In the last row the old base "C:\a\" has 5 characters, so "C:\zz\f.txt" is cut to "\f.txt"
    // and the result holds two backslashes. Callers have to make sure themselves that the path
    // lies below the old base.
    const Case cases[] = {
        {"C:\\a\\x\\f.txt", "C:\\a\\x", "D:\\b", "D:\\b\\f.txt"},
        {"C:\\a\\x\\f.txt", "C:\\a\\x\\", "D:\\b\\", "D:\\b\\f.txt"},
        {"C:\\a\\x\\f.txt", " C:\\a\\x ", " D:\\b ", "D:\\b\\f.txt"},
        {"C:\\a\\x\\sub\\", "C:\\a\\x", "D:\\", "D:\\sub\\"},
        {"C:\\a\\x\\", "C:\\a\\x", "D:\\b", "D:\\b\\"},  // as long as the base
        {"\\Äx\\f", "\\äx", "\\new", "\\new\\f"},        // lengths in characters
        {"\\\\srv\\s\\f.txt", "\\\\srv\\s", "\\home\\ann", "\\home\\ann\\f.txt"},
        // The prefix is not checked: the tail is cut by length alone.
        {"C:\\zz\\f.txt", "C:\\a", "D:\\", "D:\\\\f.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sp::RebasePath(c.path, c.oldBase, c.newBase), c.expected) << c.path;

    // The base counts 7 characters with its backslash, so even "C:\a\x" with 6 is too short and
    // raises error 5, though it names the base folder itself. With the backslash it would be just
    // long enough, as in the table above.
    for (const char* shorter : {"C:\\a\\x", "C:\\a", ""}) {
        try {
            sp::RebasePath(shorter, "C:\\a\\x", "D:\\b");
            ADD_FAILURE() << "no error for " << shorter;
        } catch (const kelvo::Error& e) {
            EXPECT_EQ(e.Number(), 5) << shorter;
            EXPECT_EQ(e.Description(), "Invalid procedure call or argument");
        }
    }
}

// Containment and moving below another folder, as the hosts and the
// dialogs see them: a sibling whose name only begins like the root is not
// inside it, case is ignored, and the root itself is never inside itself.
TEST(EnginePath, ContainmentOverlapAndMovedBelow) {
    namespace kp = kelvo::path;
    // The three answers differ close to the root. StartsWithFolder asks whether the path begins
    // with the root and its backslash, so "\a\b\" passes for "\a\B" while "\a\b" does not.
    // IsInside wants something after that backslash. Overlap is true when the two are the same
    // folder or one lies in the other.
    struct Case {
        const char* path;
        const char* root;
        bool inside;
        bool startsWithFolder;
        bool overlap;
    };
    // clang-format off
    const Case cases[] = {
        {"\\a\\b\\x.txt", "\\a\\b",   true,  true,  true},
        {"\\A\\B\\x.txt", "\\a\\b\\", true,  true,  true},
        {"\\a\\bc\\x.txt","\\a\\b",   false, false, false},
        {"\\a\\bc",        "\\a\\b",   false, false, false},
        {"\\a\\b",         "\\a\\b",   false, false, true},
        {"\\a\\b\\",       "\\a\\B",   false, true,  true},
        {"\\a",             "\\a\\b",   false, false, true},
        {"\\a\\b",         "\\",       true,  true,  true},
        {"C:\\a\\b",        "D:\\a",     false, false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " | " + c.root);
        EXPECT_EQ(kp::IsInside(c.path, c.root), c.inside);
        EXPECT_EQ(kp::StartsWithFolder(c.path, c.root), c.startsWithFolder);
        EXPECT_EQ(kp::Overlap(c.path, c.root), c.overlap);
        // Overlap must not depend on which path comes first, so each row is asked both ways round.
        EXPECT_EQ(kp::Overlap(c.root, c.path), c.overlap);
    }
    // MovedBelow compares the prefix before it swaps it, unlike RebasePath. Here "\a\B" matches
    // without regard to case and the rest, "\c\x.txt", is put after "\z". The root itself maps to
    // the new root, and a path outside comes back unchanged.
    EXPECT_EQ(kp::MovedBelow("\\a\\B\\c\\x.txt", "\\a\\b", "\\z"), "\\z\\c\\x.txt");
    EXPECT_EQ(kp::MovedBelow("\\a\\b", "\\a\\b\\", "\\z"), "\\z");
    EXPECT_EQ(kp::MovedBelow("\\a\\bc\\x.txt", "\\a\\b", "\\z"), "\\a\\bc\\x.txt");
}

TEST(PathProcs, SmallTextHelpers) {
    // The explicit length keeps the NUL and the text behind it in the string; without it there
    // would be nothing to cut.
    EXPECT_EQ(sp::TrimAtNull(std::string("abc\0def", 7)), "abc");
    EXPECT_EQ(sp::TrimAtNull("abc"), "abc");
    EXPECT_EQ(sp::TrimAtNull(std::string("\0x", 2)), "");
    EXPECT_EQ(sp::TrimAtNull(""), "");

    struct Blank {
        const char* s;
        bool blank;
    };
    // Blank means empty or made of spaces. A tab counts as content, which agrees with Trim below
    // leaving tabs alone.
    for (const Blank& b :
         {Blank{"", true}, Blank{"   ", true}, Blank{" a ", false}, Blank{"\t", false}})
        EXPECT_EQ(sp::IsBlank(b.s), b.blank) << '"' << b.s << '"';

    EXPECT_EQ(sp::Trim("  a b  "), "a b");
    EXPECT_EQ(sp::Trim("\ta\t"), "\ta\t");
}

TEST(PathProcs, FileTimeToDateDropsMilliseconds) {
    const int64_t seconds = 1700000000;  // a whole second
    const double whole = sp::FileTimeToDate(kelvo::platform::UnixToFileTime(seconds, 0));
    // The second argument is in nanoseconds, so this is the last instant before the next second.
    // The date must be cut down to the second, not rounded up.
    const double late = sp::FileTimeToDate(kelvo::platform::UnixToFileTime(seconds, 999999999));
    const double next = sp::FileTimeToDate(kelvo::platform::UnixToFileTime(seconds + 1, 0));
    EXPECT_EQ(late, whole) << "999 ms stays in the same second";
    EXPECT_NE(next, whole);
    // A date counts in days, so the difference is multiplied by the 86400 seconds of a day. The
    // tolerance covers the rounding of a double that holds a large day number and a small
    // fraction.
    EXPECT_NEAR((next - whole) * 86400.0, 1.0, 1e-6);

    // The date is in local time: converting the file time to local time, splitting it into fields
    // and building a date from them has to give exactly the same value.
    int64_t local = 0;
    ASSERT_TRUE(kelvo::platform::FileTimeToLocalFileTime(
        kelvo::platform::UnixToFileTime(seconds, 0), local));
    kelvo::platform::SystemTime st;
    ASSERT_TRUE(kelvo::platform::FileTimeToSystemTime(local, st));
    EXPECT_EQ(whole,
              kelvo::platform::MakeDate(st.year, st.month, st.day, st.hour, st.minute, st.second));
}

TEST(PathProcs, PathExists) {
    kvtest::TempDir tmp;
    tmp.Write("f.txt", "x");
    auto fs = Real();
    struct Case {
        std::string path;
        bool strip;
        bool exists;
    };
    // A closing backslash is no obstacle when strip is true, but it does not make a missing name
    // exist. Leading spaces are taken as part of the name, in contrast to the backslash helpers,
    // which trim.
    const Case cases[] = {
        {tmp.Engine("f.txt"), true, true},
        {tmp.Engine("f.txt"), false, true},
        {tmp.Engine() + "\\", true, true},
        {tmp.Engine(), true, true},
        {tmp.Engine("missing"), true, false},
        {tmp.Engine("missing") + "\\", true, false},
        {"Z:\\", true, true},  // three characters: tested as they stand
        {"\\", true, true},
        {" " + tmp.Engine("f.txt"), true, false},  // not trimmed
    };
    for (const Case& c : cases)
        EXPECT_EQ(sp::PathExists(*fs, c.path, c.strip), c.exists) << c.path << " " << c.strip;
}

// Records what is asked of the file system on its way through.
class Recording : public ForwardingFileSystem {
  public:
    Recording() : ForwardingFileSystem(kelvo::platform::RealFileSystem()) {}
    std::unique_ptr<kelvo::platform::File> Open(const std::string& path,
                                                kelvo::platform::OpenMode mode) override {
        // Opening a file in any other mode passes through uncounted. The counter and the name are
        // updated before the failure is thrown, so refused attempts are recorded too.
        if (mode == kelvo::platform::OpenMode::CreateNew) {
            ++created;
            names.push_back(path);
            if (failCreate) throw kelvo::Error(70, "Permission denied: " + path);
        }
        return ForwardingFileSystem::Open(path, mode);
    }
    void RemoveFolder(const std::string& path) override {
        // Thrown before anything is forwarded, so the folder is still on the disk when the caller
        // sees the error.
        if (failRemove) throw kelvo::Error(75, "Path/File access error: " + path);
        ForwardingFileSystem::RemoveFolder(path);
    }
    int created = 0;
    std::vector<std::string> names;  // of the files made
    bool failCreate = false;
    bool failRemove = false;
};

// FolderExists does more than look: it creates a probe file in the folder and removes it again, so
// for ordinary folders it also means that files can be made there. Recording shows whether and
// under which name that happened.
TEST(PathProcs, FolderExistsAndIsWritable) {
    kvtest::TempDir tmp;
    tmp.MakeDir("sub");
    Recording fs;

    EXPECT_TRUE(sp::FolderExists(fs, tmp.Engine("sub")));
    EXPECT_TRUE(sp::FolderExists(fs, tmp.Engine("sub") + "\\"));
    EXPECT_TRUE(sp::FolderIsWritable(fs, tmp.Engine("sub")));
    EXPECT_TRUE(NamesIn(tmp.Native("sub")).empty()) << "the probe file is removed";
    EXPECT_FALSE(sp::FolderExists(fs, tmp.Engine("missing")));
    // The probe is one of the engine's own files: a scan leaves it out, and
    // the next run removes it when this one is stopped before it could.
    ASSERT_FALSE(fs.names.empty());
    // The ASSERT above is what gives this loop its worth, since with no recorded name it would
    // pass without checking anything.
    for (const std::string& name : fs.names) {
        // The reserved-name check takes a bare file name, so everything up to the last backslash
        // is cut off first.
        EXPECT_TRUE(kelvo::support::IsReservedTempName(name.substr(name.rfind('\\') + 1))) << name;
        EXPECT_THAT(name, testing::HasSubstr(".kvsync-tmp-probe-")) << name;
    }

    // Roots are tested without writing into them.
    fs.created = 0;
    EXPECT_TRUE(sp::FolderExists(fs, "Z:\\"));
    EXPECT_TRUE(sp::FolderExists(fs, "Z:"));
    EXPECT_FALSE(sp::FolderExists(fs, "Q:\\"));  // a drive the table does not know
    // The counter was reset just before the roots were asked about, so zero proves that no
    // creation was even attempted, not merely that nothing was left behind.
    EXPECT_EQ(fs.created, 0);

    // A folder in which no file can be created counts as missing.
    fs.failCreate = true;
    EXPECT_FALSE(sp::FolderExists(fs, tmp.Engine("sub")));
    EXPECT_FALSE(sp::FolderIsWritable(fs, tmp.Engine("sub")));
    EXPECT_TRUE(NamesIn(tmp.Native("sub")).empty());
}

// Repeats the refusal with a folder the operating system itself protects, instead of an error
// thrown by a test class. PathExists still finds the folder, while FolderExists and
// FolderIsWritable both say no because the probe cannot be made.
TEST(PathProcs, FolderExistsOnFolderThatTakesNoFiles) {
    kvtest::TempDir tmp;
    tmp.MakeDir("locked");
    const std::string native = tmp.Native("locked");
    bool immutable = false;
    if (geteuid() == 0) {
        // Permission bits do not bind root; an immutable folder does.
        immutable = std::system(("chattr +i '" + native + "' 2>/dev/null").c_str()) == 0;
        // Some file systems and containers do not support the immutable flag. Without it root
        // could write to the folder and the checks below would fail for no fault of the helpers.
        if (!immutable) GTEST_SKIP() << "chattr +i not available here";
    } else {
        // Read and search stay allowed and write is taken away, so the folder can still be found
        // and listed.
        chmod(native.c_str(), 0555);
    }
    EXPECT_TRUE(sp::PathExists(*Real(), tmp.Engine("locked"), true));
    EXPECT_FALSE(sp::FolderExists(*Real(), tmp.Engine("locked")));
    EXPECT_FALSE(sp::FolderIsWritable(*Real(), tmp.Engine("locked")));
    // The protection has to come off again, because an immutable folder cannot be deleted even by
    // root. The checks before this are EXPECTs, which do not leave the test, so this step is
    // reached when one of them fails.
    if (immutable)
        EXPECT_EQ(std::system(("chattr -i '" + native + "'").c_str()), 0);
    else
        chmod(native.c_str(), 0755);
    EXPECT_TRUE(NamesIn(native).empty());
}

TEST(PathProcs, MakeTempFileName) {
    kvtest::TempDir tmp;
    auto fs = Real();
    const std::string a = sp::MakeTempFileName(*fs, "abcdef", tmp.Engine());
    ASSERT_FALSE(a.empty());
    // rfind with start position 0 can match only at the beginning, which makes this a "starts
    // with" test. It asks for the first three letters of the given prefix "abcdef".
    EXPECT_EQ(a.rfind(tmp.Engine() + "\\abc", 0), 0u) << a;
    EXPECT_TRUE(sp::PathExists(*fs, a, true)) << "the file exists on return";
    // A folder with a closing backslash is accepted as well. The first file still exists, so the
    // second call has to find another name.
    const std::string b = sp::MakeTempFileName(*fs, "abcdef", tmp.Engine() + "\\");
    EXPECT_NE(a, b);

    const std::string inTemp = sp::MakeTempFileName(*fs, "kvt");
    ASSERT_FALSE(inTemp.empty());
    EXPECT_EQ(inTemp.rfind(fs->TempPath(), 0), 0u) << inTemp;
    // Without a folder argument the file is made in the system's temporary folder, outside this
    // test's own, so it is deleted by hand.
    fs->DeleteFile(inTemp);

    // A folder that is not there is reported by an empty name, not by an error.
    EXPECT_EQ(sp::MakeTempFileName(*fs, "abc", tmp.Engine("missing")), "");
}

// Folders are removed from the deepest upwards, since a folder can go only once it is empty: c
// before b, b before a, and t last of all.
TEST(PathProcs, RemoveEmptyFolderTreeRemovesEmptyTrees) {
    kvtest::TempDir tmp;
    for (const char* d : {"t/a/b/c", "t/a/d", "t/e"}) tmp.MakeDir(d);
    auto fs = Real();
    EXPECT_TRUE(sp::RemoveEmptyFolderTree(*fs, tmp.Engine("t"), false));
    EXPECT_FALSE(tmp.Exists("t"));

    tmp.MakeDir("u/v");
    EXPECT_TRUE(sp::RemoveEmptyFolderTree(*fs, tmp.Engine("u") + "\\", false));
    EXPECT_FALSE(tmp.Exists("u"));
}

// The walk ends at the first folder that cannot be emptied and does not undo earlier removals.
// Here a2 and a are gone before the file below m is met, then the result is false and z is never
// tried, though it is empty.
TEST(PathProcs, RemoveEmptyFolderTreeStopsAtAFileThreeLevelsDown) {
    kvtest::TempDir tmp;
    // Listed in name order: a (empty), m (holds m/n/o/file), z (empty).
    tmp.MakeDir("t/a/a2");
    tmp.Write("t/m/n/o/file.txt", "x");
    tmp.MakeDir("t/z");
    EXPECT_FALSE(sp::RemoveEmptyFolderTree(*Real(), tmp.Engine("t"), false));
    EXPECT_FALSE(tmp.Exists("t/a")) << "empty folders listed before the branch are gone";
    EXPECT_TRUE(tmp.Exists("t/m/n/o/file.txt"));
    EXPECT_TRUE(tmp.Exists("t/z")) << "folders listed after it stay";
    EXPECT_TRUE(tmp.Exists("t"));
}

// Reports extra attribute bits for one path (the read-only, hidden or
// system state of a folder, whatever the host file system can hold).
class ExtraAttributes : public ForwardingFileSystem {
  public:
    ExtraAttributes() : ForwardingFileSystem(kelvo::platform::RealFileSystem()) {}
    std::optional<uint32_t> GetAttributes(const std::string& path) override {
        std::optional<uint32_t> a = ForwardingFileSystem::GetAttributes(path);
        // The bits are added only if the path exists, so a missing folder still reads as missing.
        // The comparison ignores case and outer spaces, but not a closing backslash.
        if (a && sp::TextEquals(path, target)) *a |= extra;
        return a;
    }
    void SetAttributes(const std::string& path, uint32_t attributes) override {
        // Once the code under test writes new attributes for the target, the simulated bits are
        // gone, just as real ones would be. Without this a forced removal could clear them and
        // still read them afterwards.
        if (sp::TextEquals(path, target)) extra = 0;
        ForwardingFileSystem::SetAttributes(path, attributes);
    }
    std::string target;
    uint32_t extra = 0;
};

TEST(PathProcs, RemoveEmptyFolderTreeAttributesAndForce) {
    kvtest::TempDir tmp;
    struct Case {
        const char* folder;
        uint32_t attributes;
    };
    const Case cases[] = {
        {"ro", attr::kReadOnly},
        {"hid", attr::kHidden},
        {"sys", attr::kSystem},
        {".dotted", 0},  // a dot name reads as hidden
    };
    // Both calls work on the same tree. The refusal must therefore leave even the plain inner
    // folder in place, which the check between them confirms, before force is shown to get past
    // the same attribute.
    for (const Case& c : cases) {
        ExtraAttributes fs;
        tmp.MakeDir(std::string(c.folder) + "/inner");
        fs.target = tmp.Engine(c.folder);
        fs.extra = c.attributes;
        EXPECT_FALSE(sp::RemoveEmptyFolderTree(fs, tmp.Engine(c.folder), false)) << c.folder;
        EXPECT_TRUE(tmp.Exists(std::string(c.folder) + "/inner")) << c.folder;
        EXPECT_TRUE(sp::RemoveEmptyFolderTree(fs, tmp.Engine(c.folder), true)) << c.folder;
        EXPECT_FALSE(tmp.Exists(c.folder)) << c.folder;
    }
    // Attributes of the inner folders count as well.
    ExtraAttributes fs;
    // The outer folder is plain and only its child is hidden, so the attributes have to be looked
    // at on every level and not just at the top.
    tmp.MakeDir("outer/hidden-inner");
    fs.target = tmp.Engine("outer/hidden-inner");
    fs.extra = attr::kHidden;
    EXPECT_FALSE(sp::RemoveEmptyFolderTree(fs, tmp.Engine("outer"), false));
    EXPECT_TRUE(tmp.Exists("outer/hidden-inner"));
}

// A link counts as content that blocks the removal, with or without force. Following it would
// empty a folder outside the tree: "elsewhere" holds nothing but an empty folder and would
// otherwise qualify for removal.
TEST(PathProcs, RemoveEmptyFolderTreeNeverFollowsLinks) {
    kvtest::TempDir tmp;
    tmp.MakeDir("t/sub");
    tmp.MakeDir("elsewhere/keep");
    std::filesystem::create_directory_symlink(tmp.Native("elsewhere"), tmp.Native("t/sub/link"));
    EXPECT_FALSE(sp::RemoveEmptyFolderTree(*Real(), tmp.Engine("t"), true));
    EXPECT_TRUE(tmp.Exists("elsewhere/keep"));
    EXPECT_TRUE(tmp.Exists("t/sub/link"));

    // Nor when the folder itself is a link.
    std::filesystem::create_directory_symlink(tmp.Native("elsewhere"), tmp.Native("alias"));
    for (bool force : {false, true}) {
        EXPECT_FALSE(sp::RemoveEmptyFolderTree(*Real(), tmp.Engine("alias"), force));
        EXPECT_TRUE(tmp.Exists("elsewhere/keep")) << force;
        EXPECT_TRUE(tmp.Exists("alias")) << force;
    }
}

// A tree that may not be removed gives false, but a missing folder or a failing removal raises an
// error. The 75 is the number thrown by Recording and has to reach the caller unchanged.
TEST(PathProcs, RemoveEmptyFolderTreeRaisesWhenRemovalFails) {
    kvtest::TempDir tmp;
    tmp.MakeDir("t/sub");
    Recording fs;
    EXPECT_NE(
        ErrorNumber([&] { sp::RemoveEmptyFolderTree(*Real(), tmp.Engine("missing"), false); }), 0);
    fs.failRemove = true;
    EXPECT_EQ(ErrorNumber([&] { sp::RemoveEmptyFolderTree(fs, tmp.Engine("t"), false); }), 75);
    EXPECT_TRUE(tmp.Exists("t/sub"));
}

// Stands in for the dialogs: it keeps what it was asked to show and returns the prepared answer at
// once, so no test waits for a user.
class RecordingHostUI : public kelvo::platform::HostUI {
  public:
    kelvo::platform::MsgResult MessageBox(const std::string& text, const std::string& caption,
                                          kelvo::platform::MsgIcon icon,
                                          kelvo::platform::MsgButtons buttons) override {
        // The parameters have the same names as the members and hide them, so `this->` is needed
        // for the values to reach the members.
        this->text = text;
        this->caption = caption;
        this->icon = icon;
        this->buttons = buttons;
        return answer;
    }
    void DoEvents() override {}
    void SetBusyPointer(bool) override {}

    kelvo::platform::MsgResult answer = kelvo::platform::MsgResult::Ok;
    std::string text, caption;
    kelvo::platform::MsgIcon icon = kelvo::platform::MsgIcon::None;
    // YesNo, like the icon None, is a value that no case expects. If the message box is never
    // shown, the checks fail instead of passing on defaults.
    kelvo::platform::MsgButtons buttons = kelvo::platform::MsgButtons::YesNo;
};

// The text is put together from the message, or a general sentence if it is empty, then a line
// with the module, if given, and the error, then the extra text on its own line. The result is
// true for Ok and false for Cancel, and okOnly leaves out the Cancel button.
TEST(PathProcs, ShowErrorMessage) {
    using kelvo::platform::MsgButtons;
    using kelvo::platform::MsgResult;
    struct Case {
        const char* module;
        const char* message;
        const char* extra;
        bool okOnly;
        MsgResult answer;
        const char* text;
        MsgButtons buttons;
        bool result;
    };
    const Case cases[] = {
        {"", "", "", false, MsgResult::Ok, "An error has occurred.\r\n(Error 53) File not found",
         MsgButtons::OkCancel, true},
        {"basScan", "Could not read the folder.", "Retry?", false, MsgResult::Cancel,
         "Could not read the folder.\r\n(Module: basScan) (Error 53) File not found\r\nRetry?",
         MsgButtons::OkCancel, false},
        {"m", "x", "", true, MsgResult::Ok, "x\r\n(Module: m) (Error 53) File not found",
         MsgButtons::Ok, true},
    };
    const sp::CurrentError error{53, "File not found"};
    for (const Case& c : cases) {
        RecordingHostUI ui;
        ui.answer = c.answer;
        EXPECT_EQ(sp::ShowErrorMessage(ui, c.module, c.message, c.extra, c.okOnly, error),
                  c.result);
        EXPECT_EQ(ui.text, c.text);
        EXPECT_EQ(ui.buttons, c.buttons);
        EXPECT_EQ(ui.icon, kelvo::platform::MsgIcon::Critical);
        EXPECT_FALSE(ui.caption.empty());
    }
}

// A read-only destination is replaced all the same, and it ends up with the attributes of the
// source: hidden was set on the source alone and must appear on the copy.
TEST(PathProcs, CopyFileWithAttributes) {
    kvtest::TempDir tmp;
    auto fs = Real();
    tmp.Write("src.txt", "new content");
    tmp.Write("dst.txt", "old");
    const std::string src = tmp.Engine("src.txt");
    const std::string dst = tmp.Engine("dst.txt");
    fs->SetAttributes(src, attr::kReadOnly | attr::kHidden);
    fs->SetAttributes(dst, attr::kReadOnly);

    sp::CopyFileWithAttributes(*fs, src, dst);
    EXPECT_EQ(tmp.Read("dst.txt"), "new content");
    // The mask leaves other attribute bits out of the comparison, and value_or(0) turns a missing
    // file into a failed check rather than a bad access.
    EXPECT_EQ(fs->GetAttributes(dst).value_or(0) & (attr::kReadOnly | attr::kHidden),
              attr::kReadOnly | attr::kHidden);

    // A destination that does not exist yet.
    sp::CopyFileWithAttributes(*fs, src, tmp.Engine("fresh.txt"));
    EXPECT_EQ(tmp.Read("fresh.txt"), "new content");

    // A missing source is raised.
    EXPECT_NE(ErrorNumber([&] { sp::CopyFileWithAttributes(*fs, tmp.Engine("nope"), dst); }), 0);
}

// A copy that breaks off half-way (a full disk), or a rename refused.
class BrokenCopy : public ForwardingFileSystem {
  public:
    BrokenCopy() : ForwardingFileSystem(kelvo::platform::RealFileSystem()) {}
    kelvo::platform::CopyResult CopyFile(
        const std::string& source, const std::string& destination,
        const kelvo::platform::CopyProgress& progress = nullptr) override {
        if (!failCopy) return ForwardingFileSystem::CopyFile(source, destination, progress);
        // Leaves three bytes at the destination before throwing, as a real copy does when it runs
        // out of space. Whoever called has to clean up that partial file.
        auto f = Open(destination, kelvo::platform::OpenMode::Write);
        f->Write("par", 3);
        f->Close();
        throw kelvo::Error(61, "Disk full: " + destination);
    }
    void Rename(const std::string& from, const std::string& to, bool replace) override {
        if (failRename) throw kelvo::Error(70, "Permission denied: " + to);
        ForwardingFileSystem::Rename(from, to, replace);
    }
    bool failCopy = false;
    bool failRename = false;
};

// The copy has to be written under another name and then renamed over the destination. Written
// directly, the broken copy would leave "par" where "old content" was. Each case stops one of the
// two steps, and the error number shows which one the caller hears about: 61 for the copy, 70 for
// the rename.
TEST(PathProcs, CopyFileWithAttributesNeverCostsTheOldCopy) {
    struct Case {
        const char* what;
        bool failCopy, failRename;
        int number;
    };
    const Case cases[] = {
        {"copy breaks off", true, false, 61},
        {"rename refused", false, true, 70},
    };
    for (const Case& c : cases) {
        kvtest::TempDir tmp;
        tmp.Write("src.txt", "new content");
        // The destination gets a folder of its own, so a listing of it shows the destination and
        // any leftover temporary file, but not the source.
        tmp.Write("dst/dst.txt", "old content");
        BrokenCopy fs;
        fs.SetAttributes(tmp.Engine("dst/dst.txt"), attr::kReadOnly);
        fs.failCopy = c.failCopy;
        fs.failRename = c.failRename;
        EXPECT_EQ(ErrorNumber([&] {
                      sp::CopyFileWithAttributes(fs, tmp.Engine("src.txt"),
                                                 tmp.Engine("dst/dst.txt"));
                  }),
                  c.number)
            << c.what;
        EXPECT_EQ(tmp.Read("dst/dst.txt"), "old content") << c.what;
        // If the read-only bit is lifted to make the replacement possible, it has to be back in
        // place by the time the error reaches the caller.
        EXPECT_EQ(fs.GetAttributes(tmp.Engine("dst/dst.txt")).value_or(0) & attr::kReadOnly,
                  attr::kReadOnly)
            << c.what << ": still read-only";
        EXPECT_EQ(NamesIn(tmp.Native("dst")), std::vector<std::string>{"dst.txt"})
            << c.what << ": no temporary copy stays";
    }

    // And a good copy leaves nothing but the destination either.
    kvtest::TempDir tmp;
    tmp.Write("src.txt", "new content");
    tmp.Write("dst/dst.txt", "old content");
    sp::CopyFileWithAttributes(*Real(), tmp.Engine("src.txt"), tmp.Engine("dst/dst.txt"));
    EXPECT_EQ(tmp.Read("dst/dst.txt"), "new content");
    EXPECT_EQ(NamesIn(tmp.Native("dst")), std::vector<std::string>{"dst.txt"});
}

// Read-only does not protect a file from this helper. A file that is already gone is still an
// error, so the second call on the same path has to raise one.
TEST(PathProcs, ForceDeleteFile) {
    kvtest::TempDir tmp;
    auto fs = Real();
    tmp.Write("ro.txt", "x");
    fs->SetAttributes(tmp.Engine("ro.txt"), attr::kReadOnly | attr::kHidden);
    sp::ForceDeleteFile(*fs, tmp.Engine("ro.txt"));
    EXPECT_FALSE(tmp.Exists("ro.txt"));
    EXPECT_NE(ErrorNumber([&] { sp::ForceDeleteFile(*fs, tmp.Engine("ro.txt")); }), 0);
}

}  // namespace
