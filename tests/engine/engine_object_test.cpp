/*
 * Checks the public surface of CSyncEngine without running a full synchronization: defaults,
 * stored properties, parsed exclusion lists, rounded rates, the cancel signal, events and the
 * identifier tables. Tests set values through the public setters, then read them back through the
 * getters or through engine::Internals, which exposes the state behind the object. Some work the
 * other way, writing that state directly and checking what the public methods report. The
 * library-file and scan tests use temporary folders on disk; the rest stay in memory.
 */
#include "kelvo/CSyncEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine.h"
#include "TempDir.h"
#include "kelvo/Identity.h"

namespace {

using namespace kelvo;

TEST(CSyncEngine, NewEngineDefaults) {
    CSyncEngine e;
    EXPECT_NE(e.UserCancel(), nullptr);
    EXPECT_FALSE(e.UserCancel()->CancelRequested());
    EXPECT_EQ(e.LibName(), "");
    EXPECT_EQ(e.Path1(), "");
    EXPECT_EQ(e.Path2(), "");
    EXPECT_EQ(e.ExtExclusions(), "");
    EXPECT_EQ(e.FolderExclusions(), "");
    EXPECT_FALSE(e.AllowCopyToDir1());
    EXPECT_FALSE(e.AllowCopyToDir2());
    EXPECT_FALSE(e.AllowDeleteFromDir1());
    EXPECT_FALSE(e.AllowDeleteFromDir2());
    EXPECT_FALSE(e.AllowRecycleDelete());
    EXPECT_FALSE(e.ShowUI());
    EXPECT_FALSE(e.DebugMode());
    EXPECT_FALSE(e.WerePhysicalFilesLocked());
    EXPECT_EQ(e.GetLastAverageKBPS(), 0.0);
    EXPECT_EQ(e.GetAverageKBPS1(), 0.0);
    EXPECT_EQ(e.GetAverageKBPS2(), 0.0);

    const engine::Engine& s = engine::Internals(e);
    EXPECT_EQ(s.settings.extensions.count, 0);
    EXPECT_EQ(s.settings.folders.count, 0);
    EXPECT_FALSE(s.folderFixDone);
    for (const CollectionPtr& c :
         {e.colLib1(), e.colLib2(), e.colDir1Files(), e.colDir2Files(), e.colLib1Folders(),
          e.colLib2Folders(), e.colDir1Folders(), e.colDir2Folders()})
        EXPECT_EQ(c, nullptr) << "no collection exists before a step makes it";

    // Both pointers start out non-null, so finding them null afterwards proves that the call
    // overwrites its arguments even when there is nothing to hand out.
    CollectionPtr r1 = std::make_shared<LibItemCollection>();
    CollectionPtr r2 = std::make_shared<LibItemCollection>();
    e.GetRenamedFoldersCollection(r1, r2);
    EXPECT_EQ(r1, nullptr);
    EXPECT_EQ(r2, nullptr);

    // Comparing shared pointers compares addresses, so this fails if two engines share one signal,
    // where cancelling one would stop the other.
    CSyncEngine other;
    EXPECT_NE(other.UserCancel(), e.UserCancel()) << "each engine makes its own signal";
}

TEST(CSyncEngine, PropertiesStoreWhatTheyAreGiven) {
    CSyncEngine e;
    e.SetLibName("sync.lib");
    e.SetPath1("  C:\\one\\ ");
    e.SetPath2("\\\\srv\\share");
    // Only one flag of each Dir1/Dir2 pair is set; a setter that wrote to the wrong side would
    // show up in the checks of the other one below.
    e.SetAllowCopyToDir1(true);
    e.SetAllowDeleteFromDir2(true);
    e.SetAllowRecycleDelete(true);
    e.SetShowUI(true);
    e.SetDebugMode(true);
    EXPECT_EQ(e.LibName(), "sync.lib");
    EXPECT_EQ(e.Path1(), "  C:\\one\\ ") << "stored unchanged";
    EXPECT_EQ(e.Path2(), "\\\\srv\\share");
    EXPECT_TRUE(e.AllowCopyToDir1());
    EXPECT_FALSE(e.AllowCopyToDir2());
    EXPECT_FALSE(e.AllowDeleteFromDir1());
    EXPECT_TRUE(e.AllowDeleteFromDir2());
    EXPECT_TRUE(e.AllowRecycleDelete());
    EXPECT_TRUE(e.ShowUI());
    EXPECT_TRUE(e.DebugMode());
}

TEST(CSyncEngine, ExclusionParsing) {
    struct Case {
        const char* value;
        // The text the getter returns. It is checked apart from the entries because trimming
        // affects only this text: three spaces are stored as "" and still yield one entry of three
        // spaces.
        const char* stored;
        std::vector<std::string> entries;
    };
    const Case ext[] = {
        {"", "", {}},
        {" tmp, bak ", "tmp, bak", {" tmp", " bak "}},  // outer spaces: text trimmed, entries not
        {"tmp,bak,", "tmp,bak,", {"tmp", "bak"}},       // no empty last entry
        {",tmp", ",tmp", {"", "tmp"}},                  // empty first entry stays
        {"tmp,,bak", "tmp,,bak", {"tmp", "", "bak"}},
        {"tmp", "tmp", {"tmp"}},
        {"   ", "", {"   "}},
        {"a|b", "a|b", {"a|b"}},  // the other separator is text here
    };
    for (const Case& c : ext) {
        CSyncEngine e;
        e.SetExtExclusions(c.value);
        EXPECT_EQ(e.ExtExclusions(), c.stored) << '"' << c.value << '"';
        EXPECT_EQ(engine::Internals(e).settings.extensions.count,
                  static_cast<int32_t>(c.entries.size()))
            << c.value;
        EXPECT_EQ(engine::Internals(e).settings.extensions.entries, c.entries) << c.value;
    }
    // Folder lists split at "|", so a comma stays part of a path. The rules are otherwise those of
    // the extension list: a trailing separator adds no entry, a leading one gives an empty first
    // entry.
    const Case folders[] = {
        {"", "", {}},
        {" C:\\a | C:\\b ", "C:\\a | C:\\b", {" C:\\a ", " C:\\b "}},
        {"C:\\a|", "C:\\a|", {"C:\\a"}},
        {"|C:\\a", "|C:\\a", {"", "C:\\a"}},
        {"C:\\a,C:\\b", "C:\\a,C:\\b", {"C:\\a,C:\\b"}},
    };
    for (const Case& c : folders) {
        CSyncEngine e;
        e.SetFolderExclusions(c.value);
        EXPECT_EQ(e.FolderExclusions(), c.stored) << '"' << c.value << '"';
        EXPECT_EQ(engine::Internals(e).settings.folders.count,
                  static_cast<int32_t>(c.entries.size()))
            << c.value;
        EXPECT_EQ(engine::Internals(e).settings.folders.entries, c.entries) << c.value;
    }

    // A new value replaces the old entries.
    CSyncEngine e;
    e.SetExtExclusions("a,b,c");
    e.SetExtExclusions("d");
    EXPECT_EQ(engine::Internals(e).settings.extensions.entries, std::vector<std::string>{"d"});
    EXPECT_EQ(engine::Internals(e).settings.extensions.count, 1);

    // Long lists count past 16 bits.
    std::string many;
    // 40000 is above 32767, the largest signed 16-bit value. The text ends in a comma, which adds
    // no empty entry, so the expected count is exactly the number of loop turns.
    for (int i = 0; i < 40000; ++i) many += "x" + std::to_string(i) + ",";
    e.SetExtExclusions(many);
    EXPECT_EQ(engine::Internals(e).settings.extensions.count, 40000);
}

TEST(CSyncEngine, ThroughputRounding) {
    struct Case {
        double stored;
        double rounded;
    };
    // Rounding is to two decimals: 12.3449 lies below the midpoint 12.345 and gives 12.34, 12.3451
    // lies above it and gives 12.35, and 99.999 carries over to 100. No case sits on a midpoint,
    // so the treatment of ties is not fixed here.
    const Case cases[] = {
        {12.3449, 12.34}, {12.3451, 12.35}, {0, 0}, {99.999, 100.0}, {1.004, 1.0}, {7.5, 7.5},
    };
    for (const Case& c : cases) {
        CSyncEngine e;
        // The figures are written straight into the state, so no timed copying is needed. All
        // three are equal, so a getter that differs does so by rounding alone.
        engine::Internals(e).throughput = engine::Throughput{c.stored, c.stored, c.stored};
        EXPECT_DOUBLE_EQ(e.GetAverageKBPS1(), c.rounded) << c.stored;
        EXPECT_DOUBLE_EQ(e.GetAverageKBPS2(), c.rounded) << c.stored;
        EXPECT_EQ(e.GetLastAverageKBPS(), c.stored) << "the last figure is not rounded";
    }
}

TEST(CSyncEngine, FirstAndBadSynchFromTheLibraryFiles) {
    struct Case {
        bool lib1, lib2;
        bool first, bad;
    };
    // A synch counts as first unless both library files exist, and as bad when exactly one does.
    // With neither file it is first but not bad.
    const Case cases[] = {
        {true, true, false, false},
        {true, false, true, true},
        {false, true, true, true},
        {false, false, true, false},
    };
    for (const Case& c : cases) {
        kvtest::TempDir one, two;
        // An empty file is enough, since the two answers depend on the library file being there
        // and not on its content.
        if (c.lib1) one.Write("kv.lib", "");
        if (c.lib2) two.Write("kv.lib", "");
        CSyncEngine e;
        e.SetLibName("kv.lib");
        e.SetPath1(one.Engine() + "\\");  // with and without the trailing backslash
        e.SetPath2(two.Engine());
        EXPECT_EQ(e.IsFirstSynch(), c.first) << c.lib1 << c.lib2;
        EXPECT_EQ(e.IsBadSynch(), c.bad) << c.lib1 << c.lib2;
    }
}

// Three decimal numbers without leading zeros, joined by ".".
bool IsVersionText(const std::string& v) {
    // Starting with one empty part keeps parts.back() valid from the first character. Each dot
    // opens another part, so "1..2" becomes "1", "" and "2" and is refused below for its empty
    // part.
    std::vector<std::string> parts(1);
    for (char c : v) {
        if (c == '.')
            parts.emplace_back();
        else if (c >= '0' && c <= '9')
            parts.back() += c;
        else
            return false;
    }
    if (parts.size() != 3) return false;
    // A lone "0" passes, while "01" fails because a longer part may not begin with zero.
    for (const std::string& p : parts)
        if (p.empty() || (p.size() > 1 && p[0] == '0')) return false;
    return true;
}

TEST(CSyncEngine, VersionNumberIsTheProjectVersion) {
    CSyncEngine e;
    const std::string v = e.VersionNumber();
    EXPECT_TRUE(IsVersionText(v)) << v;
    // The literal is pinned on purpose, so it has to be changed together with the version the
    // engine reports.
    EXPECT_EQ(v, "1.0.1");
}

TEST(CSyncEngine, RenamedFolderCollectionsAreHandedOutNotCopied) {
    CSyncEngine e;
    auto c1 = std::make_shared<LibItemCollection>();
    auto c2 = std::make_shared<LibItemCollection>();
    engine::Internals(e).dir1.renamedFolders = c1;
    engine::Internals(e).dir2.renamedFolders = c2;
    CollectionPtr out1, out2;
    e.GetRenamedFoldersCollection(out1, out2);
    EXPECT_EQ(out1, c1);
    EXPECT_EQ(out2, c2);
    out1->Add(MakeLibItem(), "x");
    EXPECT_EQ(c1->Count(), 1) << "a change through the handed-out reference is the engine's";

    // Only the second side is cleared. out2 still holds c2 from the earlier call, so null shows
    // that it was overwritten, and out1 shows that the sides are independent.
    engine::Internals(e).dir2.renamedFolders.reset();
    e.GetRenamedFoldersCollection(out1, out2);
    EXPECT_EQ(out1, c1);
    EXPECT_EQ(out2, nullptr);
}

TEST(CSyncEngine, UserCancelIsReplaceable) {
    CSyncEngine e;
    auto mine = std::make_shared<CancelSignal>();
    e.SetUserCancel(mine);
    EXPECT_EQ(e.UserCancel(), mine);
    mine->Cancel();
    EXPECT_TRUE(e.UserCancel()->CancelRequested()) << "the host's object is the engine's";
    // Null is accepted and handed back as it is, so code that reads UserCancel() can meet a null
    // signal.
    e.SetUserCancel(nullptr);
    EXPECT_EQ(e.UserCancel(), nullptr);
}

TEST(CSyncEngine, UserCancelIsReleasedWithTheEngine) {
    // A weak pointer watches the signal without keeping it alive, so its expiry after the inner
    // scope shows that the engine held the last reference.
    std::weak_ptr<CancelSignal> weak;
    {
        CSyncEngine e;
        weak = e.UserCancel();
        EXPECT_FALSE(weak.expired());
    }
    EXPECT_TRUE(weak.expired());
}

// Turns each event into one line of text, so that a single vector comparison checks the order, the
// arguments and the absence of extra events.
struct Recorder : ISyncEngineEvents {
    std::vector<std::string> log;
    void WorkStatus(int32_t& c, int32_t& t, std::string& m) override {
        log.push_back("WorkStatus " + std::to_string(c) + " " + std::to_string(t) + " " + m);
        // The line is logged before these writes, so the log keeps the values as they were raised.
        c = 99, t = 99, m = "changed";  // by reference: the sink may write
    }
    void FileAdded(std::string& f) override { log.push_back("FileAdded " + f); }
    void FileModified(std::string& f) override { log.push_back("FileModified " + f); }
    void FileDeleted(std::string& f) override { log.push_back("FileDeleted " + f); }
    void FileError(std::string& f, int16_t& n, std::string& d) override {
        log.push_back("FileError " + f + " " + std::to_string(n) + " " + d);
    }
};

TEST(CSyncEngine, EventsReachTheSinkInOrder) {
    CSyncEngine e;
    Recorder sink;
    e.SetEventSink(&sink);
    // Events are raised directly on the bound state, so their delivery is tested without any file
    // work.
    const engine::Events s = engine::Internals(e).Bind().events;
    s.RaiseWorkStatus(0, -1, "pass");
    s.RaiseFileAdded("a");
    s.RaiseFileModified("b");
    s.RaiseFileDeleted("c");
    s.RaiseFileError("d", 53, "File not found");
    s.RaiseWorkStatus(-1, 0, "phase");
    EXPECT_EQ(sink.log,
              (std::vector<std::string>{"WorkStatus 0 -1 pass", "FileAdded a", "FileModified b",
                                        "FileDeleted c", "FileError d 53 File not found",
                                        "WorkStatus -1 0 phase"}));
    e.SetEventSink(nullptr);
    // The state is bound again after the sink is removed; raising an event with no sink must do
    // nothing, so the log stays at six lines.
    engine::Internals(e).Bind().events.RaiseFileAdded("nobody listens");
    EXPECT_EQ(sink.log.size(), 6u);
}

TEST(CSyncEngine, LockedFilesFlagAfterAScan) {
    kvtest::TempDir one, two;
    one.Write("a.txt", "x");
    CSyncEngine e;
    e.SetLibName("kv.lib");
    e.SetPath1(one.Engine());
    e.SetPath2(two.Engine());
    // The flag is set beforehand so that false after the scan proves the scan cleared it, instead
    // of it never having been set.
    engine::Internals(e).physicalFilesLocked = true;
    bool check = true;
    e.LoadPhysicalDirs(check);
    EXPECT_FALSE(e.WerePhysicalFilesLocked());
}

TEST(CSyncEngine, IdentityTables) {
    namespace id = kelvo::identity;
    EXPECT_EQ(std::size(id::kEngineMembers), 31u);
    EXPECT_EQ(std::size(id::kLibItemMembers), 12u);
    EXPECT_EQ(id::kEngineMembers[0].name, "UserCancel");
    // Index 30 is the last of the 31 members, so checking both ends catches an entry added or
    // moved there.
    EXPECT_EQ(id::kEngineMembers[30].name, "FixForRenamedFolders_ForceMarkDelete");
    EXPECT_EQ(id::EngineDispId("VersionNumber"), 0x60030051);
    EXPECT_EQ(id::LibItemDispId("FileSize"), 0x6803000a);
    // An unknown name yields 0 and no failure, so callers have to test for that value.
    EXPECT_EQ(id::EngineDispId("NoSuchMember"), 0);
    // Dispatch identifiers are unique within an interface.
    for (std::size_t i = 0; i < std::size(id::kEngineMembers); ++i)
        for (std::size_t j = i + 1; j < std::size(id::kEngineMembers); ++j)
            EXPECT_NE(id::kEngineMembers[i].dispid, id::kEngineMembers[j].dispid);
    // Starting j at i + 1 compares each pair once and no entry with itself. The two tables are not
    // compared with each other.
    for (std::size_t i = 0; i < std::size(id::kLibItemMembers); ++i)
        for (std::size_t j = i + 1; j < std::size(id::kLibItemMembers); ++j)
            EXPECT_NE(id::kLibItemMembers[i].dispid, id::kLibItemMembers[j].dispid);
}

}  // namespace
