#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "kelvo/platform/FileSystem.h"

// The file system of `kelvosync plan`: reads reach the disk, writes never do.
//
// A plan runs the engine's own steps up to the confirmation and declines
// there, so normally nothing is written anyway. Some steps write before any
// confirmation, though: loading a history creates a missing history file,
// a merge removes both history files first, and the folder test writes a
// probe file. Here such files live in memory only (created, written, read
// back and deleted as if on disk), deletions only hide a file from this
// view, and attribute changes of real files are dropped. Anything that would
// change the user's files (copy, rename or remove of a real entry, a new
// folder, a new time stamp) is refused with an error, so a fault elsewhere
// can never turn a plan into a run.
namespace kvhost {

class DryRunFileSystem : public kelvo::platform::ForwardingFileSystem {
  public:
    explicit DryRunFileSystem(std::shared_ptr<kelvo::platform::FileSystem> target)
        : ForwardingFileSystem(std::move(target)) {}

    std::optional<uint32_t> GetAttributes(const std::string& path) override;
    void SetAttributes(const std::string& path, uint32_t attributes) override;
    // The listing reads what the hidden entries are, and only writes change
    // them: as concurrent as the file system below while nothing is written.
    bool ListsConcurrently() override { return Target().ListsConcurrently(); }
    kelvo::platform::Listing List(const std::string& pattern, uint32_t mask) override;
    kelvo::platform::CopyResult CopyFile(
        const std::string& source, const std::string& destination,
        const kelvo::platform::CopyProgress& progress = nullptr) override;
    void DeleteFile(const std::string& path) override;
    void CreateFolder(const std::string& path) override;
    void RemoveFolder(const std::string& path) override;
    void Rename(const std::string& from, const std::string& to, bool replace) override;
    void SetLastWriteTime(const std::string& path, int64_t fileTime) override;
    std::unique_ptr<kelvo::platform::File> Open(const std::string& path,
                                                kelvo::platform::OpenMode mode) override;
    std::string CreateUniqueFile(const std::string& folder, const std::string& prefix) override;
    void Recycle(const std::string& path) override;

    // How many writes were kept in memory, and refused (for tests).
    int KeptInMemory() const { return kept_; }
    int Refused() const { return refused_; }

    struct Content {
        std::string bytes;
        uint32_t attributes = 0;
    };

  private:
    [[noreturn]] void Refuse(const std::string& what, const std::string& path);
    static std::string Key(const std::string& path);
    bool RealExists(const std::string& path);
    // Virtual file under `path`, or null.
    std::shared_ptr<Content> Virtual(const std::string& path);
    void Hide(const std::string& path);

    std::map<std::string, std::shared_ptr<Content>> files_;  // by folded path
    std::set<std::string> hidden_;                           // real files deleted here
    int kept_ = 0;
    int refused_ = 0;
    unsigned counter_ = 0;
};

}  // namespace kvhost
