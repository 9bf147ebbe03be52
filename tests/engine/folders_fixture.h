#pragma once

// Small real trees for the folder-step tests: two roots in temporary
// folders, library files written directly (the state "as after the last
// synchronization"), and an engine over them that records its progress
// messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedUI.h"
#include "TempDir.h"
#include "kelvo/CSyncEngine.h"

namespace kvtest {

class StatusRecorder : public kelvo::ISyncEngineEvents {
  public:
    struct Status {
        int32_t current;
        int32_t total;
        std::string message;
    };
    std::vector<Status> statuses;
    void WorkStatus(int32_t& lCurrent, int32_t& lTotal, std::string& sMessage) override {
        statuses.push_back({lCurrent, lTotal, sMessage});
    }
    std::vector<std::string> added, modified, deleted, errors;
    void FileAdded(std::string& sFile) override { added.push_back(sFile); }
    void FileModified(std::string& sFile) override { modified.push_back(sFile); }
    void FileDeleted(std::string& sFile) override { deleted.push_back(sFile); }
    void FileError(std::string& sFile, int16_t&, std::string& sErrorDescription) override {
        errors.push_back(sFile + ": " + sErrorDescription);
    }
    void Clear() {
        statuses.clear();
        added.clear();
        modified.clear();
        deleted.clear();
        errors.clear();
    }
    bool Saw(const std::string& prefix) const {
        return std::any_of(statuses.begin(), statuses.end(),
                           [&](const Status& s) { return s.message.rfind(prefix, 0) == 0; });
    }
};

class FolderTrees : public ::testing::Test {
  protected:
    static constexpr const char* kLibName = "kvfolders.lib";

    FolderTrees() : ui(std::make_shared<ScriptedUI>()) {
        engine.SetPath1(side1.Engine());
        engine.SetPath2(side2.Engine());
        engine.SetLibName(kLibName);
        engine.SetEventSink(&events);
        engine.SetUserInterface(ui);
        engine.SetAllowCopyToDir1(true);
        engine.SetAllowCopyToDir2(true);
        engine.SetAllowDeleteFromDir1(true);
        engine.SetAllowDeleteFromDir2(true);
    }

    TempDir& Side(int side) { return side == 1 ? side1 : side2; }
    // Engine path of a relative path on a side ("A/f.txt").
    std::string P(int side, const std::string& relative) { return Side(side).Engine(relative); }
    std::string Root(int side) { return Side(side).Engine(); }

    // The same files on both sides, as a finished synchronization leaves them.
    void PutBoth(const std::vector<std::string>& files) {
        for (const std::string& f : files) {
            side1.Write(f, "content of " + f, 1600000000);
            side2.Write(f, "content of " + f, 1600000000);
        }
    }
    // `count` files named f0.txt .. in folder `folder` on both sides.
    static std::vector<std::string> Files(const std::string& folder, int count,
                                          const std::string& stem = "f") {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i)
            out.push_back(folder + "/" + stem + std::to_string(i) + ".txt");
        return out;
    }

    // Writes a side's library file listing `files` (relative paths) in this
    // order: the library folder index follows the order of first mention.
    void WriteLibrary(int side, const std::vector<std::string>& files) {
        std::ofstream out(Side(side).Native(kLibName), std::ios::binary | std::ios::trunc);
        for (const std::string& f : files)
            out << '"' << P(side, f) << "\"\r\n#2020-09-13 12:26:40#\r\n";
    }
    void WriteLibraries(const std::vector<std::string>& files) {
        WriteLibrary(1, files);
        WriteLibrary(2, files);
    }

    void Rename(int side, const std::string& from, const std::string& to) {
        std::filesystem::rename(Side(side).Native(from), Side(side).Native(to));
    }
    void Remove(int side, const std::string& relative) {
        std::filesystem::remove_all(Side(side).Native(relative));
    }
    bool IsDir(int side, const std::string& relative) {
        return std::filesystem::is_directory(Side(side).Native(relative));
    }

    void Load() {
        engine.LoadLibs();
        engine.LoadPhysicalDirs();
    }
    // A whole run in the order a host makes it.
    void FullRun() {
        Load();
        ASSERT_TRUE(engine.FixForRenamedFolders());
        ASSERT_TRUE(engine.FixForDeletedFoldersPrelim());
        ASSERT_TRUE(engine.Synchronize());
        ASSERT_TRUE(engine.FixForDeletedFoldersCarryOut());
        engine.SaveLibs();
    }

    kelvo::CollectionPtr Renamed(int side) {
        kelvo::CollectionPtr c1, c2;
        engine.GetRenamedFoldersCollection(c1, c2);
        return side == 1 ? c1 : c2;
    }
    // The library record under a relative path of a side, or null.
    kelvo::LibItemPtr LibRecord(int side, const std::string& relative) {
        kelvo::CollectionPtr lib = side == 1 ? engine.colLib1() : engine.colLib2();
        const kelvo::LibItemPtr* found = lib->TryItem(P(side, relative));
        return found ? *found : nullptr;
    }

    TempDir side1;
    TempDir side2;
    StatusRecorder events;
    std::shared_ptr<ScriptedUI> ui;
    kelvo::CSyncEngine engine;
};

// One entry of a renamed-folder collection, for comparing whole lists.
struct EntryView {
    std::string file;
    std::string renamed;
    int32_t status;
    bool operator==(const EntryView&) const = default;
};
inline void PrintTo(const EntryView& e, std::ostream* os) {
    *os << "{" << e.file << " -> '" << e.renamed << "' status " << e.status << "}";
}
inline std::vector<EntryView> View(const kelvo::CollectionPtr& entries) {
    std::vector<EntryView> out;
    if (!entries) return out;
    for (const kelvo::LibItemPtr& e : *entries)
        out.push_back({e->File(), e->RenamedFolder(), e->Status()});
    return out;
}

}  // namespace kvtest
