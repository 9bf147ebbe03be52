// The library files of both roots: LoadLibs, SaveLibs, ResetLibs on real
// temporary folders.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Engine.h"
#include "EventLog.h"
#include "FaultyFileSystem.h"
#include "LibraryFile.h"
#include "TempDir.h"
#include "kelvo/CSyncEngine.h"
#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/FileTime.h"
#include "support/PathProcs.h"
#include "support/ReservedNames.h"

namespace {

using kvtest::Files;
using kvtest::StatusLog;

using kelvo::CollectionPtr;
using kelvo::CSyncEngine;
using kelvo::CSyncLibItem;
using kelvo::Error;
using kelvo::LibItemPtr;
using kelvo::platform::MakeDate;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr const char* kLibName = "kvsync.lib";
namespace attr = kelvo::platform::attr;

// Fails chosen calls of the real file system.
class FaultyFs : public kelvo::platform::ForwardingFileSystem {
  public:
    FaultyFs() : ForwardingFileSystem(kelvo::platform::RealFileSystem()) {}
    bool failRename = false;
    bool failWrite = false;
    bool failSync = false;
    std::vector<std::string> recycled;          // paths handed to the trash
    std::vector<std::string> recycledContents;  // their content at that moment

    void Rename(const std::string& from, const std::string& to, bool replace) override {
        if (failRename)
            throw Error(kelvo::err::kPermissionDenied, "Permission denied: '" + to + "'");
        ForwardingFileSystem::Rename(from, to, replace);
    }
    void Recycle(const std::string& path) override {
        recycled.push_back(path);
        auto file = Open(path, kelvo::platform::OpenMode::Read);
        std::string text(static_cast<std::size_t>(file->Length()), '\0');
        text.resize(file->Read(text.data(), text.size()));
        file->Close();
        recycledContents.push_back(text);
        DeleteFile(path);
    }
    std::unique_ptr<kelvo::platform::File> Open(const std::string& path,
                                                kelvo::platform::OpenMode mode) override {
        auto file = ForwardingFileSystem::Open(path, mode);
        if (mode == kelvo::platform::OpenMode::Read) return file;
        return std::make_unique<FaultyFile>(std::move(file), *this);
    }

  private:
    struct FaultyFile : kelvo::platform::File {
        FaultyFile(std::unique_ptr<kelvo::platform::File> f, FaultyFs& o)
            : inner(std::move(f)), owner(o) {}
        std::size_t Read(void* b, std::size_t n) override { return inner->Read(b, n); }
        void Write(const void* d, std::size_t n) override {
            if (owner.failWrite) throw Error(kelvo::err::kDiskFull, "Disk full");
            inner->Write(d, n);
        }
        int64_t Position() const override { return inner->Position(); }
        int64_t Length() override { return inner->Length(); }
        void Sync() override {
            if (owner.failSync) throw Error(kelvo::err::kDeviceIoError, "Device I/O error");
            inner->Sync();
        }
        void Close() override { inner->Close(); }
        std::unique_ptr<kelvo::platform::File> inner;
        FaultyFs& owner;
    };
};

class LibraryTest : public testing::Test {
  protected:
    void SetUp() override {
        tmp_.MakeDir("one");
        tmp_.MakeDir("two");
        root1_ = tmp_.Engine("one");
        root2_ = tmp_.Engine("two");
        engine_.SetLibName(kLibName);
        engine_.SetPath1(root1_);
        engine_.SetPath2(root2_);
        engine_.SetEventSink(&log_);
    }
    std::string P1(const std::string& rel) const { return root1_ + "\\" + rel; }
    std::string P2(const std::string& rel) const { return root2_ + "\\" + rel; }
    std::string Lib1() const { return tmp_.Read(std::string("one/") + kLibName); }
    void WriteLib1(const std::string& text) const {
        tmp_.Write(std::string("one/") + kLibName, text);
    }
    static std::string Record(const std::string& path, const std::string& date) {
        return "\"" + path + "\"\r\n#" + date + "#\r\n";
    }
    uint32_t Attributes(const std::string& enginePath) {
        return engine_.GetFileSystem()->GetAttributes(enginePath).value_or(0);
    }
    // Loads the libraries and returns what the load raised (its error, as
    // "error NUMBER DESCRIPTION", first) and the events it sent.
    std::vector<std::string> LoadAndListEvents() {
        log_.lines.clear();
        std::vector<std::string> seen;
        try {
            engine_.LoadLibs();
        } catch (const Error& e) {
            seen.push_back("error " + std::to_string(e.Number()) + " " + e.Description());
        }
        seen.insert(seen.end(), log_.lines.begin(), log_.lines.end());
        return seen;
    }
    std::vector<std::string> NamesIn(const std::string& rel) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(tmp_.Native(rel)))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    kvtest::TempDir tmp_;
    std::string root1_, root2_;
    CSyncEngine engine_;
    StatusLog log_;
};

TEST_F(LibraryTest, MissingLibrariesAreCreatedEmptyAndHidden) {
    engine_.LoadLibs();
    EXPECT_EQ(engine_.colLib1()->Count(), 0);
    EXPECT_EQ(engine_.colLib2Folders()->Count(), 0);
    EXPECT_TRUE(tmp_.Exists(std::string("one/") + kLibName));
    EXPECT_TRUE(tmp_.Exists(std::string("two/") + kLibName));
    EXPECT_TRUE(Attributes(P1(kLibName)) & attr::kHidden);
    EXPECT_TRUE(Attributes(P2(kLibName)) & attr::kHidden);
    EXPECT_FALSE(engine_.IsFirstSynch());
    EXPECT_THAT(log_.lines,
                ElementsAre("0/1 Loading source library...", "1/0 Loading source library...",
                            "0/1 Loading dest library...", "1/0 Loading dest library..."));
}

TEST_F(LibraryTest, LoadsRecordsWithTheirFolderIndex) {
    const std::string text = Record(P1("Sub\\a.txt"), "2021-03-04 05:06:07") +
                             Record(P1("b.txt"), "2020-01-01") +
                             Record(P1("sub\\c.txt"), "10:11:12");
    WriteLib1(text);
    engine_.LoadLibs();
    EXPECT_THAT(Files(engine_.colLib1()),
                ElementsAre(P1("Sub\\a.txt"), P1("b.txt"), P1("sub\\c.txt")));
    const LibItemPtr& a = engine_.colLib1()->Item(P1("SUB\\A.TXT"));
    EXPECT_EQ(a->ModifiedDate(), MakeDate(2021, 3, 4, 5, 6, 7));
    EXPECT_EQ(engine_.colLib1()->Item(2)->ModifiedDate(), MakeDate(2020, 1, 1, 0, 0, 0));
    EXPECT_EQ(engine_.colLib1()->Item(3)->ModifiedDate(), MakeDate(1899, 12, 30, 10, 11, 12));
    EXPECT_EQ(a->FileSize(), 0);
    EXPECT_EQ(a->Status(), kelvo::SyncLibItem_OK);

    // One folder record per folder, in the case of the first file naming it.
    EXPECT_THAT(Files(engine_.colLib1Folders()), ElementsAre(P1("Sub\\"), root1_ + "\\"));
    const LibItemPtr& sub = engine_.colLib1Folders()->Item(P1("sub\\"));
    ASSERT_EQ(sub->SubItems()->Count(), 2);
    EXPECT_EQ(sub->SubItems()->Item(1).get(), a.get());
    EXPECT_EQ(sub->SubItems()->Item(2).get(), engine_.colLib1()->Item(3).get());

    // Progress: the next byte to read (from 1) of the file's length, per record.
    const std::string len = std::to_string(text.size());
    const std::string second =
        std::to_string(Record(P1("Sub\\a.txt"), "2021-03-04 05:06:07").size() + 1);
    ASSERT_GE(log_.lines.size(), 5u);
    EXPECT_EQ(log_.lines[0], "0/1 Loading source library...");
    EXPECT_EQ(log_.lines[1], "1/" + len + " Loading source library...");
    EXPECT_EQ(log_.lines[2], second + "/" + len + " Loading source library...");
    EXPECT_EQ(log_.lines[4],
              std::to_string(text.size() + 1) + "/" + len + " Loading source library...");
}

TEST_F(LibraryTest, FieldReadingRules) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {"LF alone",
         "\"" + P1("a") + "\"\n#2020-01-01 01:02:03#\n\"" + P1("b") + "\"\n#2020-01-01#\n",
         {P1("a"), P1("b")}},
        {"commas between fields", "\"" + P1("a") + "\",#2020-01-01 01:02:03#\r\n", {P1("a")}},
        {"no final line end", "\"" + P1("a") + "\"\r\n#2020-01-01#", {P1("a")}},
        {"blank line ends the load",
         Record(P1("a"), "2020-01-01") + "\r\n" + Record(P1("b"), "2020-01-01"),
         {P1("a")}},
        {"spaces-only line ends the load",
         Record(P1("a"), "2020-01-01") + "   \r\n" + Record(P1("b"), "2020-01-01"),
         {P1("a")}},
        {"own record skipped with its date",
         Record(P1(kLibName), "2020-01-01") + Record(P1("a"), "2020-01-01"),
         {P1("a")}},
        {"own record in other case",
         Record(" " + P1("KVSYNC.LIB"), "x") + Record(P1("a"), "2020-01-01"),
         {P1("a")}},
        {"byte-order mark", "\xEF\xBB\xBF" + Record(P1("a"), "2020-01-01"), {P1("a")}},
        {"doubled quote",
         "\"" + P1("say \"\"hi\"\".txt") + "\"\r\n#2020-01-01#\r\n",
         {P1("say \"hi\".txt")}},
        {"outside the root",
         Record(P2("x"), "2020-01-01") + Record("\\etc\\passwd", "2020-01-01") +
             Record(P1("..\\two\\y"), "2020-01-01") + Record(P1("a\\.\\b"), "2020-01-01") +
             Record(root1_, "2020-01-01") + Record(root1_ + "x\\f", "2020-01-01") +
             Record(P1(std::string("n\0ul", 4)), "2020-01-01") + Record(P1("kept"), "2020-01-01") +
             Record(P1("k2"), "2020-01-01") + Record(P1("k3"), "2020-01-01") +
             Record(P1("k4"), "2020-01-01") + Record(P1("k5"), "2020-01-01") +
             Record(P1("k6"), "2020-01-01") + Record(P1("k7"), "2020-01-01"),
         {P1("kept"), P1("k2"), P1("k3"), P1("k4"), P1("k5"), P1("k6"), P1("k7")}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        WriteLib1(c.text);
        engine_.LoadLibs();
        EXPECT_EQ(Files(engine_.colLib1()), c.files) << c.name;
    }
}

TEST_F(LibraryTest, SingleBytePagesDecodeAsWindows1252) {
    // "café €.txt" written by a single-byte Windows program.
    WriteLib1("\"" + P1("caf\xE9 \x80.txt") + "\"\r\n#2020-01-01#\r\n");
    engine_.LoadLibs();
    EXPECT_THAT(Files(engine_.colLib1()), ElementsAre(P1("caf\xC3\xA9 \xE2\x82\xAC.txt")));
    // UTF-8 stays UTF-8.
    WriteLib1("\"" + P1("caf\xC3\xA9.txt") + "\"\r\n#2020-01-01#\r\n");
    engine_.LoadLibs();
    EXPECT_THAT(Files(engine_.colLib1()), ElementsAre(P1("caf\xC3\xA9.txt")));
}

// The second library is parsed on a thread of its own while the first is
// parsed (with a file system that may be called so): the records, the
// events and the errors are those of a load of one after the other.
TEST_F(LibraryTest, SecondLibraryParsedAheadLoadsAsOneAfterTheOther) {
    const std::string lib1 = Record(P1("a"), "2020-01-01") + Record(P1("sub\\b"), "2020-01-02");
    const std::string good2 = Record(P2("x\\y"), "2021-01-01") + Record(P2("z"), "2021-01-02");
    struct Case {
        const char* name;
        std::optional<std::string> lib1, lib2;  // nullopt: no file
    };
    const std::vector<Case> cases = {
        {"both good", lib1, good2},
        {"second missing", lib1, std::nullopt},
        {"second bad", lib1, Record(P2("z"), "2021-01-01") + Record(P2("Z"), "2021-01-01")},
        {"second without date", lib1, Record(P2("z"), "2021-01-01") + "\"" + P2("w") + "\"\r\n"},
        {"first bad", Record(P1("a"), "2020-13-01"), good2},
    };
    auto run = [&](const Case& c, bool concurrent) {
        for (const auto& [side, text] : {std::pair{"one/", c.lib1}, std::pair{"two/", c.lib2}}) {
            std::filesystem::remove(tmp_.Native(std::string(side) + kLibName));
            if (text) tmp_.Write(std::string(side) + kLibName, *text);
        }
        if (concurrent) {
            engine_.SetFileSystem(nullptr);
        } else {
            engine_.SetFileSystem(std::make_shared<kelvo::platform::ForwardingFileSystem>(
                kelvo::platform::RealFileSystem()));
        }
        std::vector<std::string> seen = LoadAndListEvents();
        for (const CollectionPtr& col : {engine_.colLib1(), engine_.colLib2(),
                                         engine_.colLib1Folders(), engine_.colLib2Folders()}) {
            seen.push_back("--");
            for (const std::string& f : Files(col)) seen.push_back(f);
        }
        for (const LibItemPtr& folder : *engine_.colLib2Folders())
            for (const std::string& f : Files(folder->SubItems())) seen.push_back(f);
        seen.push_back(kelvo::platform::FormatDateTime(
            engine_.colLib2()->Count() ? engine_.colLib2()->Item(1)->ModifiedDate() : 0));
        return seen;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> sequential = run(c, false);
        EXPECT_EQ(run(c, true), sequential);
        EXPECT_GT(sequential.size(), 6u);
    }
}

// A large history is read on a thread of its own while its records are
// filed: the records, the folder index, the events and the failures are
// those of reading and filing in turn, wherever in the text the reading
// stops and however the steps are handed over.
TEST_F(LibraryTest, HistoryReadAheadLoadsAsReadingInTurn) {
    std::string many;
    for (int i = 0; i < 3000; ++i)
        many += Record(P1("f" + std::to_string(i % 37) + "\\n" + std::to_string(i)), "2020-01-02");
    std::string junk;
    for (int i = 0; i < 300; ++i) junk += "junk line " + std::to_string(i) + "\r\n";
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"records only", many},
        {"ends at a blank line", many + "\r\n" + Record(P1("after"), "2020-01-01")},
        {"own and outside records",
         Record(P1(kLibName), "x") + many + Record(P2("x"), "2020-01-01")},
        {"same path twice at the end", many + Record(P1("F3\\N3"), "2020-01-01")},
        {"path without date at the end", many + "\"" + P1("b") + "\"\r\n"},
        {"date that is no date in the middle",
         many.substr(0, many.size() / 2) + Record(P1("bad"), "2020-13-01") + many},
        {"no history", junk + Record(P1("a"), "2020-01-01")},
        {"empty", ""},
    };
    auto run = [&](const std::string& text, std::size_t from, std::size_t batch) {
        WriteLib1(text);
        tmp_.Write(std::string("two/") + kLibName,
                   text.empty() ? "" : Record(P2("z"), "2020-01-01"));
        kelvo::engine::Internals(engine_).settings.readAhead = {from, batch};
        std::vector<std::string> seen = LoadAndListEvents();
        for (const CollectionPtr& col : {engine_.colLib1(), engine_.colLib1Folders()}) {
            seen.push_back("--");
            for (const LibItemPtr& item : *col) {
                seen.push_back(item->File() + " " +
                               kelvo::platform::FormatDateTime(item->ModifiedDate()));
            }
        }
        for (const LibItemPtr& folder : *engine_.colLib1Folders())
            for (const std::string& f : Files(folder->SubItems())) seen.push_back(f);
        return seen;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> inTurn = run(c.text, SIZE_MAX, 512);
        EXPECT_GT(inTurn.size(), c.text.empty() ? 4u : 100u);
        for (std::size_t batch : {1u, 7u, 512u}) {
            SCOPED_TRACE("batches of " + std::to_string(batch));
            EXPECT_EQ(run(c.text, 0, batch), inTurn);
        }
    }
}

// A history is read in pieces: a record, a line end or a character split
// between two pieces, a path longer than a piece, a text that shows itself
// single-byte only near its end and a last record without its line end load
// as they do from a text read whole, in turn and read ahead alike.
TEST_F(LibraryTest, AHistoryReadInPiecesLoadsAsAWholeText) {
    constexpr std::size_t kPiece = 256 * 1024;  // what the load reads at once
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> files;
    };
    // Names with characters of two, three and four bytes, past the end of
    // the first piece.
    std::string many;
    std::vector<std::string> manyFiles;
    for (int i = 0; many.size() < kPiece + 4096; ++i) {
        const std::string path =
            P1("d" + std::to_string(i % 7) + "\\\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" +
               std::to_string(i) + ".txt");
        many += Record(path, "2020-01-02 03:04:05");
        manyFiles.push_back(path);
    }
    std::vector<Case> cases;
    // The first record longer by one byte at a time, so that the end of the
    // first piece falls on every byte of a record in turn.
    const std::size_t recordSize = Record(manyFiles[0], "2020-01-02 03:04:05").size();
    for (std::size_t shift = 0; shift <= recordSize; ++shift) {
        Case c{"shifted by " + std::to_string(shift),
               Record(P1(std::string(shift + 1, 'a')), "2021-01-01") + many,
               {}};
        c.files.push_back(P1(std::string(shift + 1, 'a')));
        c.files.insert(c.files.end(), manyFiles.begin(), manyFiles.end());
        cases.push_back(std::move(c));
    }
    {
        const std::string longName(kPiece + 1000, 'x');
        Case c{"path longer than a piece",
               Record(P1("a"), "2020-01-01") + Record(P1(longName), "2020-01-01") +
                   Record(P1("b"), "2020-01-01"),
               {P1("a"), P1(longName), P1("b")}};
        cases.push_back(std::move(c));
    }
    {
        Case c{"no final line end", many + "\"" + P1("last") + "\"\r\n#2020-01-01#", manyFiles};
        c.files.push_back(P1("last"));
        cases.push_back(std::move(c));
    }
    {
        // Read as UTF-8, the first two names are one name in two letter
        // cases (the load would fail); the last name makes the text
        // single-byte, and in it they are two.
        std::string ascii;
        std::vector<std::string> asciiFiles;
        for (int i = 0; ascii.size() < kPiece + 4096; ++i) {
            asciiFiles.push_back(P1("f" + std::to_string(i)));
            ascii += Record(asciiFiles.back(), "2020-01-01");
        }
        Case c{"single-byte only near its end",
               Record(P1("caf\xC3\xA9"), "2020-01-01") + Record(P1("CAF\xC3\x89"), "2020-01-01") +
                   ascii + Record(P1("x\xE9"), "2020-01-01"),
               {P1("caf\xC3\x83\xC2\xA9"), P1("CAF\xC3\x83\xE2\x80\xB0")}};
        c.files.insert(c.files.end(), asciiFiles.begin(), asciiFiles.end());
        c.files.push_back(P1("x\xC3\xA9"));
        cases.push_back(std::move(c));
    }
    for (const auto& [from, batch] : {std::pair<std::size_t, std::size_t>{SIZE_MAX, 512}, {0, 7}}) {
        kelvo::engine::Internals(engine_).settings.readAhead = {from, batch};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (from == 0 ? ", read ahead" : ", in turn"));
            WriteLib1(c.text);
            engine_.SetEventSink(nullptr);
            engine_.LoadLibs();
            EXPECT_EQ(Files(engine_.colLib1()), c.files);
            // Every date read whole: the records of `many` carry one date.
            std::size_t other = 0;
            for (const LibItemPtr& item : *engine_.colLib1())
                other += item->ModifiedDate() != MakeDate(2020, 1, 2, 3, 4, 5);
            EXPECT_EQ(other,
                      c.files.size() -
                          (c.text.find("03:04:05") == std::string::npos ? 0 : manyFiles.size()));
        }
    }
    // The progress of a text read in pieces: the start of every record, from
    // 1, and the byte after the last, of the file's length.
    engine_.SetEventSink(&log_);
    kelvo::engine::Internals(engine_).settings.readAhead = {0, 7};
    WriteLib1(many);
    log_.lines.clear();
    engine_.LoadLibs();
    std::vector<std::string> expected = {"0/1 Loading source library..."};
    const std::string len = std::to_string(many.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < manyFiles.size(); ++i) {
        expected.push_back(std::to_string(at + 1) + "/" + len + " Loading source library...");
        at += Record(manyFiles[i], "2020-01-02 03:04:05").size();
    }
    expected.push_back(std::to_string(many.size() + 1) + "/" + len + " Loading source library...");
    log_.lines.resize(std::min(log_.lines.size(), expected.size()));
    EXPECT_EQ(log_.lines, expected);
}

// A file that cannot be read to its end fails the load as one that cannot
// be read at all: no record of it is kept and no progress of it raised,
// whichever side it is and wherever the reading fails.
TEST_F(LibraryTest, AHistoryThatCannotBeReadToItsEndFailsBeforeAnyProgress) {
    // Fails reading a history past `failAfter` bytes.
    struct ReadFailingFs : kelvo::platform::ForwardingFileSystem {
        ReadFailingFs() : ForwardingFileSystem(kelvo::platform::RealFileSystem()) {}
        std::string failing;  // the name of the history that fails
        std::size_t failAfter = 0;
        std::unique_ptr<kelvo::platform::File> Open(const std::string& path,
                                                    kelvo::platform::OpenMode mode) override {
            auto file = ForwardingFileSystem::Open(path, mode);
            if (mode != kelvo::platform::OpenMode::Read || path != failing) return file;
            return std::make_unique<FailingFile>(std::move(file), failAfter);
        }
        struct FailingFile : kelvo::platform::File {
            FailingFile(std::unique_ptr<kelvo::platform::File> f, std::size_t n)
                : inner(std::move(f)), left(n) {}
            std::size_t Read(void* b, std::size_t n) override {
                if (left == 0) throw Error(kelvo::err::kDeviceIoError, "Device I/O error");
                const std::size_t got = inner->Read(b, std::min(n, left));
                left -= got;
                return got;
            }
            void Write(const void* d, std::size_t n) override { inner->Write(d, n); }
            int64_t Position() const override { return inner->Position(); }
            int64_t Length() override { return inner->Length(); }
            void Sync() override { inner->Sync(); }
            void Close() override { inner->Close(); }
            std::unique_ptr<kelvo::platform::File> inner;
            std::size_t left;
        };
    };
    std::string big1, big2;
    for (int i = 0; big1.size() < 600 * 1024; ++i) {
        big1 += Record(P1("n" + std::to_string(i)), "2020-01-01");
        big2 += Record(P2("n" + std::to_string(i)), "2020-01-01");
    }
    WriteLib1(big1);
    tmp_.Write(std::string("two/") + kLibName, big2);
    for (const auto& [from, batch] : {std::pair<std::size_t, std::size_t>{SIZE_MAX, 512}, {0, 7}}) {
        kelvo::engine::Internals(engine_).settings.readAhead = {from, batch};
        for (const std::string& failing : {P1(kLibName), P2(kLibName)}) {
            for (std::size_t failAfter : {std::size_t{0}, std::size_t{300 * 1024}}) {
                SCOPED_TRACE(failing + " after " + std::to_string(failAfter) +
                             (from == 0 ? ", read ahead" : ", in turn"));
                auto fs = std::make_shared<ReadFailingFs>();
                fs->failing = failing;
                fs->failAfter = failAfter;
                engine_.SetFileSystem(fs);
                const std::vector<std::string> seen = LoadAndListEvents();
                ASSERT_FALSE(seen.empty());
                EXPECT_EQ(seen[0], "error 57 Device I/O error");
                if (failing == P1(kLibName)) {
                    EXPECT_THAT(std::vector<std::string>(seen.begin() + 1, seen.end()),
                                ElementsAre("0/1 Loading source library..."));
                    EXPECT_EQ(engine_.colLib1()->Count(), 0);
                } else {
                    EXPECT_EQ(seen.back(), "0/1 Loading dest library...");
                    EXPECT_EQ(seen[seen.size() - 2], std::to_string(big1.size() + 1) + "/" +
                                                         std::to_string(big1.size()) +
                                                         " Loading source library...");
                    EXPECT_EQ(engine_.colLib2()->Count(), 0);
                }
            }
        }
    }
}

TEST_F(LibraryTest, BadLibrariesFailTheLoad) {
    struct Case {
        const char* name;
        std::string text;
        int32_t number;
        std::size_t loaded;
    };
    const std::vector<Case> cases = {
        {"same path twice",
         Record(P1("a"), "2020-01-01") + Record(P1("b"), "2020-01-01") +
             Record(P1("A"), "2020-01-01"),
         kelvo::err::kKeyAlreadyExists, 2},
        {"path without date", Record(P1("a"), "2020-01-01") + "\"" + P1("b") + "\"\r\n",
         kelvo::err::kInputPastEnd, 1},
        {"date that is no date", Record(P1("a"), "2020-13-01"), kelvo::err::kTypeMismatch, 0},
        {"plain text date", "\"" + P1("a") + "\"\r\nyesterday\r\n", kelvo::err::kTypeMismatch, 0},
    };
    for (const Case& c : cases) {
        WriteLib1(c.text);
        tmp_.Write("two/kvsync.lib", Record(P2("z"), "2020-01-01"));
        log_.lines.clear();
        try {
            engine_.LoadLibs();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.Number(), c.number) << c.name;
            EXPECT_THAT(e.Description(), HasSubstr(P1(kLibName))) << c.name;
        }
        EXPECT_EQ(static_cast<std::size_t>(engine_.colLib1()->Count()), c.loaded) << c.name;
        EXPECT_EQ(engine_.colLib2()->Count(), 0) << c.name << ": side 2 read";
        // The progress up to the failure, of the file's length.
        ASSERT_GE(log_.lines.size(), 2u) << c.name;
        EXPECT_EQ(log_.lines[0], "0/1 Loading source library...") << c.name;
        for (std::size_t i = 1; i < log_.lines.size(); ++i) {
            EXPECT_THAT(log_.lines[i], testing::EndsWith("/" + std::to_string(c.text.size()) +
                                                         " Loading source library..."))
                << c.name;
        }
    }
}

// A file that is no history (junk, half junk, the history of a folder that
// was moved) must not load as an empty or thin history: every file it forgot
// would look new on one side and deleted on the other.
TEST_F(LibraryTest, WhatIsNoHistoryIsRefusedAsUnreadable) {
    struct Case {
        const char* name;
        std::string text;
        bool refused;
        std::size_t loaded;
    };
    std::string junk;
    for (int i = 0; i < 8; ++i) junk += "junk line " + std::to_string(i) + "\r\n";
    const std::string good = Record(P1("a"), "2020-01-01") + Record(P1("b"), "2020-01-01");
    const std::vector<Case> cases = {
        {"eight junk lines", junk, true, 0},
        {"binary garbage", std::string("\x01\x02\xff\xfe garbage\n\x03\n"), true, 0},
        {"more junk than records", good + junk, true, 2},
        {"records of a folder moved away",
         Record(P2("a"), "2020-01-01") + Record(P2("b"), "2020-01-01"), true, 0},
        {"text after a blank line only", "\r\n" + good, true, 0},
        {"one junk record among more records", good + Record(P1("c"), "2020-01-01") + "x\r\ny\r\n",
         false, 3},
        {"as much junk as records", good + "x\r\ny\r\nz\r\nw\r\n", false, 2},
        {"empty", "", false, 0},
        {"only line ends", "\r\n\r\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteLib1(c.text);
        try {
            engine_.LoadLibs();
            EXPECT_FALSE(c.refused) << "loaded";
        } catch (const Error& e) {
            EXPECT_TRUE(c.refused) << e.Description();
            EXPECT_EQ(e.Number(), kelvo::err::kInvalidFileFormat);
            EXPECT_THAT(e.Description(), HasSubstr("unreadable"));
            EXPECT_THAT(e.Description(), HasSubstr(P1(kLibName)));
        }
        EXPECT_EQ(static_cast<std::size_t>(engine_.colLib1()->Count()), c.loaded);
    }
}

// Every date a file can carry (file times from 1601 to 30827, on file
// systems that store years past 9999) is written in a form the reader takes
// back unchanged: one odd date must never make the history unreadable.
TEST_F(LibraryTest, EveryFileTimeRoundTripsThroughTheHistoryText) {
    std::mt19937_64 random(20261223);
    const int64_t first = 0;                                           // 1601-01-01
    const int64_t last = 0x7FFF'FFFF'FFFF'FFFFll - 864'000'000'000ll;  // minus a day for the offset
    std::uniform_int_distribution<int64_t> pick(first, last);
    std::vector<int64_t> times = {first, 10'000'000, 0x7FFF'FFFF'FFFF'FFFFll / 2, last};
    for (int i = 0; i < 20000; ++i) times.push_back(pick(random));
    for (int64_t fileTime : times) {
        const double date = kelvo::support::FileTimeToDate(fileTime);
        std::string text;
        kelvo::engine::libfile::AppendDateText(text, date);
        const std::optional<double> back = kelvo::platform::ParseDateTime(text);
        ASSERT_TRUE(back.has_value()) << text << " (file time " << fileTime << ")";
        ASSERT_EQ(*back, date) << text;
    }
}

// On tmpfs (which stores such times, like btrfs and XFS) when it is there.
TEST(LibraryDates, AFileOfTheYear10000IsScannedSavedAndLoadedBack) {
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp", 1);
    kvtest::TempDir tmp;
    if (old) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    tmp.MakeDir("two");
    tmp.Write("one/far.txt", "x");
    tmp.Write("one/near.txt", "y", 1600000000);
    // 10000-03-01 00:00:10 UTC.
    const struct timespec times[2] = {{253'407'542'410, 0}, {253'407'542'410, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tmp.Native("one/far.txt").c_str(), times, 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(tmp.Native("one/far.txt").c_str(), &st), 0);
    if (st.st_mtime != 253'407'542'410) GTEST_SKIP() << "no file system here holds the year 10000";
    CSyncEngine engine;
    engine.SetLibName(kLibName);
    engine.SetPath1(tmp.Engine("one"));
    engine.SetPath2(tmp.Engine("two"));
    engine.LoadLibs();
    engine.LoadPhysicalDirs();
    for (const LibItemPtr& record : *engine.colDir1Files())
        engine.colLib1()->Add(record, record->File());
    engine.SaveLibs();
    EXPECT_THAT(tmp.Read(std::string("one/") + kLibName), HasSubstr("#10000-"));
    engine.LoadLibs();
    ASSERT_EQ(engine.colLib1()->Count(), 2);
    const std::string far = tmp.Engine("one") + "\\far.txt";
    EXPECT_EQ(engine.colLib1()->Item(far)->ModifiedDate(),
              engine.colDir1Files()->Item(far)->ModifiedDate());
}

TEST_F(LibraryTest, BlankRootsAreRefused) {
    for (int side = 1; side <= 2; ++side) {
        engine_.SetPath1(side == 1 ? " " : root1_);
        engine_.SetPath2(side == 2 ? "" : root2_);
        const std::string word = side == 1 ? "dir1" : "dir2";
        for (const auto& step : std::vector<std::function<void()>>{[&] { engine_.LoadLibs(); },
                                                                   [&] { engine_.SaveLibs(); },
                                                                   [&] { engine_.ResetLibs(); }}) {
            try {
                step();
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                EXPECT_THAT(e.Description(), HasSubstr("the folder of " + word + " is not set"));
            }
        }
    }
    EXPECT_FALSE(tmp_.Exists(std::string("one/") + kLibName));
    EXPECT_FALSE(tmp_.Exists(std::string("two/") + kLibName));
}

TEST_F(LibraryTest, MidnightAndTimeOnlyDatesRoundTrip) {
    struct Case {
        double date;
        std::string text;
    };
    const std::vector<Case> cases = {
        {MakeDate(2020, 5, 17, 0, 0, 0), "2020-05-17"},
        {MakeDate(2020, 5, 17, 23, 59, 59), "2020-05-17 23:59:59"},
        {MakeDate(1899, 12, 30, 0, 0, 0), "00:00:00"},
        {MakeDate(1899, 12, 30, 13, 14, 15), "13:14:15"},
        {MakeDate(1899, 12, 29, 6, 0, 0), "1899-12-29 06:00:00"},
        {MakeDate(1601, 1, 1, 0, 0, 1), "1601-01-01 00:00:01"},
        {MakeDate(9999, 12, 31, 23, 59, 59), "9999-12-31 23:59:59"},
    };
    for (const Case& c : cases) {
        std::string text;
        kelvo::engine::libfile::AppendDateText(text, c.date);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(text, kelvo::platform::FormatDateTime(c.date));
    }
    engine_.LoadLibs();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = "f" + std::to_string(i);
        tmp_.Write("one/" + name, "");
        auto record = kelvo::MakeLibItem();
        record->SetFile(P1(name));
        record->SetModifiedDate(cases[i].date);
        engine_.colLib1()->Add(record, record->File());
    }
    engine_.SaveLibs();
    EXPECT_THAT(Lib1(),
                HasSubstr("\"" + P1("f0") + "\"\r\n#2020-05-17#\r\n\"" + P1("f1") +
                          "\"\r\n#2020-05-17 23:59:59#\r\n\"" + P1("f2") + "\"\r\n#00:00:00#\r\n"));
    engine_.LoadLibs();
    ASSERT_EQ(engine_.colLib1()->Count(), static_cast<int32_t>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(engine_.colLib1()->Item(static_cast<int32_t>(i + 1))->ModifiedDate(),
                  cases[i].date)
            << cases[i].text;
}

TEST_F(LibraryTest, ScanSaveLoadRoundTrip) {
    tmp_.Write("one/a.txt", "aaaa", 1600000000);
    tmp_.Write("one/Sub Dir/b c.txt", "bb", 1600000123);
    tmp_.Write("one/x/quote\"d.txt", "q", 1600000456);
    tmp_.Write("one/x/caf\xC3\xA9, ok.txt", "c", 1600000789);
    tmp_.Write("two/z.txt", "z", 1500000000);
    engine_.LoadLibs();
    engine_.LoadPhysicalDirs();
    CollectionPtr scan1 = engine_.colDir1Files();
    CollectionPtr scan2 = engine_.colDir2Files();
    ASSERT_EQ(scan1->Count(), 4);
    kelvo::engine::Internals(engine_).dir1.library = scan1;
    kelvo::engine::Internals(engine_).dir2.library = scan2;
    engine_.SaveLibs();
    EXPECT_TRUE(Attributes(P1(kLibName)) & attr::kHidden);
    EXPECT_TRUE(Attributes(P2(kLibName)) & attr::kHidden);
    EXPECT_EQ(tmp_.Read(std::string("two/") + kLibName),
              Record(P2("z.txt"), kelvo::platform::FormatDateTime(scan2->Item(1)->ModifiedDate())));

    engine_.LoadLibs();
    EXPECT_EQ(Files(engine_.colLib1()), Files(scan1));
    for (int32_t i = 1; i <= scan1->Count(); ++i) {
        const LibItemPtr& loaded = engine_.colLib1()->Item(i);
        EXPECT_NE(loaded.get(), scan1->Item(i).get());
        EXPECT_EQ(loaded->ModifiedDate(), scan1->Item(i)->ModifiedDate()) << loaded->File();
        EXPECT_EQ(loaded->FileSize(), 0);
    }
    EXPECT_NE(scan1->Item(P1("a.txt"))->FileSize(), 0);
    // Only our library file and the user's files remain: no temporary files.
    EXPECT_THAT(NamesIn("one"), ElementsAre("Sub Dir", "a.txt", kLibName, "x"));
    EXPECT_THAT(log_.lines, testing::IsSupersetOf({"2/4 Saving library information...",
                                                   "3/4 Saving library information...",
                                                   "4/4 Saving library information..."}));
}

TEST_F(LibraryTest, SaveDropsDeletedAndVanishedRecords) {
    for (const char* name : {"keep.txt", "deleted.txt", "gone.txt", "bad.txt"})
        tmp_.Write(std::string("one/") + name, "");
    tmp_.Write("one/raw\xE9.txt", "");
    engine_.LoadLibs();
    for (const char* name : {"keep.txt", "deleted.txt", "gone.txt", "raw\xE9.txt"}) {
        auto record = kelvo::MakeLibItem();
        record->SetFile(P1(name));
        record->SetModifiedDate(MakeDate(2020, 1, 2, 3, 4, 5));
        engine_.colLib1()->Add(record, record->File());
    }
    engine_.colLib1()->Item(P1("deleted.txt"))->SetStatusComplete(kelvo::SyncLibItem_Deleted);
    // Other marks are not a reason to drop a record.
    engine_.colLib1()->Item(P1("keep.txt"))->SetStatus(kelvo::SyncLibItem_Deleted);
    std::filesystem::remove(tmp_.Native("one/gone.txt"));
    engine_.SaveLibs();
    // A name that is not UTF-8 is left out, so the file stays UTF-8.
    EXPECT_EQ(Lib1(), Record(P1("keep.txt"), "2020-01-02 03:04:05"));
    engine_.LoadLibs();
    EXPECT_THAT(Files(engine_.colLib1()), ElementsAre(P1("keep.txt")));
}

// Folders holding several records are checked with one listing; the result
// must be what looking each file up finds.
TEST_F(LibraryTest, SaveChecksWholeFoldersLikeSingleLookups) {
    struct Case {
        std::string record;  // relative to root 1
        std::string onDisk;  // "" = absent
        bool kept;
    };
    const std::vector<Case> cases = {
        {"many\\a.txt", "many/a.txt", true},
        {"many\\B.TXT", "many/b.txt", true},  // another letter case on disk
        {"many\\c.txt", "", false},
        {"many\\d.txt", "many/d.txt", true},
        {"many\\.e", "many/.e", true},
        {"many\\sub", "many/sub/x", true},  // a folder exists too
        {"gone\\1", "", false},
        {"gone\\2", "", false},
        {"gone\\3", "", false},
        {"gone\\4", "", false},
        {"few\\1", "few/1", true},
        {"few\\2", "", false},
        {"Many\\f.txt", "many/f.txt", true},  // the same folder named otherwise
        // Folders met again after others, with a record in between that
        // is looked up on its own.
        {"many\\g.txt", "many/g.txt", true},
        {"top.txt", "top.txt", true},
        {"many\\h.txt", "", false},
        {"gone\\5", "", false},
        {"few\\3", "few/3", true},
        {"many\\i.txt", "many/i.txt", true},
    };
    for (const Case& c : cases)
        if (!c.onDisk.empty()) tmp_.Write("one/" + c.onDisk, "");
    // The folders are checked on one thread, or shared by two.
    for (std::size_t splitFrom : {SIZE_MAX, std::size_t{0}}) {
        SCOPED_TRACE(splitFrom == 0 ? "two threads" : "one thread");
        kelvo::engine::Internals(engine_).settings.readAhead.saveSplitFrom = splitFrom;
        WriteLib1("");
        engine_.LoadLibs();
        for (const Case& c : cases) {
            auto record = kelvo::MakeLibItem();
            record->SetFile(P1(c.record));
            record->SetModifiedDate(MakeDate(2020, 1, 1, 0, 0, 0));
            engine_.colLib1()->Add(record, record->File());
        }
        engine_.SaveLibs();
        engine_.LoadLibs();
        std::vector<std::string> expected;
        for (const Case& c : cases)
            if (c.kept) expected.push_back(P1(c.record));
        EXPECT_EQ(Files(engine_.colLib1()), expected);
    }
}

// Many folders, their records taken round and round (each folder met again
// after all the others): every folder's records are still told apart.
TEST_F(LibraryTest, SaveChecksManyFoldersMetAgainAndAgain) {
    std::vector<std::string> expected;
    WriteLib1("");
    engine_.LoadLibs();
    for (int round = 0; round < 5; ++round) {
        for (int f = 0; f < 150; ++f) {
            const std::string rel = "d" + std::to_string(f) + "\\r" + std::to_string(round);
            const bool onDisk = (f + round) % 3 != 0;
            if (onDisk) {
                tmp_.Write("one/d" + std::to_string(f) + "/r" + std::to_string(round), "");
                expected.push_back(P1(rel));
            }
            auto record = kelvo::MakeLibItem();
            record->SetFile(P1(rel));
            record->SetModifiedDate(MakeDate(2020, 1, 1, 0, 0, 0));
            engine_.colLib1()->Add(record, record->File());
        }
    }
    engine_.SaveLibs();
    engine_.LoadLibs();
    EXPECT_EQ(Files(engine_.colLib1()), expected);
}

TEST_F(LibraryTest, SaveLooksUpFilesOfAFolderThatCannotBeListed) {
    engine_.LoadLibs();
    for (const char* name : {"1", "2", "3", "4", "5"}) {
        if (std::string(name) != "3") tmp_.Write(std::string("one/locked/") + name, "");
        auto record = kelvo::MakeLibItem();
        record->SetFile(P1(std::string("locked\\") + name));
        engine_.colLib1()->Add(record, record->File());
    }
    auto unlistable = std::make_shared<kvtest::FaultyFileSystem>(
        std::vector<kvtest::FaultRule>{{kvtest::FsOp::List, P1("locked\\*.*"), EACCES}});
    engine_.SetFileSystem(unlistable);
    engine_.SaveLibs();
    ASSERT_FALSE(unlistable->Failed().empty()) << "the save never tried to list the folder";
    engine_.LoadLibs();
    EXPECT_THAT(Files(engine_.colLib1()),
                ElementsAre(P1("locked\\1"), P1("locked\\2"), P1("locked\\4"), P1("locked\\5")));
}

// A save that would write what the library file already holds leaves the
// file alone: no new file, no write, no flush.
// The file is compared with the text of every savable record while the
// still-on-disk check runs: a record whose file went away since must still
// leave the history, although the file held exactly those records. The
// file system of a run (which may be called from two threads) and a
// wrapper that may not are both tried.
TEST_F(LibraryTest, AHistoryMatchingItsRecordsStillLosesAFileThatWentAway) {
    for (bool concurrent : {true, false}) {
        SCOPED_TRACE(concurrent ? "concurrent file system" : "one call at a time");
        if (concurrent) {
            engine_.SetFileSystem(nullptr);
        } else {
            engine_.SetFileSystem(std::make_shared<kelvo::platform::ForwardingFileSystem>(
                kelvo::platform::RealFileSystem()));
        }
        tmp_.Write("one/a.txt", "");
        tmp_.Write("one/gone.txt", "");
        const std::string kept = Record(P1("a.txt"), "2019-01-01 01:02:03");
        WriteLib1(kept + Record(P1("gone.txt"), "2019-01-02"));
        engine_.LoadLibs();
        std::filesystem::remove(tmp_.Native("one/gone.txt"));
        engine_.SaveLibs();
        EXPECT_EQ(Lib1(), kept);

        // Nothing gone: the file stays the same file.
        struct stat before {};
        ASSERT_EQ(::stat(tmp_.Native(std::string("one/") + kLibName).c_str(), &before), 0);
        engine_.LoadLibs();
        engine_.SaveLibs();
        struct stat after {};
        ASSERT_EQ(::stat(tmp_.Native(std::string("one/") + kLibName).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(Lib1(), kept);
    }
}

TEST_F(LibraryTest, UnchangedLibraryIsNotRewritten) {
    tmp_.Write("one/a.txt", "");
    tmp_.Write("one/b.txt", "");
    const std::string text =
        Record(P1("a.txt"), "2019-01-01 01:02:03") + Record(P1("b.txt"), "2019-01-02");
    WriteLib1(text);
    auto fs = std::make_shared<FaultyFs>();
    engine_.SetFileSystem(fs);
    engine_.LoadLibs();
    struct stat before {};
    ASSERT_EQ(::stat(tmp_.Native(std::string("one/") + kLibName).c_str(), &before), 0);
    fs->failWrite = true;
    engine_.SaveLibs();  // would fail if it wrote
    struct stat after {};
    ASSERT_EQ(::stat(tmp_.Native(std::string("one/") + kLibName).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Lib1(), text);

    // One changed date, one record fewer, one more: each is written.
    fs->failWrite = false;
    engine_.colLib1()->Item(1)->SetModifiedDate(MakeDate(2024, 2, 2, 2, 2, 2));
    engine_.SaveLibs();
    EXPECT_EQ(Lib1(),
              Record(P1("a.txt"), "2024-02-02 02:02:02") + Record(P1("b.txt"), "2019-01-02"));
    engine_.colLib1()->Remove(2);
    engine_.SaveLibs();
    EXPECT_EQ(Lib1(), Record(P1("a.txt"), "2024-02-02 02:02:02"));
    std::filesystem::remove(tmp_.Native("one/b.txt"));
    EXPECT_THAT(NamesIn("one"), ElementsAre("a.txt", kLibName));
}

// After a scan, the save takes the names the scan saw for every folder the
// engine has not changed since, and lists only the folders it changed.
// The save asks the disk only about folders whose content it cannot tell
// from the scan and the engine's own changes: a folder the engine changed
// entry by entry is answered from both, one below a renamed folder or with
// a change that failed half-way is listed again.
TEST_F(LibraryTest, SaveAfterAScanListsOnlyTheFoldersItCannotTell) {
    // Notes the folders whose entries are asked about.
    class AskedFs : public kelvo::platform::ForwardingFileSystem {
      public:
        AskedFs() : ForwardingFileSystem(kelvo::platform::RealFileSystem()) {}
        std::set<std::string> asked;
        kelvo::platform::Listing List(const std::string& pattern, uint32_t mask) override {
            Note(pattern);
            return ForwardingFileSystem::List(pattern, mask);
        }
        std::optional<uint32_t> GetAttributes(const std::string& path) override {
            Note(path);
            return ForwardingFileSystem::GetAttributes(path);
        }

      private:
        void Note(const std::string& path) { asked.insert(path.substr(0, path.rfind('\\') + 1)); }
    };
    for (const char* rel : {"same/a", "same/b", "same/C", "same/sub/x", "gone/a", "made/a",
                            "made/b", "moved/a", "moved/b", "failed/a", "failed/b"})
        tmp_.Write(std::string("one/") + rel, "");
    ASSERT_EQ(::symlink("a", tmp_.Native("one/same/link").c_str()), 0);
    auto fs = std::make_shared<AskedFs>();
    engine_.SetFileSystem(fs);
    engine_.LoadLibs();
    engine_.LoadPhysicalDirs();

    // The engine's own changes since the scan, made through the file system
    // its steps are given.
    kelvo::platform::FileSystem& steps = kelvo::engine::Internals(engine_).Bind().fs;
    steps.DeleteFile(P1("gone\\a"));
    steps.Open(P1("made\\new"), kelvo::platform::OpenMode::CreateNew)->Close();
    steps.Rename(P1("moved"), P1("Renamed"), false);
    steps.Rename(P1("made\\b"), P1("made\\B2"), false);
    EXPECT_THROW(steps.Rename(P1("failed\\none"), P1("failed\\b"), false), kelvo::Error);
    // A change behind the engine's back after the scan is not seen: the
    // scan's word for a folder the engine left alone holds.
    std::filesystem::remove(tmp_.Native("one/same/b"));

    struct Case {
        std::string record;  // relative to root 1
        bool kept;
    };
    const std::vector<Case> cases = {
        {"same\\a", true},    {"same\\B", true},    {"same\\c", true},       {"same\\d", false},
        {"same\\sub", true},  {"same\\link", true}, {"gone\\a", false},      {"made\\a", true},
        {"made\\new", true},  {"made\\z", false},   {"made\\b", false},      {"made\\b2", true},
        {"failed\\a", true},  {"failed\\b", true},  {"failed\\none", false}, {"moved\\a", false},
        {"renamed\\a", true}, {"renamed\\b", true}, {"never\\a", false},     {"never\\b", false},
    };
    engine_.colLib1()->Clear();
    for (const Case& c : cases) {
        auto record = kelvo::MakeLibItem();
        record->SetFile(P1(c.record));
        record->SetModifiedDate(MakeDate(2020, 1, 1, 0, 0, 0));
        engine_.colLib1()->Add(record, record->File());
    }
    fs->asked.clear();
    engine_.SaveLibs();
    for (const char* folder : {"failed\\", "moved\\", "renamed\\", "never\\"})
        EXPECT_THAT(fs->asked, testing::Contains(P1(folder))) << folder;
    for (const char* folder : {"same\\", "gone\\", "made\\"})
        EXPECT_THAT(fs->asked, testing::Not(testing::Contains(P1(folder)))) << folder;
    engine_.LoadLibs();
    std::vector<std::string> expected;
    for (const Case& c : cases)
        if (c.kept) expected.push_back(P1(c.record));
    EXPECT_EQ(Files(engine_.colLib1()), expected);
}

TEST_F(LibraryTest, SaveNeedsTheLibraries) {
    try {
        engine_.SaveLibs();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.Number(), 91);
    }
}

// A save that fails at any point leaves the previous library as it was and
// no temporary file behind, and the error reaches the host.
TEST_F(LibraryTest, FailingSaveKeepsThePreviousLibrary) {
    struct Case {
        const char* name;
        std::function<void(FaultyFs&)> arm;
        int32_t number;
    };
    const std::vector<Case> cases = {
        {"rename refused", [](FaultyFs& f) { f.failRename = true; }, kelvo::err::kPermissionDenied},
        {"disk full", [](FaultyFs& f) { f.failWrite = true; }, kelvo::err::kDiskFull},
        {"flush fails", [](FaultyFs& f) { f.failSync = true; }, kelvo::err::kDeviceIoError},
    };
    tmp_.Write("one/a.txt", "");
    const std::string old = Record(P1("a.txt"), "2019-01-01");
    for (const Case& c : cases) {
        WriteLib1(old);
        auto fs = std::make_shared<FaultyFs>();
        engine_.SetFileSystem(fs);
        engine_.LoadLibs();
        engine_.colLib1()->Item(1)->SetModifiedDate(MakeDate(2024, 2, 2, 2, 2, 2));
        c.arm(*fs);
        try {
            engine_.SaveLibs();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.Number(), c.number) << c.name;
        }
        EXPECT_EQ(Lib1(), old) << c.name;
        EXPECT_THAT(NamesIn("one"), ElementsAre("a.txt", kLibName)) << c.name;
    }
}

TEST_F(LibraryTest, SaveWithRecyclingSendsACopyOfThePreviousLibraryToTheTrash) {
    tmp_.Write("one/a.txt", "");
    const std::string old = Record(P1("a.txt"), "2019-01-01");
    WriteLib1(old);
    auto fs = std::make_shared<FaultyFs>();
    engine_.SetFileSystem(fs);
    engine_.SetAllowRecycleDelete(true);
    engine_.LoadLibs();
    engine_.colLib1()->Item(1)->SetModifiedDate(MakeDate(2024, 2, 2, 2, 2, 2));
    engine_.SaveLibs();
    EXPECT_EQ(Lib1(), Record(P1("a.txt"), "2024-02-02 02:02:02"));
    // Side 1's previous library had a record; side 2's empty one is saved
    // as it stands, so it is not replaced and nothing of it goes to the
    // trash.
    ASSERT_EQ(fs->recycled.size(), 1u);
    EXPECT_EQ(fs->recycledContents[0], old);
    EXPECT_THAT(NamesIn("one"), ElementsAre("a.txt", kLibName));
    EXPECT_TRUE(Attributes(P1(kLibName)) & attr::kHidden);
}

// A user's file whose name differs from the library's only in letter case
// is the user's (the scan lists it): no step may read, replace or remove it
// as the library.
TEST_F(LibraryTest, AUsersFileNamedLikeTheLibraryInAnotherCaseIsNeverTakenForIt) {
    tmp_.Write("one/KVSYNC.LIB", "user data");
    try {
        engine_.LoadLibs();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.Number(), kelvo::err::kFileAlreadyExists);
        EXPECT_THAT(e.Description(),
                    HasSubstr("library of dir1 cannot be kept: '" + P1("KVSYNC.LIB") + "'"));
    }
    kelvo::engine::Internals(engine_).dir1.library = std::make_shared<kelvo::LibItemCollection>();
    kelvo::engine::Internals(engine_).dir2.library = std::make_shared<kelvo::LibItemCollection>();
    EXPECT_THROW(engine_.SaveLibs(), Error);
    engine_.SetAllowRecycleDelete(false);
    engine_.ResetLibs();
    EXPECT_EQ(tmp_.Read("one/KVSYNC.LIB"), "user data");
    EXPECT_THAT(NamesIn("one"), ElementsAre("KVSYNC.LIB"));

    // With the library itself beside it, both are what they are.
    tmp_.Write("one/a.txt", "");
    WriteLib1(Record(P1("a.txt"), "2020-01-01"));
    engine_.LoadLibs();
    EXPECT_THAT(Files(engine_.colLib1()), ElementsAre(P1("a.txt")));
    engine_.SaveLibs();
    EXPECT_EQ(Lib1(), Record(P1("a.txt"), "2020-01-01"));
    engine_.ResetLibs();
    EXPECT_EQ(tmp_.Read("one/KVSYNC.LIB"), "user data");
    EXPECT_THAT(NamesIn("one"), ElementsAre("KVSYNC.LIB", "a.txt"));
}

// The second side's save is worked out while the first side's is written
// (with a file system that may be called so): the files, the events and a
// failure of the second side come as in a save of one side after the other.
TEST_F(LibraryTest, SecondSideWorkedOutAheadSavesAsOneAfterTheOther) {
    tmp_.Write("one/a.txt", "");
    tmp_.Write("two/b.txt", "");
    for (bool clash : {false, true}) {
        for (bool concurrent : {false, true}) {
            SCOPED_TRACE(std::string(clash ? "a clash on side 2" : "both fine") +
                         (concurrent ? ", worked out ahead" : ", one after the other"));
            std::filesystem::remove(tmp_.Native("two/KVSYNC.LIB"));
            WriteLib1("");
            tmp_.Write(std::string("two/") + kLibName, "");
            if (concurrent) {
                engine_.SetFileSystem(nullptr);
            } else {
                engine_.SetFileSystem(std::make_shared<kelvo::platform::ForwardingFileSystem>(
                    kelvo::platform::RealFileSystem()));
            }
            engine_.LoadLibs();
            for (const auto& [col, path] : {std::pair{engine_.colLib1(), P1("a.txt")},
                                            std::pair{engine_.colLib2(), P2("b.txt")}}) {
                auto record = kelvo::MakeLibItem();
                record->SetFile(path);
                record->SetModifiedDate(MakeDate(2020, 1, 2, 3, 4, 5));
                col->Add(record, record->File());
            }
            if (clash) {
                std::filesystem::remove(tmp_.Native(std::string("two/") + kLibName));
                tmp_.Write("two/KVSYNC.LIB", "user data");
            }
            log_.lines.clear();
            std::string error;
            try {
                engine_.SaveLibs();
            } catch (const Error& e) {
                error = e.Description();
            }
            EXPECT_EQ(Lib1(), Record(P1("a.txt"), "2020-01-02 03:04:05"));
            if (clash) {
                EXPECT_THAT(error, HasSubstr("library of dir2 cannot be kept"));
                EXPECT_THAT(log_.lines, ElementsAre("2/4 Saving library information...",
                                                    "3/4 Saving library information..."));
                EXPECT_EQ(tmp_.Read("two/KVSYNC.LIB"), "user data");
            } else {
                EXPECT_EQ(error, "");
                EXPECT_THAT(log_.lines, ElementsAre("2/4 Saving library information...",
                                                    "3/4 Saving library information...",
                                                    "4/4 Saving library information..."));
                EXPECT_EQ(tmp_.Read(std::string("two/") + kLibName),
                          Record(P2("b.txt"), "2020-01-02 03:04:05"));
            }
        }
    }
}

TEST_F(LibraryTest, ResetRemovesBothLibraries) {
    engine_.LoadLibs();
    engine_.ResetLibs();
    EXPECT_FALSE(tmp_.Exists(std::string("one/") + kLibName));
    EXPECT_FALSE(tmp_.Exists(std::string("two/") + kLibName));
    EXPECT_TRUE(engine_.IsFirstSynch());
    // In memory nothing changes.
    EXPECT_TRUE(engine_.colLib1());
    // Nothing to remove is no error.
    engine_.ResetLibs();

    engine_.LoadLibs();
    auto fs = std::make_shared<FaultyFs>();
    engine_.SetFileSystem(fs);
    engine_.SetAllowRecycleDelete(true);
    engine_.ResetLibs();
    EXPECT_EQ(fs->recycled.size(), 2u);
    EXPECT_FALSE(tmp_.Exists(std::string("one/") + kLibName));
}

}  // namespace
