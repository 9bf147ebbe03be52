#pragma once

// The names of recently read folders, for finding a name without regard to
// case when it does not exist as written. Reading a folder on every such
// miss makes writing many new files into it quadratic (every new name, and
// every temporary name before it, is such a miss); the cache keeps one
// reading per folder for as long as the folder is unchanged (same device,
// inode, modification and change time) and follows the changes this process
// makes itself. A change made by another program shows in the folder's times
// and causes a new reading. What can go unseen: a change made by another
// program within the same clock tick as an earlier change, right after our
// reading, or one made in the moment between our check of the folder and our
// own change to it (a name then looks as absent as it would have a moment
// earlier). The most recently used folders are kept, up to a bound on their
// number and on the names they hold together.

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::platform::detail {

// The name in the folder open as `dirFd` (any descriptor of it, O_PATH
// will do) that equals `name` without regard to case (the first in
// case-insensitive order when several do); nullopt when none does or the
// folder cannot be read. `folderStat` is an fstat of that descriptor the
// caller has just taken; the folder is not examined again before the
// cached names are trusted.
std::optional<std::string> FindNoCaseAt(int dirFd, const struct stat& folderStat,
                                        std::string_view name);

// What the folder's cached reading tells of `name` without reading or
// examining anything: Absent when the folder (whose fstat `folderStat` the
// caller has just taken) is cached, unchanged since its reading or since
// this process's own last change, and holds no name equal to `name` without
// regard to case; Exact when it holds `name` as written; Unknown otherwise
// (not cached, changed, or only another case of the name is there). The
// blind spot above applies: an operation that acts on such an answer must
// still fail safe when the name appeared meanwhile (O_EXCL,
// RENAME_NOREPLACE).
enum class KnownName { Unknown, Absent, Exact };
KnownName KnownNameAt(const struct stat& folderStat, std::string_view name);
// KnownNameAt for two names of one folder, looked up together.
void KnownNamesAt(const struct stat& folderStat, std::string_view first, KnownName& firstKnown,
                  std::string_view second, KnownName& secondKnown);

// A folder this process has just made (`made`: its statx, taken right
// after, with its birth time): kept as read and empty when its times show
// that nothing changed in it since it was made (birth, modification and
// change time equal, no folder inside), so that the first name put into it
// is known absent without reading it. A name another program puts into it
// later changes its times as in any folder, and a new reading follows;
// one put there within the clock tick of its making is the blind spot
// above.
void FolderMadeEmpty(const struct statx& made);

// A change of this process to the names of one folder (open as `dirFd`):
// taken before the change, finished after it succeeded. Cheap when the
// folder is not cached. `folderStat`, when given, is an fstat of the folder
// the caller took right before the change; otherwise the folder is
// examined here when it is cached.
class FolderChange {
  public:
    FolderChange(int dirFd, const struct stat* folderStat, std::string name);
    // A change of another name in the folder of `same`, as that one found it
    // (taken right after it, for the same operation).
    FolderChange(const FolderChange& same, std::string name);
    FolderChange(const FolderChange&) = delete;
    FolderChange& operator=(const FolderChange&) = delete;
    // Whether the folder is cached, so that Added and Removed want its stat
    // after the change.
    bool Tracked() const { return tracked_; }
    // The entry's name now exists in the folder. `after`, when given, is an
    // fstat of the folder taken right after the change; otherwise it is
    // examined here when it is cached.
    void Added(const struct stat* after = nullptr);
    // The entry's name no longer exists in the folder.
    void Removed(const struct stat* after = nullptr);

  private:
    friend class RenameChange;
    int dirFd_;
    std::string name_;
    dev_t device_{};
    ino_t inode_{};
    bool tracked_ = false;  // the folder is cached and was current before the change
};

// A rename of this process: the name leaves one folder and arrives in
// another, or in the same one.
class RenameChange {
  public:
    RenameChange(int fromDir, const struct stat* fromStat, std::string fromName, int toDir,
                 const struct stat* toStat, std::string toName);
    RenameChange(const RenameChange&) = delete;
    RenameChange& operator=(const RenameChange&) = delete;
    // Whether either folder is cached (see FolderChange::Tracked).
    bool FromTracked() const { return from_.Tracked(); }
    bool ToTracked() const { return to_.Tracked(); }
    // The rename succeeded; the stats as for FolderChange::Added.
    void Done(const struct stat* fromAfter = nullptr, const struct stat* toAfter = nullptr);

  private:
    // Whether both names are of one folder, given as the same descriptor
    // with the same stat: it is checked once, and both changes are told to
    // it at once.
    static bool OneFolder(int fromDir, const struct stat* fromStat, int toDir,
                          const struct stat* toStat);
    bool oneFolder_;
    FolderChange from_;
    FolderChange to_;
};

// Forgets every reading (tests use it).
void ForgetFolderNames();

// How many folders are kept and how many names they hold (tests use it).
struct FolderNamesUse {
    std::size_t folders = 0;
    std::size_t names = 0;
};
FolderNamesUse FolderNamesInUse();

}  // namespace kelvo::platform::detail
