// The fields that only folder records use (RenamedFolder, SubItems,
// FileAlt) are kept apart from the rest of a record: they read as empty until
// set, can be set back to empty, and a copied record has its own.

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

}  // namespace
