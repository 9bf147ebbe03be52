#pragma once

#include "kelvo/platform/Export.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::platform {

// One entry of a folder listing. Names are as the file system holds them
// (UTF-8, letter case kept); a name that cannot be written in engine form
// (it holds '\') is never returned as an entry, only counted.
struct KELVO_API DirEntry {
    std::string name;
    uint32_t attributes = 0;    // attr:: bits
    int64_t lastWriteTime = 0;  // 100 ns units since 1601-01-01 UTC
    uint64_t size = 0;
    // The entry's inode number: with the size and time it tells a file
    // apart from another one put under the same name. 0 when unknown, and
    // on a file system that gives a file a new number now and then (FUSE).
    uint64_t fileId = 0;
};

struct KELVO_API Listing {
    std::vector<DirEntry> entries;  // sorted by name without regard to case
    std::size_t unrepresentable = 0;
    // The names of those entries, as the file system holds them, so that a
    // caller can say what it left out.
    std::vector<std::string> unrepresentableNames;
};

// A bit of List's mask beside the attribute bits: the caller needs only the
// names, kinds (folder, link), times and sizes of the entries, so the listing
// need not read the DOS attributes kept beside each entry (one more system
// call per entry, about as costly as the stat itself). Entries then carry
// hidden only from a leading '.', read-only from the mode, and neither system
// nor archive. Has no effect when the mask leaves out hidden or system
// entries: those are told apart as always.
inline constexpr uint32_t kListKindsOnly = 0x8000'0000;

// A bit of List's mask beside the attribute bits: the caller needs only the
// names of the entries and their kinds (folder, link, other), so the listing
// takes the kind from the folder read itself and examines no entry on its
// own. Entries then carry folder, link and hidden (from a leading '.') only,
// never read-only, system or archive, and no time or size; an entry whose
// kind the folder read does not tell is examined as with kListKindsOnly. Has
// no effect when the mask leaves out hidden or system entries: those are
// told apart as always.
inline constexpr uint32_t kListNamesOnly = 0x4000'0000;

// What Stat tells of one entry.
struct KELVO_API EntryInfo {
    uint32_t attributes = 0;    // attr:: bits (a link: kReparsePoint)
    uint64_t size = 0;          // of a file; 0 for anything else
    int64_t lastWriteTime = 0;  // 100 ns units since 1601-01-01 UTC
    uint64_t device = 0;        // together with `inode`: which entry it is
    uint64_t inode = 0;         // 0 where fileId is (see DirEntry)
    // A folder at the top of a mounted file system (its parent lies on
    // another device, or it is its own parent). Told only for folders.
    bool mountTop = false;
};

// What a copy left at its destination.
// Told how far a copy has come: the bytes written so far and the size of the
// source as it was opened. Called on the copying thread, after each chunk
// (at most every few megabytes) and once when the content is complete, so a
// caller can show the progress of a long file; a copy of an empty file calls
// it once with (0, 0). An exception it throws ends the copy as a failure.
using CopyProgress = std::function<void(uint64_t bytesDone, uint64_t bytesTotal)>;

struct KELVO_API CopyResult {
    // The source's last-write time when it was opened for the copy: the
    // time the destination was stamped with.
    int64_t sourceTime = 0;
    // The last-write time the destination holds after the copy (read back
    // from it, so a file system's rounding shows here).
    int64_t lastWriteTime = 0;
    // True when the destination's file system is a local one known to set
    // no time of its own when a file is closed or renamed within it: the
    // destination, renamed into place in the same file system, then holds
    // `lastWriteTime` and need not be looked at again. False where that is
    // not known (FAT, exFAT, NTFS, FUSE and network file systems, which may
    // stamp a file anew on a rename); ForwardingFileSystem leaves it false.
    bool timeKeptByRename = false;
};

// A copy made into a new file that has no name yet (FileSystem::CopyUnnamed):
// no listing shows it until NameCopy gives it its name, and destroying it
// unnamed leaves nothing behind, as does a process killed meanwhile. It
// holds an open file until then.
class KELVO_API UnnamedCopy {
  public:
    virtual ~UnnamedCopy() = default;
    // What the copy holds, as CopyFile tells it; `timeKeptByRename` here
    // promises that naming the copy keeps its time.
    CopyResult result;
};

// An operation a file system lacked, as TakeNotices tells it.
struct KELVO_API Notice {
    std::string path;  // the entry (engine form) whose operation it was
    std::string text;  // what could not be done, in plain words
};

enum class OpenMode {
    Read,      // existing file, from its start
    Write,     // create or truncate
    Append,    // create or append
    CreateNew  // create; fails with 58 when the name exists
};

// An open file. Closing happens at destruction at the latest; Close() makes
// it deterministic and reports a failed flush.
class KELVO_API File {
  public:
    virtual ~File() = default;
    // Returns the number of bytes read; 0 at the end of the file.
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    virtual void Write(const void* data, std::size_t count) = 0;
    virtual int64_t Position() const = 0;
    virtual int64_t Length() = 0;
    // Puts the content on the disk, so that a rename that follows never
    // shows the file without it after a crash (the rename itself may still
    // be undone by one: the file is then under its old name).
    virtual void Sync() = 0;
    virtual void Close() = 0;
};

// The file system as the engine sees it: every path is in engine form
// (Windows form, '\' separators, see Paths.h). A component of a path that does
// not exist exactly as written is matched without regard to case in its
// folder. Failures throw kelvo::Error with the catalogue number and a
// description naming the path and the reason.
//
// Tests wrap the real implementation (ForwardingFileSystem) to inject faults.
class KELVO_API FileSystem {
  public:
    virtual ~FileSystem() = default;

    // The attributes of a file or folder; nullopt when it cannot be reached.
    virtual std::optional<uint32_t> GetAttributes(const std::string& path) = 0;
    // Sets read-only, hidden, system and archive; other bits are ignored.
    virtual void SetAttributes(const std::string& path, uint32_t attributes) = 0;

    // True when List may be called from several threads at once (the scan
    // reads folders ahead on a few threads while it files what was read),
    // and the engine may make read-only calls ahead of their turn (the load
    // reads the second history before the first is parsed). When false,
    // every call comes from the thread that drives the engine, one step
    // after the other.
    virtual bool ListsConcurrently() { return true; }

    // True when CopyFile may be called from several threads at once, each
    // copy going to a new temporary file of the engine's own, while the
    // thread that drives the engine goes on with its other calls (a copy of
    // many files copies the contents of the next ones ahead, and that thread
    // renames each into place in turn). When false, every copy is made by
    // the thread that drives the engine, one after the other.
    virtual bool CopiesConcurrently() { return false; }

    // Lists the entries of a folder matching `pattern`: a path whose last
    // component is a name or a wildcard pattern (`*`, `?`; `*.*` matches every
    // name). Normal, read-only and archive entries are always returned;
    // hidden, system and folder entries only when `mask` holds their bit.
    // "." and ".." are returned for folders when the mask holds the folder
    // bit and the pattern matches them. Symbolic links are reported with
    // attr::kReparsePoint and are never followed. A folder that exists but
    // holds no match gives an empty listing; a folder that cannot be listed
    // throws.
    virtual Listing List(const std::string& pattern, uint32_t mask) = 0;

    // The entry at `path` as it is now; nullopt when there is none. A link
    // reports itself (kReparsePoint) unless `followLink` is set, when the
    // entry it names is told. Throws when the entry cannot be examined for
    // another reason (a folder in the path is a link, no permission).
    virtual std::optional<EntryInfo> Stat(const std::string& path, bool followLink) = 0;

    // Copies content, mode bits and last-write time of `source` over
    // `destination` (created or truncated). The source is read from one open
    // descriptor; when it changes while being copied (its size or time is
    // not what it was when it was opened), the partial destination is
    // removed and the copy fails. Returns the time the destination holds.
    // `progress`, when set, hears how many bytes are in (see CopyProgress).
    virtual CopyResult CopyFile(const std::string& source, const std::string& destination,
                                const CopyProgress& progress = nullptr) = 0;
    // Copies as CopyFile does, into a new file without a name in the folder
    // of `beside` (an entry that is not made: errors and notices name it),
    // for NameCopy to name in that folder later. May be called from several
    // threads at once where CopiesConcurrently says so. Returns null, having
    // made nothing, where that file system cannot make a file without a name
    // (then copy to a name of your own and rename it); this default does so.
    virtual std::unique_ptr<UnnamedCopy> CopyUnnamed(const std::string& source,
                                                     const std::string& beside,
                                                     const CopyProgress& progress = nullptr) {
        (void)source;
        (void)beside;
        (void)progress;
        return nullptr;
    }
    // Gives a copy made by this file system's CopyUnnamed the name
    // `destination`, in the folder it was made in; an existing entry of
    // that name (in any letter case) fails with 58 and is left as it is, and
    // so is the copy, still without a name. The copy's content, mode and
    // times are the file's from then on.
    virtual void NameCopy(UnnamedCopy& copy, const std::string& destination);
    virtual void DeleteFile(const std::string& path) = 0;
    virtual void CreateFolder(const std::string& path) = 0;
    virtual void RemoveFolder(const std::string& path) = 0;
    // Renames a file or a folder. With `replace`, an existing destination
    // file is replaced in one step; without it an existing destination fails
    // with 58.
    virtual void Rename(const std::string& from, const std::string& to, bool replace) = 0;
    // Sets the last-write time of an existing file (its access time is given
    // as it was, never left for the file system to choose).
    virtual void SetLastWriteTime(const std::string& path, int64_t fileTime) = 0;
    virtual std::unique_ptr<File> Open(const std::string& path, OpenMode mode) = 0;

    // The temporary folder in engine form, with its trailing '\'.
    virtual std::string TempPath() = 0;
    // Creates a new empty file in `folder` named from the first three
    // characters of `prefix` and a hexadecimal number, never reusing an
    // existing name; returns its full path.
    virtual std::string CreateUniqueFile(const std::string& folder, const std::string& prefix) = 0;

    // Moves a file or folder to the desktop trash. Where no trash can take
    // it, fails (75) and leaves it where it is: recycling never deletes.
    virtual void Recycle(const std::string& path) = 0;
    // Moves a file to the trash as Recycle does, there named and recorded
    // as the file `nameInTrash` of the same folder: for the engine's own
    // copy of a file (a previous library) standing for the real one, which
    // a user restoring it looks for under its real name. A file system that
    // cannot name the trash's entries recycles it under its own name.
    virtual void RecycleAs(const std::string& path, const std::string& nameInTrash) {
        (void)nameInTrash;
        Recycle(path);
    }

    // The host path that an engine path names (case resolved where the
    // entries exist); nullopt when it maps to no host path.
    virtual std::optional<std::string> HostPath(const std::string& path) = 0;
    // The host path of HostPath with every symbolic link in it resolved: the
    // one folder it is, whichever name reaches it, for telling whether two
    // roots overlap. Where the links cannot be resolved (an entry is
    // missing) it is the host path as HostPath tells it; nullopt when the
    // engine path maps to no host path.
    virtual std::optional<std::string> ResolvedHostPath(const std::string& path) = 0;

    // The synchronized roots of a run (engine form). Every later operation
    // on a path strictly below one of them is resolved beneath a descriptor
    // of that root opened here, never through a symbolic link: a link
    // anywhere below the root, present now or put there later, makes the
    // operation fail ("a folder in the path is a symbolic link") instead of
    // leading out. The root itself may be a link (the user named it so).
    // Roots of earlier calls stay confined; naming a root again opens it
    // again. Paths below no root are reached as before (the temporary
    // folder, the trash). A file system without descriptors ignores it.
    virtual void ConfineTo(const std::vector<std::string>& roots) { (void)roots; }

    // A run of changes begins (`hold` true) or ends on the calling thread;
    // calls nest, and each begin is followed by its end on the same thread.
    // Meanwhile the file system may keep the folders below a root that it
    // reached open and act in them again, for as long as each one's path
    // beneath its root (checked again, without links, at each use) still
    // reaches that folder. Every folder is still reached
    // beneath its root and without links the first time a run of changes
    // needs it, so a link put in place of a folder before the run began
    // (while a plan waited for confirmation) is refused as ever, and so is
    // one put in place of a held folder. A file system without descriptors
    // ignores it.
    virtual void HoldFolders(bool hold) { (void)hold; }

    // Operations the file system of a root lacks where no fallback served
    // (the mode bits or the DOS attributes of a copy could not be kept, ...),
    // each told once per run (ConfineTo) and root, and handed out once: the
    // caller reports them, naming the user's file.
    virtual std::vector<Notice> TakeNotices() { return {}; }
};

// The real file system of this machine.
KELVO_API std::shared_ptr<FileSystem> RealFileSystem();

// Forwards every call to another file system; derive from it and override
// what a test wants to fail.
class KELVO_API ForwardingFileSystem : public FileSystem {
  public:
    explicit ForwardingFileSystem(std::shared_ptr<FileSystem> target)
        : target_(std::move(target)) {}

    std::optional<uint32_t> GetAttributes(const std::string& path) override {
        return target_->GetAttributes(path);
    }
    void SetAttributes(const std::string& path, uint32_t attributes) override {
        target_->SetAttributes(path, attributes);
    }
    // A wrapper that counts calls or fails one of them is called from one
    // thread, in the order of a scan that reads one folder after the other;
    // one that can be listed from several threads says so.
    bool ListsConcurrently() override { return false; }
    Listing List(const std::string& pattern, uint32_t mask) override {
        return target_->List(pattern, mask);
    }
    std::optional<EntryInfo> Stat(const std::string& path, bool followLink) override {
        return target_->Stat(path, followLink);
    }
    // A wrapper may change what a rename or a stamp does: the promise that
    // a copy's time outlasts its rename is passed on only by a wrapper that
    // says so (overriding this).
    CopyResult CopyFile(const std::string& source, const std::string& destination,
                        const CopyProgress& progress = nullptr) override {
        CopyResult result = target_->CopyFile(source, destination, progress);
        result.timeKeptByRename = false;
        return result;
    }
    std::unique_ptr<UnnamedCopy> CopyUnnamed(const std::string& source, const std::string& beside,
                                             const CopyProgress& progress = nullptr) override {
        std::unique_ptr<UnnamedCopy> copy = target_->CopyUnnamed(source, beside, progress);
        if (copy) copy->result.timeKeptByRename = false;
        return copy;
    }
    void NameCopy(UnnamedCopy& copy, const std::string& destination) override {
        target_->NameCopy(copy, destination);
    }
    void DeleteFile(const std::string& path) override { target_->DeleteFile(path); }
    void CreateFolder(const std::string& path) override { target_->CreateFolder(path); }
    void RemoveFolder(const std::string& path) override { target_->RemoveFolder(path); }
    void Rename(const std::string& from, const std::string& to, bool replace) override {
        target_->Rename(from, to, replace);
    }
    void SetLastWriteTime(const std::string& path, int64_t fileTime) override {
        target_->SetLastWriteTime(path, fileTime);
    }
    std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
        return target_->Open(path, mode);
    }
    std::string TempPath() override { return target_->TempPath(); }
    std::string CreateUniqueFile(const std::string& folder, const std::string& prefix) override {
        return target_->CreateUniqueFile(folder, prefix);
    }
    void Recycle(const std::string& path) override { target_->Recycle(path); }
    std::optional<std::string> HostPath(const std::string& path) override {
        return target_->HostPath(path);
    }
    std::optional<std::string> ResolvedHostPath(const std::string& path) override {
        return target_->ResolvedHostPath(path);
    }
    void ConfineTo(const std::vector<std::string>& roots) override { target_->ConfineTo(roots); }
    void HoldFolders(bool hold) override { target_->HoldFolders(hold); }
    std::vector<Notice> TakeNotices() override { return target_->TakeNotices(); }

  protected:
    FileSystem& Target() { return *target_; }

  private:
    std::shared_ptr<FileSystem> target_;
};

}  // namespace kelvo::platform
