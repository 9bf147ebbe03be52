#pragma once

// The cases of a root confined by descriptors, shared by the test that runs
// them as the host offers them and the one that runs them with the
// component-by-component walk the layer falls back to where openat2 is
// missing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TempDir.h"
#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileSystem.h"
#include "kelvo/platform/FileTime.h"

namespace kvconfine {

using namespace kelvo::platform;
namespace stdfs = std::filesystem;

// Names, kinds, sizes, contents and modification times of a tree.
inline std::map<std::string, std::string> Picture(const std::string& root) {
    std::map<std::string, std::string> out;
    for (auto it = stdfs::recursive_directory_iterator(root);
         it != stdfs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        lstat(it->path().c_str(), &st);
        std::string line = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                           std::to_string(st.st_mtim.tv_sec) + "." +
                           std::to_string(st.st_mtim.tv_nsec);
        out[stdfs::relative(it->path(), root).string()] = line;
    }
    return out;
}

// A root holding a link to a folder outside it (directly and one level
// down), and that outside folder with a file and a sub-folder.
class ConfineTest : public ::testing::Test {
  public:
    std::shared_ptr<FileSystem> fs = RealFileSystem();
    kvtest::TempDir dir;

    void SetUp() override {
        dir.Write("root/x.txt", "inside");
        dir.MakeDir("root/a");
        dir.Write("outside/f.txt", "outside file");
        dir.Write("outside/sub/g.txt", "outside sub file");
        ASSERT_EQ(symlink(dir.Native("outside").c_str(), dir.Native("root/link").c_str()), 0);
        ASSERT_EQ(symlink(dir.Native("outside").c_str(), dir.Native("root/a/deep").c_str()), 0);
        fs->ConfineTo({dir.Engine("root")});
    }

    std::string R(const std::string& relative) const { return dir.Engine("root/" + relative); }

    // The description of the error `f` throws; "" when it throws none.
    template <typename F>
    static std::string Failure(F&& f) {
        try {
            f();
        } catch (const kelvo::Error& e) {
            return e.Description();
        }
        return "";
    }
};

// Every operation on a path through `via` (below the root) fails, naming
// the link on the way.
inline void ExpectEveryOperationRefused(ConfineTest& t, const std::string& via) {
    FileSystem& fs = *t.fs;
    const auto R = [&t](const std::string& rel) { return t.R(rel); };
    const std::string f = R(via + "/f.txt");
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"list", [&] { fs.List(R(via + "/*.*"), attr::kDirectory); }},
        {"stat", [&] { fs.Stat(f, false); }},
        {"read", [&] { fs.Open(f, OpenMode::Read); }},
        {"write", [&] { fs.Open(R(via + "/new.txt"), OpenMode::Write); }},
        {"overwrite", [&] { fs.Open(f, OpenMode::Write); }},
        {"append", [&] { fs.Open(f, OpenMode::Append); }},
        {"copy in", [&] { fs.CopyFile(R("x.txt"), R(via + "/new.txt")); }},
        {"copy over", [&] { fs.CopyFile(R("x.txt"), f); }},
        {"copy out", [&] { fs.CopyFile(f, R("copy.txt")); }},
        {"delete", [&] { fs.DeleteFile(f); }},
        {"make folder", [&] { fs.CreateFolder(R(via + "/made")); }},
        {"remove folder", [&] { fs.RemoveFolder(R(via + "/sub")); }},
        {"rename out", [&] { fs.Rename(f, R("moved.txt"), false); }},
        {"rename in", [&] { fs.Rename(R("x.txt"), R(via + "/x.txt"), false); }},
        {"replace in", [&] { fs.Rename(R("x.txt"), f, true); }},
        {"stamp", [&] { fs.SetLastWriteTime(f, UnixToFileTime(1'000'000'000, 0)); }},
        {"attributes", [&] { fs.SetAttributes(f, attr::kReadOnly | attr::kHidden); }},
        {"recycle", [&] { fs.Recycle(f); }},
        {"unique file", [&] { fs.CreateUniqueFile(R(via), "kvt"); }},
    };
    for (const auto& [name, op] : cases) {
        SCOPED_TRACE(name);
        const std::string failure = t.Failure(op);
        EXPECT_NE(failure.find("a folder in the path is a symbolic link"), std::string::npos)
            << failure;
        EXPECT_NE(failure.find(R(via)), std::string::npos) << failure;
    }
    // Asking needs no error: the entry cannot be reached.
    EXPECT_FALSE(fs.GetAttributes(f).has_value());
    EXPECT_FALSE(fs.HostPath(f).has_value());
}

inline void EveryOperationThroughALinkFails(ConfineTest& t) {
    const std::string outside = t.dir.Native("outside");
    const auto before = Picture(outside);
    // Paths through the link as written, in another letter case (found by
    // the case-insensitive lookup, then refused the same), and one level
    // down.
    for (const std::string via : {"link", "LINK", "a/deep"}) {
        SCOPED_TRACE(via);
        ExpectEveryOperationRefused(t, via);
    }
    EXPECT_EQ(Picture(outside), before);
    EXPECT_EQ(t.dir.Read("root/x.txt"), "inside");
}

// ------------------------------------------------------------ held folders

// The folder "h" (or "p/q") that a run of changes reached, as writing into
// it does, so that it is held open.
inline void Reach(ConfineTest& t, const std::string& folder) {
    FileSystem& fs = *t.fs;
    const auto R = [&t](const std::string& rel) { return t.R(rel); };
    fs.CopyFile(R("x.txt"), R(folder + "/warm.txt"));
    fs.Rename(R(folder + "/warm.txt"), R(folder + "/warmed.txt"), false);
    ASSERT_TRUE(fs.Stat(R(folder + "/warmed.txt"), false).has_value());
}

// Moves `folder` (below root) away to `away` (below the test folder, still
// inside the root when it starts with "root/") and puts a link to the
// outside in its place.
inline void SwapForALink(ConfineTest& t, const std::string& folder, const std::string& away) {
    ASSERT_EQ(rename(t.dir.Native("root/" + folder).c_str(), t.dir.Native(away).c_str()), 0);
    ASSERT_EQ(symlink(t.dir.Native("outside").c_str(), t.dir.Native("root/" + folder).c_str()), 0);
}

// A folder held open while a run of changes lasts, then replaced by a link
// (moved away inside the root, where the held descriptor still reaches
// it): every operation through the link is refused, and neither the
// outside nor the folder moved away changes.
inline void AHeldFolderReplacedByALinkIsRefused(ConfineTest& t) {
    FileSystem& fs = *t.fs;
    t.dir.Write("root/h/f.txt", "held");
    t.dir.MakeDir("root/h/sub");
    fs.HoldFolders(true);
    Reach(t, "h");
    SwapForALink(t, "h", "root/h-away");
    const auto outside = Picture(t.dir.Native("outside"));
    const auto away = Picture(t.dir.Native("root/h-away"));
    ExpectEveryOperationRefused(t, "h");
    fs.HoldFolders(false);
    EXPECT_EQ(Picture(t.dir.Native("outside")), outside);
    EXPECT_EQ(Picture(t.dir.Native("root/h-away")), away);
}

// A folder above a held one is replaced by a link between two runs of
// changes (while a plan waits for confirmation): the held folder itself
// shows no change, yet the next run reaches it anew and refuses the link.
inline void AFolderHeldInOneRunIsReachedAnewInTheNext(ConfineTest& t) {
    FileSystem& fs = *t.fs;
    t.dir.Write("root/p/q/f.txt", "held");
    t.dir.MakeDir("root/p/q/sub");
    fs.HoldFolders(true);
    Reach(t, "p/q");
    fs.HoldFolders(false);
    SwapForALink(t, "p", "root/p-away");
    const auto outside = Picture(t.dir.Native("outside"));
    const auto away = Picture(t.dir.Native("root/p-away"));
    fs.HoldFolders(true);
    ExpectEveryOperationRefused(t, "p/q");
    fs.HoldFolders(false);
    EXPECT_EQ(Picture(t.dir.Native("outside")), outside);
    EXPECT_EQ(Picture(t.dir.Native("root/p-away")), away);
}

// ------------------------------------------------------------ long paths

// A chain of folders whose path is longer than the host's path functions
// take, under `top` (engine form) and on the host.
struct DeepTree {
    std::vector<std::string> folders;  // engine paths, outermost first
    std::string file;                  // engine path of a file in the deepest
};

inline DeepTree MakeDeep(FileSystem& fs, const std::string& top, std::size_t length) {
    DeepTree tree;
    std::string path = top;
    int level = 0;
    while (path.size() < length) {
        path +=
            "\\" + std::string(200, static_cast<char>('a' + level % 26)) + std::to_string(level);
        fs.CreateFolder(path);
        tree.folders.push_back(path);
        ++level;
    }
    tree.file = path + "\\file.txt";
    return tree;
}

inline void LongPathsWork(FileSystem& fs, const std::string& top) {
    DeepTree tree = MakeDeep(fs, top, 5000);
    ASSERT_GT(tree.file.size(), 5000u);
    auto out = fs.Open(tree.file, OpenMode::Write);
    out->Write("deep", 4);
    out->Close();
    fs.SetLastWriteTime(tree.file, UnixToFileTime(1'700'000'000, 0));
    std::optional<EntryInfo> info = fs.Stat(tree.file, false);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, 4u);
    EXPECT_EQ(info->lastWriteTime, UnixToFileTime(1'700'000'000, 0));

    // Listed, copied, renamed (a folder high up, then the file) and removed.
    const std::string deepest = tree.folders.back();
    EXPECT_EQ(fs.List(deepest + "\\*.*", 0).entries.size(), 1u);
    const CopyResult copied = fs.CopyFile(tree.file, deepest + "\\copy.txt");
    EXPECT_EQ(copied.lastWriteTime, UnixToFileTime(1'700'000'000, 0));
    const std::string second = tree.folders[1];
    const std::string renamed = tree.folders[0] + "\\renamed";
    fs.Rename(second, renamed, false);
    const std::string moved = renamed + deepest.substr(second.size());
    fs.Rename(moved + "\\copy.txt", moved + "\\Copy2.txt", false);
    EXPECT_TRUE(fs.GetAttributes(moved + "\\copy2.txt").has_value());  // found without case
    fs.DeleteFile(moved + "\\Copy2.txt");
    fs.DeleteFile(moved + "\\file.txt");
    std::vector<std::string> chain;
    for (std::size_t i = 1; i < tree.folders.size(); ++i)
        chain.push_back(renamed + tree.folders[i].substr(second.size()));
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) fs.RemoveFolder(*it);
    fs.RemoveFolder(tree.folders[0]);
    EXPECT_FALSE(fs.GetAttributes(tree.folders[0]).has_value());
}

}  // namespace kvconfine
