// A pass of additions whose copies are made ahead on several threads: what
// a host sees stays what one thread showed, in the same order, and nothing
// of ours is left behind however the pass ends.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChangeExecution.h"
#include "Engine.h"
#include "EventLog.h"
#include "FaultyFileSystem.h"
#include "ScriptedUI.h"
#include "TempDir.h"
#include "kelvo/platform/FileTime.h"
#include "support/PathProcs.h"
#include "support/ReservedNames.h"

namespace {

using kelvo::LibItemCollection;
using kelvo::LibItemPtr;
using kvtest::FaultRule;
using kvtest::FsOp;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr int64_t kT0 = 1700000000;

class AheadTest : public testing::Test {
  protected:
    void SetUp() override {
        tmp_.MakeDir("src");
        tmp_.MakeDir("dst");
        faulty_->CopyConcurrently(true);
        state_.fs = faulty_;
        state_.sink = &rec_;
        state_.ui = ui_;
    }

    // `count` new files, a few to a folder, in the order the pass walks.
    void Sources(int count, int perFolder) {
        for (int i = 0; i < count; ++i) {
            char rel[64];
            std::snprintf(rel, sizeof rel, "d%02d/f%03d.txt", i / perFolder, i);
            const std::string content = "content of " + std::string(rel);
            tmp_.Write(std::string("src/") + rel, content, kT0 + i);
            auto r = kelvo::MakeLibItem();
            r->SetFile(tmp_.Engine(std::string("src/") + rel));
            r->SetModifiedDate(
                kelvo::support::FileTimeToDate(kelvo::platform::UnixToFileTime(kT0 + i, 0)));
            r->SetStatus(kelvo::SyncLibItem_Added);
            r->SetFileSize(static_cast<int32_t>(content.size()));
            src_->Add(r, r->File());
            rels_.push_back(rel);
        }
    }

    // `count` files that exist on both sides, each changed on the source
    // side only since the last run, so that the pass replaces its copy.
    void Replacements(int count, int perFolder) {
        for (int i = 0; i < count; ++i) {
            char rel[64];
            std::snprintf(rel, sizeof rel, "r%02d/g%03d.txt", i / perFolder, i);
            const std::string content = "new content of " + std::string(rel);
            tmp_.Write(std::string("src/") + rel, content, kT0 + 100 + i);
            tmp_.Write(std::string("dst/") + rel, "old", kT0);
            auto r = kelvo::MakeLibItem();
            r->SetFile(tmp_.Engine(std::string("src/") + rel));
            r->SetModifiedDate(
                kelvo::support::FileTimeToDate(kelvo::platform::UnixToFileTime(kT0 + 100 + i, 0)));
            r->SetStatus(kelvo::SyncLibItem_Modified);
            r->SetFileSize(static_cast<int32_t>(content.size()));
            src_->Add(r, r->File());
            auto old = kelvo::MakeLibItem();
            old->SetFile(tmp_.Engine(std::string("dst/") + rel));
            old->SetModifiedDate(
                kelvo::support::FileTimeToDate(kelvo::platform::UnixToFileTime(kT0, 0)));
            old->SetStatus(kelvo::SyncLibItem_OK);
            old->SetFileSize(3);
            dst_->Add(old, old->File());
            scan_->Add(old, old->File());
            rels_.push_back(rel);
        }
    }

    void Run() {
        kelvo::engine::Side source("dir1", "Path1");
        kelvo::engine::Side target("dir2", "Path2");
        source.root = tmp_.Engine("src");
        source.library = src_;
        target.root = tmp_.Engine("dst");
        target.library = dst_;
        target.files = scan_;
        target.copyInto = true;
        target.deleteFrom = true;
        kelvo::engine::ApplyFileChanges(state_.Bind(), state_.settings, source, target, false);
    }

    // Every entry below dst, folders with a trailing '/'.
    std::vector<std::string> Tree() const {
        std::vector<std::string> out;
        const std::filesystem::path root = tmp_.Native("dst");
        for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
            std::string rel = std::filesystem::relative(e.path(), root).string();
            out.push_back(e.is_directory() ? rel + "/" : rel);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // No temporary file of ours is left anywhere in the target.
    void ExpectNoTemporaryFile() const {
        for (const std::string& entry : Tree())
            EXPECT_FALSE(kelvo::support::IsReservedTempName(
                std::filesystem::path(entry).filename().string()))
                << entry;
    }

    kvtest::TempDir tmp_;
    std::shared_ptr<kvtest::FaultyFileSystem> faulty_ =
        std::make_shared<kvtest::FaultyFileSystem>();
    std::shared_ptr<LibItemCollection> src_ = std::make_shared<LibItemCollection>();
    std::shared_ptr<LibItemCollection> dst_ = std::make_shared<LibItemCollection>();
    std::shared_ptr<LibItemCollection> scan_ = std::make_shared<LibItemCollection>();
    std::vector<std::string> rels_;
    kelvo::engine::Engine state_;
    kvtest::Recorder rec_;
    std::shared_ptr<kvtest::ScriptedUI> ui_ = std::make_shared<kvtest::ScriptedUI>();
};

TEST_F(AheadTest, EventsComeInThePlansOrderAsFromOneThread) {
    Sources(150, 4);
    Run();
    const std::string total = std::to_string(rels_.size() + 1);
    std::vector<std::string> expected{"WS 0/-1 Preparing...",
                                      "WS 0/-1 Preparing to synchronize..."};
    std::vector<std::string> progress;
    for (std::size_t i = 0; i < rels_.size(); ++i) {
        const std::string src = tmp_.Engine("src/" + rels_[i]);
        const std::string dst = tmp_.Engine("dst/" + rels_[i]);
        const std::string at = "WS " + std::to_string(i + 1) + "/" + total + " ";
        expected.push_back(at + "Comparing " + src);
        expected.push_back(at + "Copying " + src + " to " + dst);
        expected.push_back("ADD " + dst);
        const std::string size = std::to_string(std::string("content of " + rels_[i]).size());
        progress.push_back(dst + " " + size + "/" + size);
    }
    EXPECT_EQ(rec_.log, expected);
    EXPECT_EQ(rec_.progress, progress);
    for (const std::string& rel : rels_) {
        SCOPED_TRACE(rel);
        EXPECT_EQ(tmp_.Read("dst/" + rel), "content of " + rel);
        EXPECT_EQ(kvtest::MtimeOf(tmp_.Native("dst/" + rel)),
                  kvtest::MtimeOf(tmp_.Native("src/" + rel)));
        EXPECT_TRUE(dst_->Contains(tmp_.Engine("dst/" + rel)));
    }
    ExpectNoTemporaryFile();
}

TEST_F(AheadTest, ACopyFailingOnACopyingThreadIsReportedInTurnUnderTheUsersFile) {
    Sources(40, 3);
    faulty_->Add(FaultRule{FsOp::Copy, "*\\src\\d05\\f017.txt", 28 /* ENOSPC */});
    Run();
    const std::string failed = tmp_.Engine("dst/d05/f017.txt");
    std::vector<std::string> results = rec_.Results();
    ASSERT_EQ(results.size(), rels_.size());
    for (std::size_t i = 0; i < rels_.size(); ++i) {
        const std::string dst = tmp_.Engine("dst/" + rels_[i]);
        SCOPED_TRACE(dst);
        if (dst == failed) {
            EXPECT_THAT(results[i], testing::StartsWith("ERR " + failed + " 61 While Adding - "));
            EXPECT_THAT(results[i], Not(HasSubstr(std::string(kelvo::support::kTempPrefix))));
        } else {
            EXPECT_EQ(results[i], "ADD " + dst);
        }
    }
    EXPECT_FALSE(tmp_.Exists("dst/d05/f017.txt"));
    EXPECT_FALSE(src_->Contains(tmp_.Engine("src/d05/f017.txt")))
        << "a failed copy is not recorded as done";
    ExpectNoTemporaryFile();
}

// Replacements are copied ahead too; each is still checked by the pass in
// turn, and one the pass does not carry out leaves its old copy as it was
// and no file of ours.
TEST_F(AheadTest, ReplacementsCopiedAheadAreCheckedInTurnAndKeepTheOldCopyWhenRefused) {
    Replacements(30, 4);
    // A folder now stands where one old copy was; one copy fails on its
    // copying thread.
    std::filesystem::remove(tmp_.Native("dst/r02/g009.txt"));
    tmp_.MakeDir("dst/r02/g009.txt");
    faulty_->Add(FaultRule{FsOp::Copy, "*\\src\\r05\\g021.txt", 28 /* ENOSPC */});
    Run();
    std::vector<std::string> results = rec_.Results();
    ASSERT_EQ(results.size(), rels_.size());
    for (std::size_t i = 0; i < rels_.size(); ++i) {
        const std::string& rel = rels_[i];
        const std::string dst = tmp_.Engine("dst/" + rel);
        SCOPED_TRACE(rel);
        if (rel == "r02/g009.txt") {
            EXPECT_THAT(results[i], testing::StartsWith("ERR " + dst + " "));
            EXPECT_THAT(results[i], HasSubstr("is a folder"));
            EXPECT_TRUE(std::filesystem::is_directory(tmp_.Native("dst/" + rel)));
        } else if (rel == "r05/g021.txt") {
            EXPECT_THAT(results[i], testing::StartsWith("ERR " + dst + " 61 While Modifying - "));
            EXPECT_EQ(tmp_.Read("dst/" + rel), "old");
        } else {
            EXPECT_EQ(results[i], "MOD " + dst);
            EXPECT_EQ(tmp_.Read("dst/" + rel), "new content of " + rel);
            EXPECT_EQ(kvtest::MtimeOf(tmp_.Native("dst/" + rel)),
                      kvtest::MtimeOf(tmp_.Native("src/" + rel)));
        }
    }
    ExpectNoTemporaryFile();
}

TEST_F(AheadTest, AFileLargerThanItsRecordSaysIsCopiedByThePassWithItsProgress) {
    Sources(6, 3);
    // The record holds only the low 32 bits of a size: this one looks small
    // and is not, so its copy ahead gives up and the pass makes it itself.
    const std::string big(20u << 20, 'b');
    tmp_.Write("src/d00/big.bin", big, kT0);
    auto r = kelvo::MakeLibItem();
    r->SetFile(tmp_.Engine("src/d00/big.bin"));
    r->SetStatus(kelvo::SyncLibItem_Added);
    r->SetFileSize(10);
    src_->Add(r, r->File());
    Run();
    EXPECT_EQ(tmp_.Read("dst/d00/big.bin"), big);
    const std::string bigTarget = tmp_.Engine("dst/d00/big.bin");
    std::vector<std::string> forBig;
    for (const std::string& line : rec_.progress) {
        if (line.rfind(bigTarget + " ", 0) == 0) forBig.push_back(line);
    }
    ASSERT_GE(forBig.size(), 2u);
    EXPECT_EQ(forBig.back(),
              bigTarget + " " + std::to_string(big.size()) + "/" + std::to_string(big.size()));
    EXPECT_EQ(rec_.Results().back(), "ADD " + bigTarget);
    ExpectNoTemporaryFile();
}

TEST_F(AheadTest, ACancelledPassLeavesNoTemporaryFileNorFolderMadeAhead) {
    Sources(120, 2);
    // The host's cancel arrives while the third record is in hand, with
    // copies of the records after it made or under way.
    ui_->onDoEvents = [&] {
        if (ui_->doEventsCalls == 3) state_.userCancel->Cancel();
    };
    Run();
    EXPECT_EQ(Tree(), (std::vector<std::string>{"d00/", "d00/f000.txt", "d00/f001.txt", "d01/",
                                                "d01/f002.txt"}));
    EXPECT_EQ(dst_->Count(), 3);
}

}  // namespace
