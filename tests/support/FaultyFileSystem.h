#pragma once

// A file system that fails chosen calls, described by rules instead of one
// subclass per test: "the copy to *\f.txt fails with ENOSPC", "the second
// delete below *\two\* fails with EACCES". Everything a rule does not catch
// goes to the wrapped file system unchanged.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kelvo/platform/FileSystem.h"

namespace kvtest {

// The operations a rule can fail.
enum class FsOp {
    Any,
    GetAttributes,
    SetAttributes,
    List,
    Stat,
    Copy,
    Delete,
    CreateFolder,
    RemoveFolder,
    Rename,
    SetTime,
    Open,
    CreateUniqueFile,
    Recycle  // Recycle and RecycleAs
};

// One fault. `pattern` is a shell wildcard pattern (fnmatch: `*` also
// crosses '\', and '\' is an ordinary character) matched against every
// path of the call: both of Copy and Rename, the folder of
// CreateUniqueFile, the pattern of List. A copy without a name is a Copy
// (its source and the entry it was made beside) and its naming a Rename
// (that entry and the name given), as the rename of a copy into place it
// stands for; the folder of
// CreateUniqueFile, the pattern of List. The first `after` matching calls go
// through; the following ones fail (all of them, or `times` of them when
// `times` >= 0) with the error the real file system raises for `error`
// (an errno value), naming the path that matched.
struct FaultRule {
    FsOp op = FsOp::Any;
    std::string pattern = "*";
    int error = 0;
    int after = 0;
    int times = -1;
};

class FaultyFileSystem : public kelvo::platform::ForwardingFileSystem {
  public:
    explicit FaultyFileSystem(
        std::vector<FaultRule> rules = {},
        std::shared_ptr<kelvo::platform::FileSystem> target = kelvo::platform::RealFileSystem());

    // Adds a rule; the first rule that fails a call decides its error.
    void Add(FaultRule rule);
    // Drops every rule: from now on every call goes through.
    void Clear();
    // Lets the engine copy on several threads at once (off by default, so
    // that a rule counting calls sees them in the engine's order).
    void CopyConcurrently(bool on) { concurrentCopies_ = on; }
    bool CopiesConcurrently() override { return concurrentCopies_; }
    // Makes the file system refuse copies without a name (CopyUnnamed
    // answers null, as on one that cannot make such a file), or take them
    // again (the default: as the wrapped file system does).
    void UnnamedCopies(bool on) { unnamedCopies_ = on; }
    // How many copies without a name were made, and how many were named.
    std::size_t UnnamedMade() const;
    std::size_t UnnamedNamed() const;
    // The calls that a rule failed, as "op path" in order ("Copy \tmp\..").
    std::vector<std::string> Failed() const;

    std::optional<uint32_t> GetAttributes(const std::string& path) override;
    void SetAttributes(const std::string& path, uint32_t attributes) override;
    kelvo::platform::Listing List(const std::string& pattern, uint32_t mask) override;
    std::optional<kelvo::platform::EntryInfo> Stat(const std::string& path,
                                                   bool followLink) override;
    kelvo::platform::CopyResult CopyFile(
        const std::string& source, const std::string& destination,
        const kelvo::platform::CopyProgress& progress = nullptr) override;
    std::unique_ptr<kelvo::platform::UnnamedCopy> CopyUnnamed(
        const std::string& source, const std::string& beside,
        const kelvo::platform::CopyProgress& progress = nullptr) override;
    void NameCopy(kelvo::platform::UnnamedCopy& copy, const std::string& destination) override;
    void DeleteFile(const std::string& path) override;
    void CreateFolder(const std::string& path) override;
    void RemoveFolder(const std::string& path) override;
    void Rename(const std::string& from, const std::string& to, bool replace) override;
    void SetLastWriteTime(const std::string& path, int64_t fileTime) override;
    std::unique_ptr<kelvo::platform::File> Open(const std::string& path,
                                                kelvo::platform::OpenMode mode) override;
    std::string CreateUniqueFile(const std::string& folder, const std::string& prefix) override;
    void Recycle(const std::string& path) override;
    void RecycleAs(const std::string& path, const std::string& nameInTrash) override;

  private:
    struct Armed {
        FaultRule rule;
        int seen = 0;    // matching calls so far
        int failed = 0;  // of them failed
    };
    // Throws when a rule fails this call of `op` on `paths`.
    void Check(FsOp op, std::initializer_list<const std::string*> paths);

    mutable std::mutex mutex_;  // List may be called from several threads
    std::vector<Armed> rules_;
    std::vector<std::string> failed_;
    bool concurrentCopies_ = false;
    std::atomic<bool> unnamedCopies_{true};
    // The entry each copy without a name was made beside, for the rules.
    std::map<const kelvo::platform::UnnamedCopy*, std::string> besides_;
    std::size_t unnamedMade_ = 0;
    std::size_t unnamedNamed_ = 0;
};

}  // namespace kvtest
