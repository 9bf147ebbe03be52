// kelvosync on trees the host's path functions cannot take whole (paths
// longer than PATH_MAX), on names no engine path can hold, and on a source
// that changes while it is copied.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliHarness.h"
#include "TempDir.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileSystem.h"
#include "kelvo/platform/FileTime.h"

namespace {

namespace fs = std::filesystem;
using kelvo::platform::FileSystem;
using kelvo::platform::OpenMode;
using kvcli::Result;

const int64_t kT = static_cast<int64_t>(std::time(nullptr)) - 100000;

// ------------------------------------------------------------ long paths

// The platform layer reaches paths of any length (below no root, as here,
// from /), so the test reads and writes the deep trees through it.
void WriteDeep(FileSystem& fs, const std::string& path, const std::string& text, int64_t mtime) {
    auto out = fs.Open(path, OpenMode::Write);
    out->Write(text.data(), text.size());
    out->Close();
    fs.SetLastWriteTime(path, kelvo::platform::UnixToFileTime(mtime, 0));
}

std::string ReadDeep(FileSystem& fs, const std::string& path) {
    try {
        auto in = fs.Open(path, OpenMode::Read);
        std::string text(64, '\0');
        text.resize(in->Read(text.data(), text.size()));
        return text;
    } catch (const kelvo::Error& e) {
        return "(cannot be read: " + e.Description() + ")";
    }
}

// A temporary folder whose deep tree GNU rm takes apart (it walks by
// descriptors); std::filesystem cannot.
struct DeepDir : kvtest::TempDir {
    ~DeepDir() {
        const std::string command = "rm -rf '" + Native() + "'/*";
        (void)!std::system(command.c_str());
    }
};

TEST(DeepTree, PathsOf5000BytesAreSyncedRenamedAndDeleted) {
    DeepDir a, b;
    std::shared_ptr<FileSystem> fs = kelvo::platform::RealFileSystem();
    // A chain of folders of 200-byte names under "t", deeper than 4,096.
    std::string chain;
    fs->CreateFolder(a.Engine("t"));
    for (int level = 0; a.Engine("t").size() + chain.size() < 4800; ++level) {
        chain +=
            "\\" + std::string(200, static_cast<char>('a' + level % 26)) + std::to_string(level);
        fs->CreateFolder(a.Engine("t") + chain);
    }
    const std::string file = chain + "\\deep.txt";
    WriteDeep(*fs, a.Engine("t") + file, "deep", kT);
    a.Write("top.txt", "top", kT);

    Result r = kvcli::Run({"sync", a.Native(), b.Native()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(ReadDeep(*fs, b.Engine("t") + file), "deep");

    // A folder high up renamed on one side, so that the path passes 5,000
    // bytes, while the other side edits the deep file: the rename is carried
    // over and the edit is kept.
    const std::string longer(250, 'r');
    fs::rename(a.Native("t"), a.Native(longer));
    ASSERT_GT((a.Engine(longer) + file).size(), 5000u);
    WriteDeep(*fs, b.Engine("t") + file, "edited", kT + 60);
    r = kvcli::Run({"sync", a.Native(), b.Native()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(ReadDeep(*fs, a.Engine(longer) + file), "edited");
    EXPECT_EQ(ReadDeep(*fs, b.Engine(longer) + file), "edited");
    EXPECT_FALSE(fs::exists(b.Native("t")));

    // Deleted on one side: deleted on the other, nothing else.
    fs->DeleteFile(a.Engine(longer) + file);
    r = kvcli::Run({"sync", a.Native(), b.Native()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_FALSE(fs->GetAttributes(b.Engine(longer) + file).has_value());
    EXPECT_EQ(b.Read("top.txt"), "top");

    // A run with nothing changed changes nothing.
    r = kvcli::Run({"sync", a.Native(), b.Native(), "--json"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("\"fileAdded\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"fileDeleted\""), std::string::npos) << r.out;
}

// A name no engine path can hold (a backslash in it) is never skipped
// without a word: each such entry is named as skipped, the rest is synced,
// and the run fails only when asked to (--strict).
TEST(Names, ANameWithABackslashIsReportedNeverSkippedSilently) {
    kvtest::TempDir a, b;
    a.Write("sub/plain.txt", "plain", kT);
    a.Write("sub/back\\slash.txt", "odd", kT);
    a.Write("sub/two\\of\\them.txt", "odd", kT);
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {{{"plan"}, 0}, {{"sync"}, 0}, {{"sync", "--strict"}, 1}};
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, {a.Native(), b.Native()});
        Result r = kvcli::Run(args);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        for (const char* name : {"sub/back\\slash.txt", "sub/two\\of\\them.txt"}) {
            bool told = false;
            std::istringstream lines(r.out + r.err);
            for (std::string line; std::getline(lines, line);)
                told |= line.find(a.Native(name) + ":") != std::string::npos &&
                        line.find("backslash") != std::string::npos;
            EXPECT_TRUE(told) << name << "\n" << r.out << r.err;
        }
    }
    EXPECT_EQ(b.Read("sub/plain.txt"), "plain");
    EXPECT_EQ(a.Read("sub/back\\slash.txt"), "odd");
    EXPECT_FALSE(fs::exists(b.Native("sub/back\\slash.txt")));
}

// ------------------------------------------------ source changed in copy

// A source of several copy steps, changed by `change` (on a descriptor open
// for writing) as soon as the copy's temporary file holds the first step:
// the run refuses the copy, leaves no temporary file and no torn copy, and
// the next run copies the file as it is then. The change may come too late
// for a copy that is over already; the run is then repeated on fresh
// folders.
void CopiedWhileChanging(const std::function<void(int fd)>& change) {
    constexpr std::size_t kSize = 160u << 20;  // the copy goes in 64 MB steps
    bool refused = false;
    for (int attempt = 0; attempt < 5 && !refused; ++attempt) {
        kvtest::TempDir a, b;
        {
            const int fd = open(a.Native("big.bin").c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, 0), 0);
            const std::string block(1 << 20, 'o');
            for (std::size_t i = 0; i < kSize / block.size(); ++i)
                ASSERT_EQ(write(fd, block.data(), block.size()),
                          static_cast<ssize_t>(block.size()));
            close(fd);
        }
        const int source = open(a.Native("big.bin").c_str(), O_WRONLY);
        ASSERT_GE(source, 0);
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            while (!done.load()) {
                for (const auto& e : fs::directory_iterator(b.Native())) {
                    std::error_code ec;
                    if (e.path().filename().string().rfind(".kvsync-tmp", 0) == 0 &&
                        fs::file_size(e.path(), ec) >= (64u << 20) && !ec) {
                        change(source);
                        return;
                    }
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        Result r = kvcli::Run({"sync", a.Native(), b.Native(), "-v"});
        done = true;
        watcher.join();
        close(source);
        if (r.code == 0) continue;  // the change came after the copy
        refused = true;
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("changed while being copied"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(b.Native("big.bin")), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(".kvsync-tmp"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(b.Native("big.bin"))) << "a torn copy was left";
        for (const auto& e : fs::directory_iterator(b.Native()))
            EXPECT_EQ(e.path().filename().string().rfind(".kvsync-tmp", 0), std::string::npos)
                << e.path().string();

        // The next run copies the file as it is now.
        Result again = kvcli::Run({"sync", a.Native(), b.Native()});
        ASSERT_EQ(again.code, 0) << again.out << again.err;
        EXPECT_EQ(fs::file_size(b.Native("big.bin")), fs::file_size(a.Native("big.bin")));
        const std::string cmp =
            "cmp -s '" + a.Native("big.bin") + "' '" + b.Native("big.bin") + "'";
        EXPECT_EQ(std::system(cmp.c_str()), 0) << "the copies differ";
    }
    EXPECT_TRUE(refused) << "the change never came while the copy ran";
}

TEST(SourceChangedInCopy, ASourceThatGrowsIsNotCarriedOverTorn) {
    CopiedWhileChanging([](int fd) {
        lseek(fd, 0, SEEK_END);
        (void)!write(fd, "more", 4);
    });
}

// Rewritten in place: same size; the time tells.
TEST(SourceChangedInCopy, ASourceRewrittenInPlaceIsNotCarriedOverTorn) {
    CopiedWhileChanging([](int fd) { (void)!pwrite(fd, "rewritten", 9, 1 << 20); });
}

}  // namespace
