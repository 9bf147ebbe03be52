// The fields that only folder records use (RenamedFolder, SubItems,
// FileAlt) are kept apart from the rest of a record: they read as empty until
// set, can be set back to empty, and a copied record has its own. The scan
// fingerprint lives in the block of a record a scan made, and apart for any
// other record: it reads the same either way.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kelvo/CSyncLibItem.h"
#include "kelvo/Collection.h"

namespace {

using namespace kelvo;

TEST(CSyncLibItemRareFields, SetClearedAndSetAgain) {
    CSyncLibItem r;
    r.SetRenamedFolder("");
    r.SetFileAlt("");
    r.SetSubItems(nullptr);
    EXPECT_EQ(r.RenamedFolder(), "");
    EXPECT_EQ(r.FileAlt(), "");
    EXPECT_EQ(r.SubItems(), nullptr);

    auto items = std::make_shared<LibItemCollection>();
    r.SetRenamedFolder("C:\\new\\");
    EXPECT_EQ(r.RenamedFolder(), "C:\\new\\");
    EXPECT_EQ(r.FileAlt(), "") << "one field set leaves the others empty";
    EXPECT_EQ(r.SubItems(), nullptr);
    r.SetSubItems(items);
    r.SetFileAlt("alt");
    EXPECT_EQ(r.SubItems(), items);
    EXPECT_EQ(r.FileAlt(), "alt");

    r.SetRenamedFolder("");
    r.SetSubItems(nullptr);
    r.SetFileAlt("");
    EXPECT_EQ(r.RenamedFolder(), "");
    EXPECT_EQ(r.SubItems(), nullptr);
    EXPECT_EQ(r.FileAlt(), "");
    // Set from its own value.
    r.SetFileAlt("x");
    r.SetFileAlt(r.FileAlt());
    EXPECT_EQ(r.FileAlt(), "x");
}

TEST(CSyncLibItemRareFields, CopiesHaveTheirOwn) {
    CSyncLibItem source;
    source.SetFile("C:\\a\\");
    source.SetStatus(SyncLibItem_RenamedFolder);
    source.SetRenamedFolder("C:\\b\\");
    source.SetFileAlt("alt");
    auto items = std::make_shared<LibItemCollection>();
    source.SetSubItems(items);

    CSyncLibItem copy(source);
    EXPECT_EQ(copy.File(), "C:\\a\\");
    EXPECT_EQ(copy.Status(), SyncLibItem_RenamedFolder);
    EXPECT_EQ(copy.RenamedFolder(), "C:\\b\\");
    EXPECT_EQ(copy.FileAlt(), "alt");
    EXPECT_EQ(copy.SubItems(), items) << "the collection is shared by reference";
    copy.SetRenamedFolder("C:\\c\\");
    EXPECT_EQ(source.RenamedFolder(), "C:\\b\\");

    CSyncLibItem plain;
    plain = source;
    EXPECT_EQ(plain.FileAlt(), "alt");
    plain = CSyncLibItem();
    EXPECT_EQ(plain.FileAlt(), "");
    EXPECT_EQ(plain.SubItems(), nullptr);
    EXPECT_EQ(source.FileAlt(), "alt");
}

TEST(CSyncLibItemRareFields, ScanFingerprintWhereverItIsKept) {
    const std::string longName(70000, 'n');  // a name that has no room in the block
    for (const std::string& path :
         {std::string("C:\\a\\file.txt"), std::string("noFolder"),
          std::string("C:\\a\\") + longName, std::string("C:\\a\\1234567")}) {
        SCOPED_TRACE(path.substr(0, 20));
        LibItemPtr scanned = MakeLibItem(path, 0x0123456789ABCDEFull);
        scanned->SetRenamedFolder("C:\\r\\");
        EXPECT_EQ(scanned->File(), path);
        EXPECT_EQ(scanned->ScanFingerprint(), 0x0123456789ABCDEFull);
        // The name set again, longer, shorter, and back: the fingerprint
        // stays, and the name reads as set.
        scanned->SetFile(path + "-longer-than-before");
        EXPECT_EQ(scanned->ScanFingerprint(), 0x0123456789ABCDEFull);
        EXPECT_EQ(scanned->File(), path + "-longer-than-before");
        scanned->SetFile("C:\\x");
        EXPECT_EQ(scanned->ScanFingerprint(), 0x0123456789ABCDEFull);
        scanned->SetFile(path);
        scanned->SetScanFingerprint(7);
        EXPECT_EQ(scanned->ScanFingerprint(), 7u);
        EXPECT_EQ(scanned->File(), path);

        // Copies carry it; a clone does not.
        CSyncLibItem copy(*scanned);
        EXPECT_EQ(copy.ScanFingerprint(), 7u);
        copy.SetScanFingerprint(8);
        EXPECT_EQ(scanned->ScanFingerprint(), 7u);
        EXPECT_EQ(scanned->CloneObject()->ScanFingerprint(), 0u);

        // Assigned into a record made without room for it, and into one
        // made with room, from either kind; the one moved from keeps its own.
        LibItemPtr plain = MakeLibItem("C:\\b\\other");
        EXPECT_EQ(plain->ScanFingerprint(), 0u);
        *plain = *scanned;
        EXPECT_EQ(plain->ScanFingerprint(), 7u);
        EXPECT_EQ(plain->File(), path);
        EXPECT_EQ(plain->RenamedFolder(), "C:\\r\\");
        LibItemPtr roomy = MakeLibItem("C:\\b\\other", 99);
        *roomy = copy;
        EXPECT_EQ(roomy->ScanFingerprint(), 8u);
        EXPECT_EQ(roomy->File(), path);
        *roomy = std::move(*plain);
        EXPECT_EQ(roomy->ScanFingerprint(), 7u);
        EXPECT_EQ(plain->ScanFingerprint(), 7u);
        *plain = CSyncLibItem();
        EXPECT_EQ(plain->ScanFingerprint(), 0u);
        *roomy = CSyncLibItem();
        EXPECT_EQ(roomy->ScanFingerprint(), 0u);
        EXPECT_EQ(roomy->File(), "");
        roomy->SetScanFingerprint(5);
        EXPECT_EQ(roomy->ScanFingerprint(), 5u);
        EXPECT_EQ(scanned->ScanFingerprint(), 7u);
    }
}

// A record's folder part is kept in the record until it has a rare part,
// then in the rare part: whichever way a record was made, whenever its rare
// part came, and whatever was copied or moved into it, its path, key and
// fingerprint read as they were given.
struct MadeAs {
    const char* how;
    std::function<LibItemPtr(const std::string&)> make;
};

const std::vector<MadeAs>& WaysOfMaking() {
    static const std::vector<MadeAs> ways = {
        {"for its path", [](const std::string& p) { return MakeLibItem(p); }},
        {"by a scan", [](const std::string& p) { return MakeLibItem(p, 0xABCDull); }},
        {"then given its path",
         [](const std::string& p) {
             LibItemPtr r = MakeLibItem();
             r->SetFile(p);
             return r;
         }},
        {"with a rare part first",
         [](const std::string& p) {
             LibItemPtr r = MakeLibItem();
             r->SetSubItems(std::make_shared<LibItemCollection>());
             r->SetFile(p);
             return r;
         }},
        {"with a rare part after",
         [](const std::string& p) {
             LibItemPtr r = MakeLibItem(p, 0xABCDull);
             r->SetRenamedFolder("C:\\to\\");
             return r;
         }},
        {"with its name apart",
         [](const std::string& p) {
             LibItemPtr r = MakeLibItem("C:\\n\\" + std::string(70000, 'x'));
             r->SetFile(p);
             return r;
         }},
    };
    return ways;
}

void ExpectPath(const CSyncLibItem& r, const std::string& path) {
    EXPECT_EQ(r.File(), path);
    EXPECT_EQ(r.FileLength(), path.size());
    EXPECT_TRUE(r.FileIs(path));
    EXPECT_FALSE(r.FileIs(path + "x"));
    std::string appended = "pre";
    r.AppendFile(appended);
    EXPECT_EQ(appended, "pre" + path);
    EXPECT_EQ(std::string(r.FolderPart()) + std::string(r.NamePart()), path);
}

TEST(CSyncLibItemRareFields, PathWithAndWithoutARarePart) {
    const std::vector<std::string> paths = {
        "C:\\a\\file.txt",
        "noFolder",
        "C:\\a\\b\\",
        "C:\\a\\" + std::string(70000, 'n'),  // a name beyond 65535 bytes
        "C:\\" + std::string(5000, 'f') + "\\x",
    };
    for (const MadeAs& way : WaysOfMaking()) {
        for (const std::string& path : paths) {
            SCOPED_TRACE(std::string(way.how) + ": " + path.substr(0, 20));
            LibItemPtr r = way.make(path);
            ExpectPath(*r, path);
            const uint64_t fingerprint = r->ScanFingerprint();
            // A rare part made now keeps the path, which then changes.
            r->SetFileAlt("alt");
            ExpectPath(*r, path);
            for (const std::string& again : paths) {
                r->SetFile(again);
                ExpectPath(*r, again);
            }
            r->SetFile(path);
            EXPECT_EQ(r->ScanFingerprint(), fingerprint);
            EXPECT_EQ(r->FileAlt(), "alt");
            const LibItemPtr clone = r->CloneObject();
            ExpectPath(*clone, path);
            EXPECT_EQ(clone->FileAlt(), "");

            // Copied and moved into records with and without a rare part.
            for (const MadeAs& into : WaysOfMaking()) {
                SCOPED_TRACE(std::string("into one made ") + into.how);
                LibItemPtr target = into.make("D:\\t\\target.txt");
                const uint64_t own = target->ScanFingerprint();
                *target = *r;
                ExpectPath(*target, path);
                EXPECT_EQ(target->FileAlt(), "alt");
                EXPECT_EQ(target->ScanFingerprint(), fingerprint);
                LibItemPtr source = way.make(path);
                source->SetScanFingerprint(0x77);
                LibItemPtr other = into.make("D:\\t\\other.txt");
                *other = std::move(*source);
                ExpectPath(*other, path);
                EXPECT_EQ(other->ScanFingerprint(), 0x77u);
                ExpectPath(*source, "");
                // The one moved from can be used again.
                source->SetFile("E:\\again\\x");
                ExpectPath(*source, "E:\\again\\x");
                *target = CSyncLibItem();
                ExpectPath(*target, "");
                EXPECT_EQ(target->FileAlt(), "");
                target->SetScanFingerprint(own);
                EXPECT_EQ(target->ScanFingerprint(), own);
                // Moved within one record's own kind, and moved back.
                CSyncLibItem held(std::move(*other));
                ExpectPath(held, path);
                *other = std::move(held);
                ExpectPath(*other, path);
            }
            ExpectPath(*r, path);
        }
    }
}

TEST(CSyncLibItemRareFields, KeyedPathWithAndWithoutARarePart) {
    for (const MadeAs& way : WaysOfMaking()) {
        SCOPED_TRACE(way.how);
        LibItemCollection c;
        LibItemPtr r = way.make("C:\\Old\\Name.txt");
        c.Add(r, "C:\\Old\\Name.txt");
        // A rare part made while keyed by its path: still found by it.
        r->SetConflict(nullptr);
        r->SetSubItems(std::make_shared<LibItemCollection>());
        EXPECT_EQ(c.Item("c:\\old\\name.TXT"), r);
        // Pinned when the path changes: found under the old path only.
        r->SetFile("C:\\New\\Other.txt");
        ExpectPath(*r, "C:\\New\\Other.txt");
        EXPECT_EQ(c.Item("C:\\OLD\\name.txt"), r);
        EXPECT_FALSE(c.Contains("C:\\New\\Other.txt"));
        LibItemCollection d;
        d.Add(r, "C:\\New\\Other.txt");
        r->SetFile("C:\\Third\\" + std::string(70000, 't'));
        EXPECT_EQ(c.Item("C:\\Old\\Name.txt"), r);
        EXPECT_EQ(d.Item("C:\\New\\Other.txt"), r) << "a key of its own";
        ExpectPath(*r, "C:\\Third\\" + std::string(70000, 't'));
    }
}

// Records whose paths other threads read while their own thread gives them
// rare parts: the readers see the path whole throughout.
TEST(CSyncLibItemRareFields, PathReadWhileARarePartIsMade) {
    std::vector<LibItemPtr> records;
    for (int i = 0; i < 20000; ++i)
        records.push_back(
            MakeLibItem("C:\\f" + std::to_string(i % 13) + "\\r" + std::to_string(i)));
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    auto read = [&] {
        std::string path;
        while (!done.load()) {
            for (std::size_t i = 0; i < records.size(); i += 7) {
                path.clear();
                records[i]->AppendFile(path);
                if (path != "C:\\f" + std::to_string(i % 13) + "\\r" + std::to_string(i)) ++wrong;
            }
        }
    };
    std::thread reader(read);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i % 2)
            records[i]->SetSubItems(std::make_shared<LibItemCollection>());
        else
            records[i]->SetRenamedFolder("C:\\to\\");
    }
    done = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
