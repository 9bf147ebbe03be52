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
        // As a run confines the file system to its roots (where copies
        // without a name are made) before it applies changes.
        faulty_->ConfineTo({source.root, target.root});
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

// The copies ahead of new files made without a name where the file system
// can make one, and under their temporary names where it cannot (as on
// FAT): the same events in the same order, the same files, nothing of ours
// left and no descriptor kept open, however the pass ends.
class AheadNamingTest : public AheadTest, public testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        AheadTest::SetUp();
        faulty_->UnnamedCopies(GetParam());
        // The roots a run opens are kept open for a later one: counted
        // before.
        faulty_->ConfineTo({tmp_.Engine("src"), tmp_.Engine("dst")});
        descriptors_ = OpenDescriptors();
    }

    static std::size_t OpenDescriptors() {
        std::size_t n = 0;
        for (auto it = std::filesystem::directory_iterator("/proc/self/fd");
             it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    }

    // Without a name where asked and where the real file system can.
    bool Unnamed() const { return GetParam() && unnamedHere_; }

    void ExpectNothingLeft() {
        ExpectNoTemporaryFile();
        EXPECT_EQ(OpenDescriptors(), descriptors_) << "a copy's descriptor was kept";
    }

    // Every copy was added in plan order but the one to `failing`, which
    // is an error of `number` while adding.
    void ExpectAddedButOne(const std::string& failing, int number) {
        const std::string target = tmp_.Engine("dst/" + failing);
        std::vector<std::string> results = rec_.Results();
        ASSERT_EQ(results.size(), rels_.size());
        for (std::size_t i = 0; i < rels_.size(); ++i) {
            const std::string dst = tmp_.Engine("dst/" + rels_[i]);
            if (dst == target) {
                EXPECT_THAT(results[i],
                            testing::StartsWith("ERR " + target + " " + std::to_string(number) +
                                                " While Adding - "));
                EXPECT_THAT(results[i], Not(HasSubstr(std::string(kelvo::support::kTempPrefix))));
            } else {
                EXPECT_EQ(results[i], "ADD " + dst);
            }
        }
    }

    // Whether the test's folder takes files without a name at all.
    bool unnamedHere_ = [] {
        kvtest::TempDir probe;
        probe.MakeDir("root");
        probe.Write("a", "a");
        auto fs = kelvo::platform::RealFileSystem();
        fs->ConfineTo({probe.Engine("root")});
        return fs->CopyUnnamed(probe.Engine("a"), probe.Engine("root/a.tmp")) != nullptr;
    }();
    std::size_t descriptors_ = 0;
};

TEST_P(AheadNamingTest, NewFilesEndTheSameAndInThePlansOrder) {
    Sources(60, 4);
    Run();
    std::vector<std::string> expected;
    for (const std::string& rel : rels_) expected.push_back("ADD " + tmp_.Engine("dst/" + rel));
    EXPECT_EQ(rec_.Results(), expected);
    for (const std::string& rel : rels_) {
        SCOPED_TRACE(rel);
        EXPECT_EQ(tmp_.Read("dst/" + rel), "content of " + rel);
        EXPECT_EQ(kvtest::MtimeOf(tmp_.Native("dst/" + rel)),
                  kvtest::MtimeOf(tmp_.Native("src/" + rel)));
    }
    // Copies ahead are most of them (the first is the pass's own when the
    // threads have not made it yet); each one made without a name is named.
    if (Unnamed()) {
        EXPECT_GT(faulty_->UnnamedMade(), rels_.size() / 2);
    } else {
        EXPECT_EQ(faulty_->UnnamedMade(), 0u);
    }
    EXPECT_EQ(faulty_->UnnamedNamed(), faulty_->UnnamedMade());
    ExpectNothingLeft();
}

// Another program puts a file under a name the pass is about to give a
// copy: it stays as that program left it, and the copy is an error.
TEST_P(AheadNamingTest, ANameThatAppearsMeanwhileIsNotOverwritten) {
    Sources(40, 40);
    const std::string late = "d00/f030.txt";
    ui_->onDoEvents = [&] {
        if (ui_->doEventsCalls == 5) tmp_.Write("dst/" + late, "the user's", kT0);
    };
    Run();
    ExpectAddedButOne(late, 58);
    EXPECT_EQ(tmp_.Read("dst/" + late), "the user's");
    ExpectNothingLeft();
}

// The step that puts one copy in place fails: its target stays absent,
// the error names it, and the others go on.
TEST_P(AheadNamingTest, AFailureToPutACopyInPlaceLeavesItsTargetAsItWas) {
    Sources(30, 5);
    const std::string failing = "d02/f012.txt";
    faulty_->Add(FaultRule{FsOp::Rename, "*\\dst\\d02\\f012.txt", 13 /* EACCES */});
    Run();
    ExpectAddedButOne(failing, 70);
    EXPECT_EQ(faulty_->Failed().size(), 1u);
    EXPECT_FALSE(tmp_.Exists("dst/" + failing));
    EXPECT_FALSE(src_->Contains(tmp_.Engine("src/" + failing)));
    ExpectNothingLeft();
}

// The host's cancel arrives while the third record is in hand, with copies
// of the records after it made or under way: only the three told are there,
// and no temporary file, folder made ahead or descriptor is left.
TEST_P(AheadNamingTest, AStopMidRunLeavesOnlyWhatWasTold) {
    Sources(120, 2);
    ui_->onDoEvents = [&] {
        if (ui_->doEventsCalls == 3) state_.userCancel->Cancel();
    };
    Run();
    EXPECT_EQ(Tree(), (std::vector<std::string>{"d00/", "d00/f000.txt", "d00/f001.txt", "d01/",
                                                "d01/f002.txt"}));
    EXPECT_EQ(dst_->Count(), 3);
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Copies, AheadNamingTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithoutAName")
                                               : std::string("UnderATemporaryName");
                         });

}  // namespace
