// The fields that only folder records use (RenamedFolder, SubItems,
// FileAlt) are kept apart from the rest of a record: they read as empty until
// set, can be set back to empty, and a copied record has its own. The scan
// fingerprint lives in the block of a record a scan made, and apart for any
// other record: it reads the same either way.

#include <gtest/gtest.h>

#include "kelvo/CSyncLibItem.h"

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

}  // namespace
