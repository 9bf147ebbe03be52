// Finding renamed and deleted folders: fixtures of small real trees, the
// share-of-names rule, and the indexed detection against a plain
// every-folder-against-every-folder reference on random trees.

#include <cmath>
#include <random>

#include "ChangeDetection.h"
#include "Engine.h"
#include "FolderDetection.h"
#include "folders_fixture.h"
#include "support/PathProcs.h"

namespace kvtest {
namespace {

using kelvo::CollectionPtr;
using kelvo::CSyncLibItem;
using kelvo::LibItemCollection;
using kelvo::LibItemPtr;
using kelvo::engine::CheckForRenamedAndDeletedFolders;
using kelvo::engine::Engine;

// Checks that folders listed in a library but absent from the scan come back as renames or
// deletions. The disk tests write both trees and the library files, change one side, and only then
// call Load, because detection works on the folder lists loaded into the engine and not on the
// disk. Detect returns its collection to the test without storing it in the engine. The in-memory
// tests fill the same two lists by hand, which gives exact control over order, names and roots,
// and the last one compares results, keys and progress messages with ReferenceDetect on random
// trees.
class Detection : public FolderTrees {
  protected:
    // The exclusions are built anew on each call from the current settings, and both roots are
    // passed whichever side is examined, since a root of either side must never be reported.
    CollectionPtr Detect(int side, bool markAllDeleted = false) {
        Engine& st = kelvo::engine::Internals(engine);
        const kelvo::engine::Side& s = side == 1 ? st.dir1 : st.dir2;
        return CheckForRenamedAndDeletedFolders(
            st.Bind().events, kelvo::engine::Exclusions(st.settings, st.dir1, st.dir2),
            st.dir1.root, st.dir2.root, s.libraryFolders, s.folders, markAllDeleted);
    }
    // Entries carry paths without a trailing backslash, unlike the folder lists they come from, so
    // plain P() paths compare equal.
    EntryView RenamedTo(int side, const std::string& from, const std::string& to) {
        return {P(side, from), P(side, to), kelvo::SyncLibItem_RenamedFolder};
    }
    EntryView Deleted(int side, const std::string& from) {
        return {P(side, from), "", kelvo::SyncLibItem_DeletedFolder};
    }
};

TEST_F(Detection, FolderWithAllItsFilesUnderANewNameIsOneRenameEntryKeyedOldToNew) {
    PutBoth(Files("A", 10));
    PutBoth({"top.txt"});
    WriteLibraries(Files("A", 10));
    Rename(1, "A", "B");
    Load();

    CollectionPtr found = Detect(1);
    EXPECT_EQ(View(found), std::vector<EntryView>{RenamedTo(1, "A", "B")});
    // The key joins old and new path, so a rename cannot be looked up by its old path alone; a
    // deletion is keyed by the old path only.
    const LibItemPtr* byKey = found->TryItem(P(1, "A") + " | to | " + P(1, "B"));
    ASSERT_NE(byKey, nullptr);
    EXPECT_EQ((*byKey)->StatusTested(), kelvo::SyncLibItem_OK);
    EXPECT_EQ((*byKey)->StatusComplete(), kelvo::SyncLibItem_OK);
    EXPECT_FALSE((*byKey)->StatusOverride());
    // Side 2 still has A, so nothing in its library has vanished. A rename shows only on the side
    // where it was made.
    EXPECT_TRUE(View(Detect(2)).empty());
}

// Ten old names need floor(0.9 * 10) = 9 matches. B keeps f2 to f9, which is 8, so the folder
// counts as deleted although it was in fact renamed.
TEST_F(Detection, RenamedFolderThatLostTwoOfTenNamesIsDeleted) {
    PutBoth(Files("A", 10));
    WriteLibraries(Files("A", 10));
    Rename(1, "A", "B");
    Rename(1, "B/f0.txt", "B/g0.txt");
    Rename(1, "B/f1.txt", "B/g1.txt");
    Load();

    CollectionPtr found = Detect(1);
    EXPECT_EQ(View(found), std::vector<EntryView>{Deleted(1, "A")});
    EXPECT_NE(found->TryItem(P(1, "A")), nullptr);
}

// Z held one file, so a single matching name is enough and the search stops at C without reaching
// D, the folder Z really became.
TEST_F(Detection, OneFileFolderMatchesTheFirstFolderInScanOrderHoldingItsName) {
    // C existed before and holds a readme too; it comes before D in the scan.
    PutBoth({"C/readme.txt", "Z/readme.txt"});
    WriteLibraries({"C/readme.txt", "Z/readme.txt"});
    Rename(1, "Z", "D");
    Load();
    EXPECT_EQ(View(Detect(1)), std::vector<EntryView>{RenamedTo(1, "Z", "C")});
}

// A match does not use up the candidate: R holds same.txt, which satisfies P and then Q as well.
// Both entries name R and stay apart because their keys begin with different old paths.
TEST_F(Detection, CandidateAlreadyMatchedToAnotherMissingFolderStillQualifies) {
    PutBoth({"P/same.txt", "Q/same.txt"});
    WriteLibraries({"P/same.txt", "Q/same.txt"});
    Rename(1, "P", "R");
    Remove(1, "Q");
    Load();
    EXPECT_EQ(View(Detect(1)),
              (std::vector<EntryView>{RenamedTo(1, "P", "R"), RenamedTo(1, "Q", "R")}));
}

// Each vanished folder is matched on its own files and at its own depth. In the second case A
// holds only a sub-folder, so the library has no folder record for A itself and just A/X is
// reported.
TEST_F(Detection, RenamedFolderWithSubFolderGivesAnEntryPerFolderThatHeldFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    const Case cases[] = {
        {"parent holds files",
         {"A/a1.txt", "A/a2.txt", "A/X/x1.txt", "A/X/x2.txt"},
         {{"A", "B"}, {"A/X", "B/X"}}},
        {"parent holds only the sub-folder", {"A/X/x1.txt", "A/X/x2.txt"}, {{"A/X", "B/X"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case shares one fixture, so what the previous case left must go first. Side 2 is
        // never renamed here and so has no B to remove.
        Remove(1, "A");
        Remove(1, "B");
        Remove(2, "A");
        PutBoth(c.files);
        WriteLibraries(c.files);
        Rename(1, "A", "B");
        Load();
        std::vector<EntryView> expected;
        for (const auto& [from, to] : c.expected) expected.push_back(RenamedTo(1, from, to));
        EXPECT_EQ(View(Detect(1)), expected);
    }
}

// Folder paths are compared without regard to letter case, so A is still found as "a". Empty has
// no line in the library files, so its removal cannot be noticed.
TEST_F(Detection, FoldersThatAreStillThereOrHeldNoFilesAreNotReported) {
    PutBoth({"A/a.txt", "Keep/k.txt"});
    side1.MakeDir("Empty");
    side2.MakeDir("Empty");
    WriteLibraries({"A/a.txt", "Keep/k.txt"});
    Rename(1, "A", "a");  // letter case only
    Remove(1, "Empty");   // held no files at the last synchronization
    Load();
    EXPECT_TRUE(View(Detect(1)).empty());
}

// Candidates must have as many path levels as the vanished folder. Deep/A holds both names but
// lies one level lower, while Deep has the right depth and neither name.
TEST_F(Detection, FolderMovedToAnotherDepthIsDeleted) {
    PutBoth({"A/a.txt", "A/b.txt", "Deep/keep.txt"});
    WriteLibraries({"A/a.txt", "A/b.txt", "Deep/keep.txt"});
    Rename(1, "A", "Deep/A");
    Load();
    EXPECT_EQ(View(Detect(1)), std::vector<EntryView>{Deleted(1, "A")});
}

// The exclusion is tested for each library folder by itself, so a skipped parent does not hide its
// children: Ex gives no entry, yet Ex/Sub does.
TEST_F(Detection, ExcludedFolderIsSkippedWhileItsSubFoldersAreExamined) {
    PutBoth({"Ex/e.txt", "Ex/Sub/s.txt", "Other/o.txt"});
    WriteLibraries({"Ex/e.txt", "Ex/Sub/s.txt", "Other/o.txt"});
    engine.SetFolderExclusions("/Ex|\\Ex");
    Remove(1, "Ex");
    Load();
    EXPECT_EQ(View(Detect(1)), std::vector<EntryView>{Deleted(1, "Ex/Sub")});
}

// Only the vanished folder is tested against the exclusions, never the candidate. Were Skip
// filtered out, A would turn into a deletion.
TEST_F(Detection, CandidateCoveredByAnExclusionStillQualifies) {
    PutBoth({"A/x.txt", "A/y.txt"});
    WriteLibraries({"A/x.txt", "A/y.txt"});
    Rename(1, "A", "Skip");
    engine.SetFolderExclusions("\\Skip");
    Load();
    EXPECT_EQ(View(Detect(1)), std::vector<EntryView>{RenamedTo(1, "A", "Skip")});
}

TEST_F(Detection, MarkAllDeletedReportsRenamesAsDeletionsWithoutLookingForMatches) {
    PutBoth(Files("A", 3));
    WriteLibraries(Files("A", 3));
    Rename(1, "A", "B");
    Load();
    // Messages raised by Load are dropped so that the check below sees only those of the call
    // under test.
    events.statuses.clear();
    // The call returns false although the step completes: the entries are stored and folderFixDone
    // is set.
    EXPECT_FALSE(engine.FixForRenamedFolders_ForceMarkDelete());
    EXPECT_EQ(View(Renamed(1)), std::vector<EntryView>{Deleted(1, "A")});
    EXPECT_TRUE(View(Renamed(2)).empty());
    EXPECT_FALSE(events.Saw("Checking for renamed and deleted folders... Finding match for"));
    EXPECT_TRUE(kelvo::engine::Internals(engine).folderFixDone);
    EXPECT_TRUE(IsDir(2, "A"));  // nothing renamed
    EXPECT_FALSE(IsDir(2, "B"));
}

// Two library folders give three messages: 1 of 2 for A, again 1 of 2 while a match for A is
// sought, and 2 of 2 for K. K is still there, so no search is announced for it.
TEST_F(Detection, ProgressNamesEveryLibraryFolderAndEachMatchAttempt) {
    PutBoth({"A/a.txt", "K/k.txt"});
    WriteLibraries({"A/a.txt", "K/k.txt"});
    Rename(1, "A", "B");
    Load();
    events.statuses.clear();
    Detect(1);
    const std::string checking = "Checking for renamed and deleted folders...";
    ASSERT_EQ(events.statuses.size(), 3u);
    EXPECT_EQ(events.statuses[0].message, checking);
    EXPECT_EQ(events.statuses[0].current, 1);
    EXPECT_EQ(events.statuses[0].total, 2);
    EXPECT_EQ(events.statuses[1].message, checking + " Finding match for " + P(1, "A") + "\\");
    EXPECT_EQ(events.statuses[1].current, 1);
    EXPECT_EQ(events.statuses[2].current, 2);
}

// ---------------------------------------------------------------------------
// In memory: the share of same-named files, roots, and the equivalence of
// the indexed detection with the plain rule.

LibItemPtr Folder(const std::string& path, const std::vector<std::string>& names) {
    // The path must end in a backslash, because file paths are formed by plain joining:
    // "\kv\one\New\" and "n0" give "\kv\one\New\n0".
    auto folder = kelvo::MakeLibItem();
    folder->SetFile(path);
    folder->SetSubItems(std::make_shared<LibItemCollection>());
    for (const std::string& name : names) {
        auto file = kelvo::MakeLibItem();
        file->SetFile(path + name);
        folder->SubItems()->Add(file);
    }
    return folder;
}

// Detection input without a disk. One root is given without a trailing backslash and the other
// with one, so root checks have to cope with both spellings. The order in which folders are added
// decides the order of entries and which candidate is met first.
struct Memory {
    Engine state;
    CollectionPtr library = std::make_shared<LibItemCollection>();
    CollectionPtr scan = std::make_shared<LibItemCollection>();
    Memory() {
        state.dir1.root = "\\kv\\one";
        state.dir2.root = "\\kv\\two\\";
    }
    CollectionPtr Detect(bool markAll = false) {
        return CheckForRenamedAndDeletedFolders(
            state.Bind().events, kelvo::engine::Exclusions(state.settings, state.dir1, state.dir2),
            state.dir1.root, state.dir2.root, library, scan, markAll);
    }
};

// Names(h) is always the beginning of Names(k) for h up to k, so a candidate built from Names(h)
// shares exactly h names with the vanished folder.
std::vector<std::string> Names(int count, const std::string& stem = "n") {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(stem + std::to_string(i));
    return out;
}

// The product is rounded down: 3 files give 2.7 and need 2, 11 give 9.9 and need 9. Two files give
// 1.8, so one match is enough. Each row is tried one name short of the limit and exactly at it.
TEST(DetectionShare, CandidateNeedsNineTenthsOfTheNamesOrOneForSmallFolders) {
    // files held -> same-named files a candidate needs
    const std::pair<int, int> table[] = {{1, 1},  {2, 1},  {3, 2},   {4, 3},   {5, 4},
                                         {10, 9}, {11, 9}, {20, 18}, {100, 90}};
    for (auto [k, t] : table) {
        SCOPED_TRACE("k=" + std::to_string(k));
        for (int held : {t - 1, t}) {
            Memory m;
            m.library->Add(Folder("\\kv\\one\\Gone\\", Names(k)));
            m.scan->Add(Folder("\\kv\\one\\", {}));
            std::vector<std::string> names = Names(held);
            // The share is taken of the vanished folder's names alone, so additional files in the
            // candidate do not lower it.
            names.push_back("extra-not-counted-against");
            m.scan->Add(Folder("\\kv\\one\\New\\", names));
            const std::vector<EntryView> expected{
                held >= t && held > 0
                    ? EntryView{"\\kv\\one\\Gone", "\\kv\\one\\New",
                                kelvo::SyncLibItem_RenamedFolder}
                    : EntryView{"\\kv\\one\\Gone", "", kelvo::SyncLibItem_DeletedFolder}};
            EXPECT_EQ(View(m.Detect()), expected) << "held " << held;
        }
    }
    Memory empty;  // a folder that held no files never matches
    empty.library->Add(Folder("\\kv\\one\\Gone\\", {}));
    empty.scan->Add(Folder("\\kv\\one\\New\\", {"a"}));
    EXPECT_EQ(View(empty.Detect()),
              (std::vector<EntryView>{{"\\kv\\one\\Gone", "", kelvo::SyncLibItem_DeletedFolder}}));
}

// Three old names need floor(2.7) = 2. The folder deep\x is one level too deep, First matches two
// names once spaces and case are ignored, and Better, with all three, comes too late: the first
// sufficient candidate wins, not the best.
TEST(DetectionShare, NamesCompareTrimmedWithoutRegardToCaseAndTheFirstCandidateWins) {
    Memory m;
    m.library->Add(Folder("\\kv\\one\\Gone\\", {"Alpha.TXT", "beta.txt", "Gamma.txt"}));
    m.scan->Add(Folder("\\kv\\one\\", {"alpha.txt", "beta.txt", "gamma.txt"}));  // root: never
    m.scan->Add(Folder("\\kv\\one\\deep\\x\\", {"alpha.txt", "beta.txt", "gamma.txt"}));
    m.scan->Add(Folder("\\kv\\one\\First\\", {" ALPHA.txt", "BETA.TXT"}));
    m.scan->Add(Folder("\\kv\\one\\Better\\", {"alpha.txt", "beta.txt", "gamma.txt"}));
    EXPECT_EQ(View(m.Detect()), (std::vector<EntryView>{{"\\kv\\one\\Gone", "\\kv\\one\\First",
                                                         kelvo::SyncLibItem_RenamedFolder}}));
}

// Neither root is in the scan, so only the root check keeps them out, and it must ignore letter
// case. Gone finds no match because "\kv\elsewhere" is one level shorter.
TEST(DetectionShare, RootsOfEitherSideAreNeverReported) {
    Memory m;
    m.library->Add(Folder("\\kv\\one\\", {"a"}));
    m.library->Add(Folder("\\KV\\TWO\\", {"a"}));
    m.library->Add(Folder("\\kv\\one\\Gone\\", {"a"}));
    m.scan->Add(Folder("\\kv\\elsewhere\\", {"a"}));
    EXPECT_EQ(View(m.Detect()),
              (std::vector<EntryView>{{"\\kv\\one\\Gone", "", kelvo::SyncLibItem_DeletedFolder}}));
}

// The rule as stated: every vanished folder against every scanned folder,
// every old name against every candidate name.
CollectionPtr ReferenceDetect(Engine& st, const LibItemCollection& lib,
                              const LibItemCollection& scan, bool markAll) {
    using namespace kelvo::support;
    auto result = std::make_shared<LibItemCollection>();
    const int32_t n = lib.Count();
    std::vector<std::string> parts;
    auto isRoot = [&](const std::string& f) {
        return TextEquals(f, AddTrailingBackslash(st.dir2.root)) ||
               TextEquals(f, AddTrailingBackslash(st.dir1.root));
    };
    // Positions run from 1. The message is raised before any test, so skipped folders advance the
    // progress too.
    for (int32_t i = 1; i <= n; ++i) {
        const LibItemPtr& F = lib.Item(i);
        st.Bind().events.RaiseWorkStatus(i, n, "Checking for renamed and deleted folders...");
        // The folder path ends in a backslash, so adding a made-up name gives the path of a file
        // directly inside it, which is what gets tested.
        if (kelvo::engine::Exclusions(st.settings, st.dir1, st.dir2)
                .InExcludedFolder(F->File() + "foo.$$$"))
            continue;
        if (isRoot(F->File())) continue;
        bool there = false;
        for (const LibItemPtr& S : scan) there = there || TextEquals(F->File(), S->File());
        if (there) continue;
        const std::string old = RemoveTrailingBackslash(F->File());
        auto entry = kelvo::MakeLibItem();
        entry->SetFile(old);
        // With markAll neither the search nor its message happens, and control falls through to
        // the deletion entry below.
        if (!markAll) {
            st.Bind().events.RaiseWorkStatus(
                i, n, "Checking for renamed and deleted folders... Finding match for " + F->File());
            // Only the number of levels matters; parts is scratch space that the next SplitList
            // call reuses.
            const int32_t d = SplitList(parts, old, "\\", false);
            const int32_t k = F->SubItems()->Count();
            LibItemPtr found;
            for (const LibItemPtr& S : scan) {
                if (isRoot(S->File())) continue;
                if (SplitList(parts, RemoveTrailingBackslash(S->File()), "\\", false) != d)
                    continue;
                int32_t matches = 0;
                for (const LibItemPtr& A : *F->SubItems()) {
                    for (const LibItemPtr& B : *S->SubItems()) {
                        if (TextEquals(GetPathPart(A->File(), kPartName),
                                       GetPathPart(B->File(), kPartName))) {
                            ++matches;
                            // Each old name counts at most once, however many candidate names
                            // equal it. Two equal old names may still both count against one
                            // candidate name, and an index has to reproduce that.
                            break;
                        }
                    }
                }
                const int32_t t = k > 1 ? static_cast<int32_t>(std::floor(0.9 * k)) : 1;
                if (matches > 0 && matches >= t) {
                    found = S;
                    break;
                }
            }
            if (found) {
                const std::string to = RemoveTrailingBackslash(found->File());
                entry->SetRenamedFolder(to);
                entry->SetStatus(kelvo::SyncLibItem_RenamedFolder);
                result->Add(entry, old + " | to | " + to);
                // Continues with the next library folder; without it the rename would be added a
                // second time as a deletion.
                continue;
            }
        }
        entry->SetStatus(kelvo::SyncLibItem_DeletedFolder);
        result->Add(entry, old);
    }
    return result;
}

struct KeyedView {
    std::string key;
    EntryView entry;
};

TEST(DetectionEquivalence, IndexedDetectionGivesThePlainRulesAnswersOnRandomTrees) {
    // The fixed seed makes a failing round repeatable. The generator's sequence is laid down by
    // the standard but the distributions are not, so another standard library may build other
    // trees.
    std::mt19937 rng(20261222);
    auto pick = [&](const std::vector<std::string>& pool) {
        return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
    };
    auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
    };
    // The small pool makes folders collide often, and it includes names that differ only in letter
    // case or carry a space at either end.
    const std::vector<std::string> folderNames = {
        "a", "A", "b", "B ", "c", " d", "\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\xA9"};
    const std::vector<std::string> fileNames = {"x.txt",        "X.TXT",       " x.txt", "y",
                                                "z.doc",        "w",           "v.txt",  "u.txt",
                                                "\xC3\x84.txt", "\xC3\xA4.txt"};
    const std::vector<std::string> roots = {"\\kv\\one\\", "\\kv\\two\\"};
    const std::vector<std::string> exclusions = {"\\a", "\\b", "\\A\\c", "a"};

    // Counted from the reference's entries, so that the limits at the end catch a generator that
    // hardly produces one of the two outcomes.
    int renames = 0, deletions = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Folder paths below the two roots, one to three levels deep.
        std::vector<std::string> folders;
        for (int i = 0; i < 24; ++i) {
            std::string path = pick(roots);
            const int depth = std::uniform_int_distribution<int>(1, 3)(rng);
            for (int l = 0; l < depth; ++l) path += pick(folderNames) + "\\";
            folders.push_back(path);
        }
        auto files = [&]() {
            std::vector<std::string> names;
            // From 0 to 11 names are drawn and repeats dropped, so folders range from empty, which
            // can never match, to sizes where the nine-tenths limit matters. Repeats are judged
            // without trimming, so "x.txt" and " x.txt" can stand together.
            const int count = std::uniform_int_distribution<int>(0, 11)(rng);
            for (int i = 0; i < count; ++i) {
                std::string name = pick(fileNames);
                if (chance(30)) name = std::to_string(i % 4) + name;
                bool dup = false;
                for (const std::string& have : names)
                    dup = dup || kelvo::platform::EqualsNoCase(have, name);
                if (!dup) names.push_back(name);
            }
            return names;
        };
        Memory m;
        m.state.dir1.root = chance(50) ? "\\kv\\one" : "\\KV\\one\\";
        m.state.dir2.root = "\\kv\\two";
        m.state.settings.folders.entries.clear();
        for (const std::string& e : exclusions)
            if (chance(15)) m.state.settings.folders.entries.push_back(e);
        // The count is a field of its own and has to be brought in line after the entries change.
        m.state.settings.folders.count =
            static_cast<int32_t>(m.state.settings.folders.entries.size());

        std::vector<std::string> libraryPaths;
        // Sometimes a root is itself a library folder, which both detections must pass over.
        if (chance(30)) libraryPaths.push_back(pick(roots));
        for (const std::string& f : folders) {
            bool dup = false;
            for (const std::string& have : libraryPaths)
                dup = dup || kelvo::platform::EqualsNoCase(have, f);
            if (!dup && chance(50)) libraryPaths.push_back(f);
        }
        for (const std::string& f : libraryPaths) m.library->Add(Folder(f, files()), f);

        m.scan->Add(Folder(roots[0], files()));
        for (const std::string& f : folders) {
            if (m.scan->Contains(f) || !chance(60)) continue;
            // Sometimes the same folder in other letter case.
            std::string shown = chance(20) ? kelvo::platform::FoldCase(f) : f;
            // The folded spelling may already be in the scan even when the original was not, so it
            // is checked again before being used as a key.
            if (m.scan->Contains(shown)) continue;
            m.scan->Add(Folder(shown, files()), shown);
        }

        StatusRecorder fastEvents, plainEvents;
        const bool markAll = chance(10);
        // Both runs read the same library and scan; switching the sink between them keeps their
        // messages apart.
        m.state.sink = &fastEvents;
        CollectionPtr fast = m.Detect(markAll);
        m.state.sink = &plainEvents;
        CollectionPtr plain = ReferenceDetect(m.state, *m.library, *m.scan, markAll);

        // Compares the lists entry by entry, so the order must agree too. View leaves out the
        // keys, which is why they are looked up separately below.
        ASSERT_EQ(View(fast), View(plain));
        for (const LibItemPtr& e : *plain) {
            const std::string key = e->Status() == kelvo::SyncLibItem_RenamedFolder
                                        ? e->File() + " | to | " + e->RenamedFolder()
                                        : e->File();
            ASSERT_NE(fast->TryItem(key), nullptr) << key;
            (e->Status() == kelvo::SyncLibItem_RenamedFolder ? renames : deletions)++;
        }
        // This has to stop the test on a mismatch, since the loop uses one index for both lists.
        ASSERT_EQ(fastEvents.statuses.size(), plainEvents.statuses.size());
        for (std::size_t i = 0; i < fastEvents.statuses.size(); ++i) {
            EXPECT_EQ(fastEvents.statuses[i].message, plainEvents.statuses[i].message);
            EXPECT_EQ(fastEvents.statuses[i].current, plainEvents.statuses[i].current);
            EXPECT_EQ(fastEvents.statuses[i].total, plainEvents.statuses[i].total);
        }
    }
    // The random trees exercised both answers.
    EXPECT_GT(renames, 100);
    EXPECT_GT(deletions, 100);
}

}  // namespace
}  // namespace kvtest
