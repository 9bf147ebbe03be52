#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "kelvo/platform/FileSystem.h"

// What the engine itself changed on disk since the last scan: which folders
// may no longer hold the entries the scan listed there. A save trusts the
// scan's listing of every other folder instead of listing it again. Safe to
// use from several threads.
namespace kelvo::engine {

class ChangeNotes {
  public:
    // A scan begins: what it lists is current, nothing has changed since.
    void ScanStarts();
    // The notes no longer cover every change (the file system was replaced):
    // nothing the scan listed is trusted until the next scan.
    void Lose();
    bool SinceScan() const;

    // The entry at `path` was made, changed, renamed or removed: its folder
    // changed.
    void EntryChanged(std::string_view path);
    // The folder at `path` was made, renamed or removed: every folder below
    // it changed too (and its parent).
    void TreeChanged(std::string_view path);
    // Whether the folder (engine form, with its trailing '\') may have
    // changed since the scan.
    bool Changed(std::string_view folder) const;

  private:
    void NoteFolderOf(std::string_view path);

    // The save of one side may ask while the other side's is noted.
    mutable std::mutex mutex_;
    bool sinceScan_ = false;
    std::string lastFolder_;                   // as written: the folder noted last
    std::unordered_set<std::string> folders_;  // folded, with the trailing '\'
    std::unordered_set<std::string> trees_;    // folded, with the trailing '\'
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
    platform::CopyResult CopyFile(const std::string& source, const std::string& destination,
                                  const platform::CopyProgress& progress = nullptr) override;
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
