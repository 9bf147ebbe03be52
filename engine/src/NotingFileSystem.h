#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "kelvo/platform/FileSystem.h"

// What the engine itself changed on disk since the last scan: which folders
// may no longer hold the entries the scan listed there, and, name by name,
// what became of each entry it made, replaced, renamed or removed. A save
// trusts the scan's listing of every other folder, and of a folder whose
// every change is known by name, instead of listing it again. Safe to use
// from several threads.
namespace kelvo::engine {

class ChangeNotes {
  public:
    // A scan begins: what it lists is current, nothing has changed since.
    void ScanStarts();
    // The notes no longer cover every change (the file system was replaced):
    // nothing the scan listed is trusted until the next scan.
    void Lose();
    bool SinceScan() const;

    // The entry at `path` is about to be made, changed, renamed or removed:
    // until EntrySettled says what became of it, its folder is not known
    // by name (a change that failed half-way leaves it so).
    void EntryChanged(std::string_view path);
    // The change of the entry at `path` went through: it is there now
    // (`present`), or not.
    void EntrySettled(std::string_view path, bool present);
    // The folder at `path` is about to be made, renamed or removed: every
    // folder below it changed too (and its parent, as EntryChanged).
    void TreeChanged(std::string_view path);
    // Whether what the folder holds is known: it is unchanged since the
    // scan, or each of its changes went through and is noted by name.
    bool Followed(std::string_view folder) const;
    // What the notes know of the entry at `path` in a Followed folder: 1
    // there, 0 gone, -1 not changed by the engine (the scan answers).
    int Entry(std::string_view path) const;
    // Whether an entry of the folder (engine form, with its trailing '\')
    // is noted: when none is, Entry answers -1 for every name in it.
    bool EntriesNoted(std::string_view folder) const;

  private:
    // A changed folder: its entries by folded name (0 gone, 1 there, 2 a
    // change not settled), and how many are not settled.
    struct FolderNotes {
        std::unordered_map<std::string, int8_t> entries;
        std::size_t unsettled = 0;
    };
    FolderNotes* NotesOf(std::string_view path);
    void Note(std::string_view path, int8_t state);
    bool InChangedTree(const std::string& folded) const;

    // The save of one side may ask while the other side's is noted, and
    // the save's threads ask at once: askers share the lock.
    mutable std::shared_mutex mutex_;
    bool sinceScan_ = false;
    std::string lastFolder_;                                // as written: the folder noted last ...
    FolderNotes* last_ = nullptr;                           // ... and its notes
    std::unordered_map<std::string, FolderNotes> folders_;  // folded, with the trailing '\'
    std::unordered_set<std::string> trees_;                 // folded, with the trailing '\'
};

// The host's file system as the engine's steps use it: every call goes
// through to it, and the calls that make, rename or remove entries are
// noted in a ChangeNotes first.
class NotingFileSystem : public platform::ForwardingFileSystem {
  public:
    NotingFileSystem(std::shared_ptr<platform::FileSystem> target,
                     std::shared_ptr<ChangeNotes> notes)
        : ForwardingFileSystem(target), target_(target.get()), notes_(std::move(notes)) {}

    // The file system this one passes calls to.
    const platform::FileSystem* Wraps() const { return target_; }

    bool ListsConcurrently() override { return Target().ListsConcurrently(); }
    bool CopiesConcurrently() override { return Target().CopiesConcurrently(); }
    platform::CopyResult CopyFile(const std::string& source, const std::string& destination,
                                  const platform::CopyProgress& progress = nullptr) override;
    std::unique_ptr<platform::UnnamedCopy> CopyUnnamed(
        const std::string& source, const std::string& beside,
        const platform::CopyProgress& progress = nullptr) override;
    void NameCopy(platform::UnnamedCopy& copy, const std::string& destination) override;
    void DeleteFile(const std::string& path) override;
    void CreateFolder(const std::string& path) override;
    void RemoveFolder(const std::string& path) override;
    void Rename(const std::string& from, const std::string& to, bool replace) override;
    std::unique_ptr<platform::File> Open(const std::string& path, platform::OpenMode mode) override;
    std::string CreateUniqueFile(const std::string& folder, const std::string& prefix) override;
    void Recycle(const std::string& path) override;
    void RecycleAs(const std::string& path, const std::string& nameInTrash) override;

  private:
    const platform::FileSystem* target_;
    std::shared_ptr<ChangeNotes> notes_;
};

}  // namespace kelvo::engine
