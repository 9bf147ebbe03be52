/*
 * Exercises the in-memory record of one synced file or folder, CSyncLibItem, and LibItemPtr, the
 * reference that keeps a record alive. The record tests set fields and read them back after
 * cloning, copying, moving or renaming. Paths get the closest look, because a record holds its
 * folder text in common with others and its name by itself. The reference tests drop collections
 * and other references first, then read through the one that is left. The threaded tests join
 * their threads before checking results, so the expectations run on the test's own thread.
 */
#include "kelvo/CSyncLibItem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SharedFolders.h"

namespace {

using namespace kelvo;

TEST(CSyncLibItem, NewRecordHasItsDefaults) {
    CSyncLibItem r;
    EXPECT_EQ(r.File(), "");
    EXPECT_EQ(r.ModifiedDate(), 0.0);
    EXPECT_EQ(r.Status(), SyncLibItem_OK);
    EXPECT_EQ(r.StatusTested(), SyncLibItem_OK);
    EXPECT_EQ(r.StatusComplete(), SyncLibItem_OK);
    EXPECT_FALSE(r.StatusOverride());
    EXPECT_FALSE(r.WasLocked());
    EXPECT_EQ(r.RenamedFolder(), "");
    EXPECT_EQ(r.SubItems(), nullptr);
    EXPECT_EQ(r.FileAlt(), "");
    EXPECT_EQ(r.FileSize(), 0);
}

// The numbers are pinned as well as the names, so reordering the enum or inserting a code in the
// middle fails here.
TEST(CSyncLibItem, StatusCodes) {
    EXPECT_EQ(SyncLibItem_OK, 0);
    EXPECT_EQ(SyncLibItem_Added, 1);
    EXPECT_EQ(SyncLibItem_Modified, 2);
    EXPECT_EQ(SyncLibItem_Deleted, 3);
    EXPECT_EQ(SyncLibItem_RenamedFolder, 4);
    EXPECT_EQ(SyncLibItem_DeletedFolder, 5);
}

// Every field set on the source gets a value other than its default, so a default found on the
// clone shows that the field was left behind. SubItems stays unset here; the next test covers it.
TEST(CSyncLibItem, CloneCopiesPathTimeSizeAndRenameAndDefaultsTheRest) {
    CSyncLibItem source;
    source.SetFile("C:\\a\\b.txt");
    source.SetModifiedDate(45000.5);
    source.SetStatus(SyncLibItem_Modified);
    source.SetStatusTested(SyncLibItem_Added);
    source.SetStatusComplete(SyncLibItem_Deleted);
    source.SetStatusOverride(true);
    source.SetWasLocked(true);
    source.SetRenamedFolder("C:\\new\\");
    source.SetFileAlt("host text");
    // A negative size is an ordinary value: the field holds the low 32 bits of the real size,
    // taken as signed.
    source.SetFileSize(-5);

    const LibItemPtr clone = source.CloneObject();
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone.get(), &source);
    // copied
    EXPECT_EQ(clone->File(), "C:\\a\\b.txt");
    EXPECT_EQ(clone->ModifiedDate(), 45000.5);
    EXPECT_EQ(clone->FileSize(), -5);
    EXPECT_EQ(clone->RenamedFolder(), "C:\\new\\");
    // defaulted
    EXPECT_EQ(clone->Status(), SyncLibItem_OK);
    EXPECT_EQ(clone->StatusTested(), SyncLibItem_OK);
    EXPECT_EQ(clone->StatusComplete(), SyncLibItem_OK);
    EXPECT_FALSE(clone->StatusOverride());
    EXPECT_FALSE(clone->WasLocked());
    EXPECT_EQ(clone->FileAlt(), "");
    EXPECT_EQ(clone->SubItems(), nullptr) << "no SubItems on the source, none on the clone";

    // The clone is its own record.
    clone->SetFile("other");
    EXPECT_EQ(source.File(), "C:\\a\\b.txt");
}

// A clone points at the same SubItems collection as its source, so adding or removing through
// either one shows in both. Code that needs an independent list has to build one.
TEST(CSyncLibItem, CloneSharesSubItems) {
    auto folder = MakeLibItem();
    folder->SetFile("C:\\a\\");
    auto files = std::make_shared<LibItemCollection>();
    auto first = MakeLibItem();
    // The key is passed separately from the record: this record's own File is still empty, yet it
    // is filed under the path given here.
    files->Add(first, "c:\\a\\1.txt");
    folder->SetSubItems(files);

    const LibItemPtr clone = folder->CloneObject();
    ASSERT_EQ(clone->SubItems(), folder->SubItems()) << "the same collection, not a copy";
    clone->SubItems()->Add(MakeLibItem(), "c:\\a\\2.txt");
    EXPECT_EQ(folder->SubItems()->Count(), 2);
    EXPECT_TRUE(folder->SubItems()->Contains("C:\\A\\2.TXT"));
    EXPECT_EQ(folder->SubItems()->Item(1), first) << "records shared by reference";
}

// Setters neither trim nor validate: the blanks around the path stay, and a status outside the
// named codes 0 to 5 is kept as it is.
TEST(CSyncLibItem, SettersStoreUnchanged) {
    CSyncLibItem r;
    r.SetFile("  C:\\x\\  ");
    EXPECT_EQ(r.File(), "  C:\\x\\  ");
    r.SetStatus(static_cast<CSyncLibItem_StatusCodeEnum>(17));
    EXPECT_EQ(static_cast<int32_t>(r.Status()), 17);
    auto col = std::make_shared<LibItemCollection>();
    r.SetSubItems(col);
    EXPECT_EQ(r.SubItems(), col);
    r.SetSubItems(nullptr);
    EXPECT_EQ(r.SubItems(), nullptr);
}

// Sizes wrap at 4 GiB and turn negative from 2 GiB. For 3 GiB, 3221225472 - 4294967296 gives
// -1073741824, while 4 GiB + 10 comes back as 10. Different files can therefore have equal sizes
// here.
TEST(CSyncLibItem, FileSizeIsTheLowThirtyTwoBitsTakenSigned) {
    constexpr uint64_t GiB = 1ull << 30;
    struct Case {
        uint64_t size;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 0},
        {10, 10},
        {4 * GiB + 10, 10},
        {3 * GiB, -1073741824},
        {2 * GiB - 1, INT32_MAX},
        {2 * GiB, INT32_MIN},
        {4 * GiB - 1, -1},
        {UINT64_MAX, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(CSyncLibItem::LowSize(c.size), c.expected) << c.size;
}

TEST(LibItemPtr, RecordOutlivesTheCollectionsThatDropIt) {
    LibItemPtr held;
    {
        // Both collections live only in this inner block, so the reads after it depend on the held
        // reference and nothing else.
        auto library = std::make_shared<LibItemCollection>();
        auto folder = std::make_shared<LibItemCollection>();
        for (int i = 0; i < 100; ++i) {
            LibItemPtr r = MakeLibItem();
            r->SetFile("c:\\a\\" + std::to_string(i) + ".txt");
            r->SetFileSize(i);
            // The library files the record under its path, while the folder list takes it without
            // a key, so it can only be removed from there by position.
            library->Add(r, r->File());
            folder->Add(r);
        }
        held = library->Item("C:\\A\\42.TXT");
        library->Remove("c:\\a\\42.txt");
        // Numbering starts at 0 for the names and at 1 for positions, so 42.txt sits at position
        // 43.
        folder->Remove(43);  // positions count from 1
        EXPECT_EQ(held->File(), "c:\\a\\42.txt") << "removed from both, still held here";
        // Removing most of the rest closes the holes, moving the slots.
        for (int i = 0; i < 90; ++i) library->Remove(1);
        // The library had 99 records left after 42.txt went, and 90 removals bring it down to 9;
        // the held record must not notice.
        EXPECT_EQ(held->FileSize(), 42);
    }
    // Both collections are gone: this reference alone keeps the record.
    EXPECT_EQ(held->File(), "c:\\a\\42.txt");
    EXPECT_EQ(held->FileSize(), 42);
}

TEST(LibItemPtr, CopiesShareOneRecordAndCompareByIdentity) {
    LibItemPtr a = MakeLibItem();
    LibItemPtr same = a;
    LibItemPtr other = MakeLibItem();
    EXPECT_TRUE(a == same);
    EXPECT_FALSE(a == other);
    // For two distinct records exactly one of the two orderings may hold; comparing the two
    // results with != fails if both are true or both are false.
    EXPECT_TRUE((a < other) != (other < a));
    same->SetFile("x");
    EXPECT_EQ(a->File(), "x") << "a copy of the reference is the same record";
    EXPECT_EQ(same.get(), a.get());

    LibItemPtr moved = std::move(same);
    EXPECT_FALSE(same) << "a moved-from reference is null";
    EXPECT_EQ(moved, a);
    moved.reset();
    EXPECT_FALSE(moved);
    EXPECT_EQ(moved, nullptr);
    EXPECT_EQ(a->File(), "x") << "dropping one reference leaves the others";

    // By now this is the only reference to the record, so an assignment that released the old
    // target before taking hold of the new one would free it here.
    a = a;  // assigning a reference to itself keeps the record
    EXPECT_EQ(a->File(), "x");
    // This also drops the last reference to the record that other was made with.
    other = a;
    EXPECT_EQ(other->File(), "x");
    EXPECT_EQ(LibItemPtr(), nullptr);
}

// A record copied by value belongs to no LibItemPtr, so freeing the record it came from must leave
// its path and status intact.
TEST(LibItemPtr, CopyingARecordCopiesItsFieldsNotItsReferences) {
    LibItemPtr made = MakeLibItem();
    made->SetFile("c:\\f.txt");
    made->SetStatus(SyncLibItem_Modified);
    CSyncLibItem copy = *made;
    made.reset();  // the record is freed; the copy is a value of its own
    EXPECT_EQ(copy.File(), "c:\\f.txt");
    EXPECT_EQ(copy.Status(), SyncLibItem_Modified);
    CSyncLibItem moved = std::move(copy);
    EXPECT_EQ(moved.File(), "c:\\f.txt");
}

// Each pass adds a reference, hands it over by a move and drops it, so the count ends where it
// began. An update lost between the threads could free the record early. The shared reference
// itself is only read, never reassigned, while both threads run.
TEST(LibItemPtr, ReferencesCopiedAndDroppedOnTwoThreads) {
    LibItemPtr shared = MakeLibItem();
    shared->SetFile("c:\\shared.txt");
    auto churn = [&] {
        for (int i = 0; i < 100000; ++i) {
            LibItemPtr copy = shared;
            LibItemPtr moved = std::move(copy);
        }
    };
    std::thread other(churn);
    churn();
    other.join();
    EXPECT_EQ(shared->File(), "c:\\shared.txt");
}

TEST(CSyncLibItem, EveryStatusValueReadsBackAsGiven) {
    // The values sit on both sides of what one byte can hold (254, 255, 256) and at both ends of
    // int32_t, so a status stored too narrowly would come back changed.
    const int32_t values[] = {0, 1, 5, 17, 254, 255, 256, -1, INT32_MIN, INT32_MAX};
    for (int32_t v : values) {
        SCOPED_TRACE(v);
        const auto code = static_cast<CSyncLibItem_StatusCodeEnum>(v);
        LibItemPtr r = MakeLibItem();
        r->SetStatus(code);
        // A different code goes in between the two wide ones, so that statuses sharing storage by
        // mistake would show.
        r->SetStatusTested(SyncLibItem_Deleted);
        r->SetStatusComplete(code);
        EXPECT_EQ(r->Status(), code);
        EXPECT_EQ(r->StatusTested(), SyncLibItem_Deleted) << "each status is kept apart";
        EXPECT_EQ(r->StatusComplete(), code);
        const CSyncLibItem copy = *r;
        EXPECT_EQ(copy.Status(), code);
        // Going back to a small code must replace the wide value of this status and leave the wide
        // value of StatusComplete in place.
        r->SetStatus(SyncLibItem_Added);
        EXPECT_EQ(r->Status(), SyncLibItem_Added) << "a code after a wide value";
        EXPECT_EQ(r->StatusComplete(), code);
    }
}

// Paths are kept as a folder part shared between records and a name of
// their own; every path must read back exactly as given.
std::vector<std::string> PathCases() {
    // The cases include no folder, no name, doubled separators, multi-byte characters and a byte
    // sequence that is not valid UTF-8. The last one passes its length, 11 (seven characters, the
    // NUL, three more), since otherwise the string would end at the NUL.
    return {
        "",
        "x",
        "\\",
        "\\\\",
        "c:\\",
        "c:\\a\\",
        "c:\\a\\b.txt",
        "c:\\a\\\\b.txt",
        "c:\\a\\b\\\\",
        "  c:\\x\\  ",
        "/home/u/docs\\sub\\R\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC.txt",
        "/r\\\xE6\x97\xA5\xE6\x9C\xAC\\\xE6\x96\x87\xE6\x9B\xB8.txt",
        "/r\\bad \xC3(.txt",
        "/r\\" + std::string(70000, 'n'),  // a name beyond 65535 bytes
        "/r\\" + std::string(5000, 'f') + "\\" + std::string(255, 'n'),  // a long folder
        std::string("/r\\with\0nul", 11),
    };
}

// Each path goes through every way of reading it, then through clone, copy, move and assignment.
// Folder and name parts joined must give the path with nothing added, so the separator has to
// belong to one of them.
TEST(CSyncLibItem, EveryPathReadsBackWhole) {
    for (const std::string& path : PathCases()) {
        SCOPED_TRACE(path.substr(0, 60));
        const LibItemPtr made = MakeLibItem(path);
        EXPECT_EQ(made->File(), path);
        EXPECT_EQ(made->FileLength(), path.size());
        EXPECT_TRUE(made->FileIs(path));
        EXPECT_FALSE(made->FileIs(path + "x"));
        std::string appended = "pre";
        made->AppendFile(appended);
        EXPECT_EQ(appended, "pre" + path);
        EXPECT_EQ(std::string(made->FolderPart()) + std::string(made->NamePart()), path);

        CSyncLibItem plain;  // not made for its path: no room of its own
        plain.SetFile(path);
        EXPECT_EQ(plain.File(), path);
        const CSyncLibItem copy = *made;
        EXPECT_EQ(copy.File(), path);
        EXPECT_EQ(made->CloneObject()->File(), path);
        CSyncLibItem moved = std::move(plain);
        EXPECT_EQ(moved.File(), path);
        // The target already has a folder and a name of its own, which the assignment must replace
        // completely, whether the new path is shorter or far longer.
        LibItemPtr assigned = MakeLibItem("c:\\other\\name.txt");
        *assigned = moved;
        EXPECT_EQ(assigned->File(), path);
    }
}

TEST(CSyncLibItem, PathSetAgainReadsBackWhateverItsLength) {
    // Made for a short name, given longer and shorter ones, and back.
    const LibItemPtr r = MakeLibItem("c:\\a\\mid.txt");
    // The order matters: each path is set over what the previous one left, so the name grows,
    // shrinks, becomes empty and grows again within one record.
    for (const std::string& path :
         {std::string("c:\\a\\a much longer name than before.txt"), std::string("c:\\b\\s"),
          std::string("c:\\a\\mid.txt"), std::string("c:\\a\\ab"), std::string(""),
          std::string("c:\\z\\") + std::string(300, 'q'), std::string("c:\\a\\mid.txt")}) {
        SCOPED_TRACE(path);
        r->SetFile(path);
        EXPECT_EQ(r->File(), path);
        EXPECT_TRUE(r->FileIs(path));
    }
    r->SetRenamedFolder("c:\\kept\\");
    r->SetFile("c:\\q\\" + std::string(100, 'l'));
    r->SetFile("c:\\q\\s");
    EXPECT_EQ(r->RenamedFolder(), "c:\\kept\\") << "the rare part keeps its other fields";
}

// Sharing is tested by comparing the addresses of the folder text, since equal contents would also
// pass with separate copies.
TEST(CSyncLibItem, RecordsOfOneFolderShareItsText) {
    std::vector<LibItemPtr> records;
    for (int i = 0; i < 5; ++i) records.push_back(MakeLibItem("c:\\docs\\" + std::to_string(i)));
    for (const LibItemPtr& r : records)
        EXPECT_EQ(r->FolderPart().data(), records[0]->FolderPart().data());
    // The text outlives every record but the last that holds it.
    const std::string_view folder = records[4]->FolderPart();
    // This destroys the record the view was taken from. The view stays valid only because the
    // first record still holds the same text.
    records.resize(1);
    EXPECT_EQ(folder, "c:\\docs\\");
    EXPECT_EQ(records[0]->File(), "c:\\docs\\0");
    // Records of one folder made on two threads at once read back whole.
    std::vector<LibItemPtr> a, b;
    // Each thread fills its own vector, so what the two have in common is the seven folders they
    // both name.
    auto make = [](std::vector<LibItemPtr>& out, const char* folder) {
        for (int i = 0; i < 2000; ++i)
            out.push_back(MakeLibItem(std::string(folder) + std::to_string(i % 7) + "\\f" +
                                      std::to_string(i)));
    };
    std::thread other([&] { make(b, "c:\\t\\"); });
    make(a, "c:\\t\\");
    other.join();
    for (int i = 0; i < 2000; ++i) {
        const std::string path = "c:\\t\\" + std::to_string(i % 7) + "\\f" + std::to_string(i);
        EXPECT_EQ(a[i]->File(), path);
        EXPECT_EQ(b[i]->File(), path);
    }
}

// Records made through one SharedFolders share their folder's text however
// their folders alternate (a history saved over several runs), and keep it
// once the SharedFolders is gone.
TEST(CSyncLibItem, RecordsOfAFolderComingBackShareItsText) {
    std::vector<LibItemPtr> records;
    {
        // The inner block ends before the checks, so the records must keep the folder text alive
        // without the object they were made through.
        detail::SharedFolders parts;
        for (int i = 0; i < 300; ++i)
            records.push_back(
                MakeLibItem("c:\\d" + std::to_string(i % 3) + "\\f" + std::to_string(i), parts));
        records.push_back(MakeLibItem("top", parts));
    }
    // Records 0, 1 and 2 are the first of folders d0, d1 and d2, so record 299 is compared with
    // record 2. The record without a folder is at index 300, outside this loop.
    for (std::size_t i = 0; i < 300; ++i) {
        EXPECT_EQ(records[i]->File(), "c:\\d" + std::to_string(i % 3) + "\\f" + std::to_string(i));
        EXPECT_EQ(records[i]->FolderPart().data(), records[i % 3]->FolderPart().data());
    }
    EXPECT_EQ(records.back()->File(), "top");
    EXPECT_TRUE(records.back()->FolderPart().empty());
}

// Records are made many to a block of memory and the block is given back
// with the last of them: records made on several threads at once, of every
// size (one larger than such a block included), freed in another order on
// other threads, each keep their own path and fields to the end.
TEST(CSyncLibItem, RecordsMadeAndFreedOnManyThreadsKeepTheirFields) {
    constexpr int kThreads = 4;
    constexpr int kEach = 40000;
    // The path follows from thread and index alone, so the checks can rebuild it without keeping a
    // copy. Every 997th name is padded by 70000 to 70002 characters (i = 997 gives 70001), the
    // others by 0 to 60, and the folder changes every 50 records.
    auto pathOf = [](int thread, int i) {
        const std::size_t length = i % 997 == 0 ? 70000 + static_cast<std::size_t>(i % 3)
                                                : static_cast<std::size_t>(i % 61);
        return "\\r\\t" + std::to_string(thread) + "\\f" + std::to_string(i / 50) + "\\" +
               std::string(length, static_cast<char>('a' + i % 26)) + std::to_string(i);
    };
    // The outer vector gets its full size before any thread starts, and each maker appends only to
    // its own entry, so no lock is needed.
    std::vector<std::vector<LibItemPtr>> made(kThreads);
    {
        std::vector<std::thread> makers;
        for (int t = 0; t < kThreads; ++t) {
            makers.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    // Every fifth record is made blank and given its path afterwards, so both ways
                    // of making one are mixed together.
                    LibItemPtr record = i % 5 == 0 ? MakeLibItem() : MakeLibItem(pathOf(t, i));
                    if (i % 5 == 0) record->SetFile(pathOf(t, i));
                    record->SetFileSize(t * kEach + i);
                    // Every seventh record is replaced by its clone and the original is freed at
                    // the end of the pass, so freeing also happens while records are being made.
                    made[t].push_back(i % 7 == 0 ? record->CloneObject() : record);
                }
            });
        }
        for (std::thread& maker : makers) maker.join();
    }
    auto check = [&](int t, int i) {
        const LibItemPtr& record = made[t][static_cast<std::size_t>(i)];
        return record->File() == pathOf(t, i) && record->FileSize() == t * kEach + i;
    };
    // Every other record goes, each thread freeing another thread's.
    {
        std::vector<std::thread> freers;
        for (int t = 0; t < kThreads; ++t) {
            freers.emplace_back([&, t] {
                // Thread 3 frees the records of thread 0, so each vector has exactly one freeing
                // thread. Only odd positions are reset, which is why the checks below step by two:
                // the odd entries are null.
                std::vector<LibItemPtr>& theirs = made[(t + 1) % kThreads];
                for (std::size_t i = 1; i < theirs.size(); i += 2) theirs[i].reset();
            });
        }
        for (std::thread& freer : freers) freer.join();
    }
    // Mismatches are added up and expected once, instead of one expectation for each of the 80000
    // records still held.
    int wrong = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; i += 2) wrong += !check(t, i);
    EXPECT_EQ(wrong, 0);
    // What is made now takes its own room, beside the records still held.
    std::vector<LibItemPtr> more;
    // The thread number kThreads was used by no maker, so these paths differ from all those still
    // held, and a record overwritten by a new one would show up.
    for (int i = 0; i < kEach; ++i) more.push_back(MakeLibItem(pathOf(kThreads, i)));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; i += 2) wrong += !check(t, i);
    for (int i = 0; i < kEach; ++i)
        wrong += more[static_cast<std::size_t>(i)]->File() != pathOf(kThreads, i);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
