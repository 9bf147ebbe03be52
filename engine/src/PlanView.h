#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/platform/FileSystem.h"

namespace kelvo::engine {

// The file system a plan is worked out on: the disk as it is, seen through
// the folder renames the plan has made so far, and never changed.
//
// Requires: a file system to read (kept by reference; it outlives the view).
// Effect: reads reach the disk, under the names the renames made so far
// give (a path below a renamed folder's new name reads the old one; the old
// name reads as absent). Renaming a folder only records the rename. The
// folder test's probe files live in memory. Failure: anything else that
// would change the disk (copies, deletions, new folders, attributes, times,
// the trash) fails with error 70 naming the path, so a fault in a plan can
// never change a user's file.
class PlanView : public platform::FileSystem {
  public:
    explicit PlanView(platform::FileSystem& disk) : disk_(disk) {}

    std::optional<uint32_t> GetAttributes(const std::string& path) override;
    void SetAttributes(const std::string& path, uint32_t attributes) override;
    bool ListsConcurrently() override { return disk_.ListsConcurrently(); }
    platform::Listing List(const std::string& pattern, uint32_t mask) override;
    std::optional<platform::EntryInfo> Stat(const std::string& path, bool followLink) override;
    platform::CopyResult CopyFile(const std::string& source, const std::string& destination,
                                  const platform::CopyProgress& progress = nullptr) override;
    void DeleteFile(const std::string& path) override;
    void CreateFolder(const std::string& path) override;
    void RemoveFolder(const std::string& path) override;
    void Rename(const std::string& from, const std::string& to, bool replace) override;
    void SetLastWriteTime(const std::string& path, int64_t fileTime) override;
    std::unique_ptr<platform::File> Open(const std::string& path, platform::OpenMode mode) override;
    std::string TempPath() override { return disk_.TempPath(); }
    std::string CreateUniqueFile(const std::string& folder, const std::string& prefix) override;
    void Recycle(const std::string& path) override;
    std::optional<std::string> HostPath(const std::string& path) override;
    std::optional<std::string> ResolvedHostPath(const std::string& path) override;

  private:
    // The path on disk of a path of this view; empty when the view has
    // renamed it away.
    std::optional<std::string> OnDisk(const std::string& path) const;
    [[noreturn]] void Refuse(const char* what, const std::string& path) const;
    bool IsProbe(const std::string& path) const;

    platform::FileSystem& disk_;
    std::vector<std::pair<std::string, std::string>> renames_;    // (from, to) in order
    std::map<std::string, std::shared_ptr<std::string>> probes_;  // folded path -> content
    unsigned counter_ = 0;
};

}  // namespace kelvo::engine
