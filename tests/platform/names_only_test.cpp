// Listings that read only names and kinds (kListNamesOnly): the same
// entries, in the same order and of the same kinds as a full listing, for
// every kind of entry the folder can hold.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileSystem.h"

namespace {

using namespace kelvo::platform;

// Builds folders in a temporary directory and lists them through the real file system with the
// kListNamesOnly bit added to the mask. Two tests use a full listing of the same folder as the
// yardstick, and the others compare with fixed names, attributes and counts. This mask admits
// folders, hidden and system entries, so no entry is left out for its attributes.
constexpr uint32_t kAll = attr::kDirectory | attr::kHidden | attr::kSystem;
// The bits on which both listings must agree. Other attributes are masked off before comparing,
// because a names-only listing need not supply them.
constexpr uint32_t kKinds = attr::kDirectory | attr::kReparsePoint | attr::kHidden;

class NamesOnlyTest : public ::testing::Test {
  protected:
    std::shared_ptr<FileSystem> fs = RealFileSystem();
    kvtest::TempDir dir;

    std::string E(const std::string& relative) const { return dir.Engine(relative); }
    std::string N(const std::string& relative) const { return dir.Native(relative); }

    // The target is stored as given and resolved from the link's own folder, so "plain.txt" in
    // m/to-file means m/plain.txt. A failed ASSERT leaves only this helper; the calling test goes
    // on.
    void Link(const std::string& target, const std::string& relative) const {
        ASSERT_EQ(symlink(target.c_str(), N(relative).c_str()), 0) << relative;
    }

    // A folder holding one of each kind of entry.
    void MakeMixedFolder() const {
        dir.Write("m/plain.txt", "abc", 1'600'000'000);
        dir.Write("m/UPPER.TXT", "");
        dir.Write("m/.hidden", "x");
        dir.Write("m/Ärger.txt", "");
        dir.Write("m/sub/inner.txt", "");
        dir.MakeDir("m/.hiddenfolder");
        // A backslash is an ordinary character in a host name but the separator in an engine path,
        // so this entry cannot be listed and is only counted as unrepresentable.
        dir.Write("m/bad\\name", "");
        Link("plain.txt", "m/to-file");
        Link("sub", "m/to-folder");
        // The target does not exist, so the kind has to come from the link itself.
        Link("nowhere", "m/.dangling");
    }
};

TEST_F(NamesOnlyTest, SameEntriesOrderAndKindsAsAFullListing) {
    MakeMixedFolder();
    // Each mask that admits hidden and system entries, with and without
    // folders, and a pattern that picks some names.
    const struct {
        // "m/?nner.txt" matches nothing, as inner.txt lies in m/sub, so that case compares two
        // empty listings.
        std::string pattern;
        uint32_t mask;
    } cases[] = {
        {"m/*.*", kAll},     {"m/*.*", attr::kHidden | attr::kSystem},
        {"m/*.txt", kAll},   {"m/?nner.txt", kAll},
        {"m/sub/*.*", kAll},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " mask " + std::to_string(c.mask));
        const Listing full = fs->List(E(c.pattern), c.mask);
        const Listing fast = fs->List(E(c.pattern), c.mask | kListNamesOnly);
        EXPECT_EQ(fast.unrepresentable, full.unrepresentable);
        // Must stop the test on a difference, since the loop indexes both lists with one counter.
        ASSERT_EQ(fast.entries.size(), full.entries.size());
        for (std::size_t i = 0; i < fast.entries.size(); ++i) {
            SCOPED_TRACE(full.entries[i].name);
            EXPECT_EQ(fast.entries[i].name, full.entries[i].name);
            EXPECT_EQ(fast.entries[i].attributes & kKinds, full.entries[i].attributes & kKinds);
        }
    }
}

TEST_F(NamesOnlyTest, KindsOfEachEntry) {
    MakeMixedFolder();
    const Listing fast = fs->List(E("m/*.*"), kAll | kListNamesOnly);
    // The order ignores case: "plain.txt" comes before "UPPER.TXT", which byte order would put
    // first. A link is a reparse point without the directory bit, even when it leads to a folder,
    // and kNormal stands where no other bit applies.
    const struct {
        const char* name;
        uint32_t attributes;
    } expected[] = {
        {".", attr::kDirectory},
        {"..", attr::kDirectory},
        {".dangling", attr::kReparsePoint | attr::kHidden},
        {".hidden", attr::kHidden},
        {".hiddenfolder", attr::kDirectory | attr::kHidden},
        {"plain.txt", attr::kNormal},
        {"sub", attr::kDirectory},
        {"to-file", attr::kReparsePoint},
        {"to-folder", attr::kReparsePoint},
        {"UPPER.TXT", attr::kNormal},
        {"Ärger.txt", attr::kNormal},
    };
    ASSERT_EQ(fast.entries.size(), std::size(expected));
    for (std::size_t i = 0; i < fast.entries.size(); ++i) {
        EXPECT_EQ(fast.entries[i].name, expected[i].name);
        EXPECT_EQ(fast.entries[i].attributes, expected[i].attributes) << expected[i].name;
    }
    // The one entry counted here is "bad\name".
    EXPECT_EQ(fast.unrepresentable, 1u);
}

TEST_F(NamesOnlyTest, HiddenAndSystemEntriesAreStillToldApartWhenRefused) {
    MakeMixedFolder();
    // Without the hidden bit in the mask the listing must look at each
    // entry as always: the bit is ignored.
    for (uint32_t mask : {attr::kDirectory, attr::kDirectory | attr::kHidden, 0u}) {
        std::vector<std::string> full, fast;
        for (const DirEntry& e : fs->List(E("m/*.*"), mask).entries) full.push_back(e.name);
        for (const DirEntry& e : fs->List(E("m/*.*"), mask | kListNamesOnly).entries)
            fast.push_back(e.name);
        // Comparing whole vectors checks number, names and order at once.
        EXPECT_EQ(fast, full) << "mask " << mask;
    }
}

TEST_F(NamesOnlyTest, ALiteralNameAndAMissingFolder) {
    dir.Write("f/Only.txt", "");
    // A pattern without wildcards still matches without regard to case, and the entry carries the
    // name as stored on disk.
    const Listing one = fs->List(E("f/only.txt"), kAll | kListNamesOnly);
    ASSERT_EQ(one.entries.size(), 1u);
    EXPECT_EQ(one.entries[0].name, "Only.txt");
    EXPECT_TRUE(fs->List(E("f/other.txt"), kAll | kListNamesOnly).entries.empty());
    // A missing name in an existing folder gives an empty listing, but a missing folder is an
    // error.
    EXPECT_THROW(fs->List(E("missing/*.*"), kAll | kListNamesOnly), kelvo::Error);
}

}  // namespace
