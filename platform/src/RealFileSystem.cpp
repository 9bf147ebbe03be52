// The real file system behind the engine's FileSystem seam. Every operation
// finds the folder that holds its entry as a descriptor (Locate.h) and acts
// on the entry's name in it: below a synchronized root that descriptor is
// reached beneath the root's own and never through a link, and no length
// limit of the host's path functions applies anywhere.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>

#include "ConfinedRoots.h"
#include "DosAttributes.h"
#include "FileCopy.h"
#include "FolderListing.h"
#include "LastLinkRelease.h"
#include "Locate.h"
#include "NameCache.h"
#include "NamePattern.h"
#include "Notices.h"
#include "PlatformInternal.h"
#include "PosixFile.h"
#include "RealFileSystemImpl.h"
#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileSystem.h"
#include "kelvo/platform/FileTime.h"
#include "kelvo/platform/Paths.h"
#include "kelvo/platform/TempFiles.h"

namespace kelvo::platform {

using detail::Locate;
using detail::Located;
using detail::ThrowErrno;
using detail::ThrowError;
using detail::UniqueFd;

namespace {

bool IsDotName(std::string_view name) {
    return !name.empty() && name[0] == '.' && name != ".";
}

// The last component of a path in engine form, as written.
std::string LastAsWritten(const std::string& enginePath) {
    std::string path = enginePath;
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Throws for an entry that is not there: "path not found" (76) when its
// folder is missing, the reason when the folder cannot be reached,
// "file not found" (53) otherwise.
[[noreturn]] void Missing(const Located& r, const std::string& path) {
    if (!r.parentExists && r.parentError != ENOENT) ThrowErrno(r.parentError, path);
    ThrowErrno(ENOENT, path, !r.parentExists);
}

[[noreturn]] void NotAFile(const std::string& path) {
    ThrowError(err::kPathFileAccess, "Path/File access error (not a file: a pipe or device)", path);
}

// A failure to open an entry below a root that is a link: said so.
[[noreturn]] void OpenFailed(const Located& r, int error, const std::string& path) {
    if (error == ELOOP && r.links == detail::Links::Refuse)
        ThrowError(err::kPathFileAccess,
                   "Path/File access error (it is a symbolic link; nothing is done through it)",
                   path);
    ThrowErrno(error, path, error == ENOENT && !r.parentExists);
}

// The first three characters of a prefix, never a split character.
std::string Head(const std::string& prefix) {
    std::size_t end = 0;
    for (int chars = 0; chars < 3 && end < prefix.size(); ++chars) {
        ++end;
        while (end < prefix.size() &&
               detail::IsContinuation(static_cast<unsigned char>(prefix[end])))
            ++end;
    }
    return prefix.substr(0, end);
}

// Changes to the names of one folder from several threads at once (copies
// creating their temporary files while another thread renames finished ones
// into place) would each find the folder changed by the other and drop its
// cached names (NameCache.h), so that every later miss there reads the
// folder again. The names of a folder change under its lock, one change at a
// time (folders are told apart by their path as written, with ASCII letters
// folded: another spelling of the same folder only costs a reading).
class FolderLocks {
  public:
    std::mutex& Of(std::string_view enginePath) {
        while (enginePath.size() > 1 && (enginePath.back() == '\\' || enginePath.back() == '/'))
            enginePath.remove_suffix(1);
        const std::size_t cut = enginePath.find_last_of("\\/");
        const std::string_view folder =
            cut == std::string_view::npos ? std::string_view() : enginePath.substr(0, cut);
        uint64_t hash = 1469598103934665603ull;
        for (char c : folder) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        return stripes_[hash % kStripes];
    }

  private:
    static constexpr std::size_t kStripes = 64;
    std::mutex stripes_[kStripes];
};

// Both folders of a rename locked, in one order for every thread.
class TwoFolderLock {
  public:
    TwoFolderLock(std::mutex& a, std::mutex& b)
        : first_(&a < &b ? a : b), second_(&a < &b ? b : a) {
        first_.lock();
        if (&second_ != &first_) second_.lock();
    }
    ~TwoFolderLock() {
        if (&second_ != &first_) second_.unlock();
        first_.unlock();
    }
    TwoFolderLock(const TwoFolderLock&) = delete;
    TwoFolderLock& operator=(const TwoFolderLock&) = delete;

  private:
    std::mutex& first_;
    std::mutex& second_;
};

// How a file made without a name (O_TMPFILE) gets one: a link of its
// descriptor itself (AT_EMPTY_PATH: a process holding CAP_DAC_READ_SEARCH
// may), or else of its entry in /proc/self/fd. Found out once per process;
// where neither can be had, no file is made without a name.
class LinkWays {
  public:
    enum State : int { kUnknown = -1, kNone = 0, kThroughProc = 1 };

    // What is known so far of the way through /proc.
    static State Known() { return static_cast<State>(proc_.load(std::memory_order_relaxed)); }

    // Whether the file without a name open as `fd` can be reached through
    // /proc (asked of the first such file only): that way of naming it is
    // the one always at hand.
    static State Check(int fd) {
        int state = proc_.load(std::memory_order_relaxed);
        if (state != kUnknown) return static_cast<State>(state);
        struct stat viaProc {
        }, own{};
        const std::string entry = ProcEntry(fd);
        state = stat(entry.c_str(), &viaProc) == 0 && fstat(fd, &own) == 0 &&
                        viaProc.st_dev == own.st_dev && viaProc.st_ino == own.st_ino
                    ? kThroughProc
                    : kNone;
        proc_.store(state, std::memory_order_relaxed);
        return static_cast<State>(state);
    }

    // Links the file open as `fd` as `name` in the folder `dirFd`; 0, or
    // -1 with errno (EEXIST when the name exists).
    static int Link(int fd, int dirFd, const char* name) {
        const bool tryOwn = !ownRefused_.load(std::memory_order_relaxed);
        if (tryOwn) {
            if (linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0) return 0;
            // Without the capability the kernel answers "no such entry".
            if (errno != ENOENT) return -1;
        }
        const std::string entry = ProcEntry(fd);
        if (linkat(AT_FDCWD, entry.c_str(), dirFd, name, AT_SYMLINK_FOLLOW) != 0) return -1;
        if (tryOwn) ownRefused_.store(true, std::memory_order_relaxed);
        return 0;
    }

  private:
    static std::string ProcEntry(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

    static inline std::atomic<int> proc_{kUnknown};
    static inline std::atomic<bool> ownRefused_{false};
};

class RealFs : public FileSystem {
  public:
    bool CopiesConcurrently() override { return true; }

    std::optional<uint32_t> GetAttributes(const std::string& path) override {
        std::optional<Located> r;
        try {
            r = Locate(path);
        } catch (const Error&) {
            return std::nullopt;
        }
        if (!r->exists) return std::nullopt;
        uint32_t dos = 0;
        if (!S_ISLNK(r->st.st_mode)) detail::ReadDosAttribAt(r->Parent(), r->name.c_str(), dos);
        return detail::AttributesFromStat(r->st, dos, IsDotName(r->name));
    }

    void SetAttributes(const std::string& path, uint32_t attributes) override {
        Located r = Locate(path);
        if (!r.exists) Missing(r, path);
        // A link has no attributes of its own here; changing the mode would
        // change its target.
        if (S_ISLNK(r.st.st_mode)) return;
        bool readOnly = (attributes & attr::kReadOnly) != 0;
        // A folder's read-only bit does not stop writing into it; its mode
        // bits are left alone so that it stays usable.
        if (!S_ISDIR(r.st.st_mode)) {
            mode_t mode = r.st.st_mode & 07777;
            mode_t wanted = readOnly ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH))
                                     : ((mode & S_IWUSR) ? mode : (mode | S_IWUSR));
            if (wanted != mode && !ChangeMode(r, wanted)) ThrowErrno(errno, path);
        }
        uint32_t bits = attributes & (attr::kHidden | attr::kSystem | attr::kArchive);
        if (bits && readOnly) bits |= attr::kReadOnly;
        // Quiet where the file system keeps no extended attributes.
        detail::StoreDosBitsAt(r.Parent(), r.name.c_str(), path, bits);
    }

    Listing List(const std::string& pattern, uint32_t mask) override {
        std::size_t cut = pattern.find_last_of("\\/");
        std::string folder, name;
        if (cut == std::string::npos) {
            if (pattern.size() >= 2 && pattern[1] == ':') {
                folder = pattern.substr(0, 2) + "\\";
                name = pattern.substr(2);
            } else {
                ThrowError(err::kBadFileName, "Bad file name (not an absolute path)", pattern);
            }
        } else {
            folder = pattern.substr(0, cut + 1);
            name = pattern.substr(cut + 1);
        }
        Located r = Locate(folder);
        if (!r.exists) {
            if (!r.parentExists && r.parentError != ENOENT) ThrowErrno(r.parentError, pattern);
            ThrowErrno(ENOENT, pattern, true);
        }
        // The folder asked for may itself be a link to a folder where links
        // are followed (a root that is a link); below a root it may not.
        int dfd = r.OpenEntry(O_RDONLY | O_DIRECTORY);
        if (dfd < 0) {
            const int error = errno;
            if (error == ELOOP && r.links == detail::Links::Refuse)
                detail::ThrowLinkInPath(pattern);
            ThrowErrno(error, pattern, error == ENOENT);
        }
        return detail::ListFolder(dfd, folder, detail::NamePattern(name), mask);
    }

    std::optional<EntryInfo> Stat(const std::string& path, bool followLink) override {
        Located r = Locate(path);
        if (!r.exists) {
            if (!r.parentExists && r.parentError != ENOENT) ThrowErrno(r.parentError, path);
            return std::nullopt;
        }
        struct stat st = r.st;
        // Below a root a link is never followed, not even to look.
        const bool follow = followLink && r.links == detail::Links::Follow;
        if (follow && S_ISLNK(st.st_mode) && fstatat(r.Parent(), r.name.c_str(), &st, 0) != 0) {
            if (errno == ENOENT) return std::nullopt;
            ThrowErrno(errno, path);
        }
        EntryInfo info;
        info.attributes = detail::AttributesFromStat(st, 0, IsDotName(r.name));
        info.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        info.lastWriteTime = UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        info.device = st.st_dev;
        info.inode = detail::TypeKeepsInodes(r.FolderType()) ? st.st_ino : 0;
        if (S_ISDIR(st.st_mode)) {
            UniqueFd self(r.OpenEntry(O_PATH | O_DIRECTORY | (follow ? 0 : O_NOFOLLOW)));
            struct stat parent {};
            if (self.Valid() && fstatat(self.Get(), "..", &parent, 0) == 0)
                info.mountTop = parent.st_dev != st.st_dev || parent.st_ino == st.st_ino;
        }
        return info;
    }

    CopyResult CopyFile(const std::string& source, const std::string& destination,
                        const CopyProgress& progress = nullptr) override {
        struct stat st {};
        UniqueFd in = OpenSource(source, st);

        std::unique_lock<std::mutex> folderLock(folderLocks_.Of(destination));
        Located dst = detail::LocateFolder(destination);
        if (!dst.parentExists) Missing(dst, destination);
        // A name the folder's names show absent in every letter case (a
        // temporary name, a file new to a folder this run writes into) is
        // created without a look first; O_EXCL still refuses one that
        // appeared meanwhile, which is then looked at as any other.
        const struct stat* folderStat = dst.ParentStat();
        if (!folderStat || detail::KnownNameAt(*folderStat, dst.name) != detail::KnownName::Absent)
            detail::Probe(dst);
        const mode_t mode = st.st_mode & 07777;
        bool created = true;
        // Only a new name changes the folder; it is recorded as soon as it
        // exists, not after the content is in.
        std::optional<detail::FolderChange> change;
        if (!dst.exists) change.emplace(dst.Parent(), dst.ParentStat(), dst.name);
        UniqueFd out(dst.OpenEntry(O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode | S_IWUSR));
        if (!out.Valid() && errno == EEXIST && !dst.Probed()) {
            change.reset();
            detail::Probe(dst);
            if (!dst.exists) change.emplace(dst.Parent(), dst.ParentStat(), dst.name);
            out.Reset(dst.OpenEntry(O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode | S_IWUSR));
        }
        if (!out.Valid() && errno == EEXIST) {
            created = false;
            out.Reset(dst.OpenEntry(O_WRONLY | O_NOFOLLOW | O_NONBLOCK));
        }
        if (!out.Valid()) OpenFailed(dst, errno, destination);
        if (created && change) change->Added(dst.AfterChange(change->Tracked()));
        if (!created) {
            // A copy onto the source itself (the same name in another case,
            // or another link to the same file) would truncate the source.
            struct stat existing {};
            if (fstat(out.Get(), &existing) != 0) ThrowErrno(errno, destination);
            // Nor is a pipe or device written into in place of a file.
            if (!S_ISREG(existing.st_mode)) NotAFile(destination);
            if (existing.st_dev == st.st_dev && existing.st_ino == st.st_ino)
                ThrowError(err::kPermissionDenied,
                           "Permission denied (source and destination are the same file)",
                           destination);
            if (ftruncate(out.Get(), 0) != 0) ThrowErrno(errno, destination);
        }
        folderLock.unlock();
        try {
            CopyResult result = detail::CopyOpenFile(in.Get(), st, out.Get(), source, destination,
                                                     dst.host, dst.FolderKeepsTimes(), progress);
            if (::close(out.Release()) != 0 && errno != EINTR) ThrowErrno(errno, destination);
            return result;
        } catch (...) {
            folderLock.lock();
            if (created && unlinkat(dst.Parent(), dst.name.c_str(), 0) == 0 && change)
                change->Removed(dst.AfterChange(change->Tracked()));
            throw;
        }
    }

    std::unique_ptr<UnnamedCopy> CopyUnnamed(const std::string& source, const std::string& beside,
                                             const CopyProgress& progress = nullptr) override {
        // Only below a root, in a local file system known to keep a file's
        // times (where a link keeps them too), and where a file without a
        // name can later be named; elsewhere the caller copies to a name.
        Located dst = detail::LocateFolder(beside);
        const detail::OpenRoot* root = dst.Root();
        if (!root || root->unnamedFilesMissing.load(std::memory_order_relaxed)) return nullptr;
        if (!dst.parentExists) Missing(dst, beside);
        if (!dst.FolderKeepsTimes()) return nullptr;
        if (LinkWays::Known() == LinkWays::kNone) return nullptr;
        const struct stat* folder = dst.ParentStat();
        if (!folder) ThrowErrno(errno, beside);

        struct stat st {};
        UniqueFd in = OpenSource(source, st);
        // The folder itself opened for a file without a name: no name is
        // made or looked at, so neither the folder's lock nor its cached
        // names are needed (a copy of another thread renaming into that
        // folder meanwhile does not wait for this one).
        UniqueFd out(openat(dst.Parent(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                            (st.st_mode & 07777) | S_IWUSR));
        if (!out.Valid()) {
            const int error = errno;
            // Refused by the file system or the kernel (an old kernel takes
            // the flag for a folder open): not asked again below this root.
            if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS) {
                root->unnamedFilesMissing.store(true, std::memory_order_relaxed);
                return nullptr;
            }
            ThrowErrno(error, beside, error == ENOENT);
        }
        if (LinkWays::Check(out.Get()) == LinkWays::kNone) return nullptr;
        auto copy = std::make_unique<RealUnnamedCopy>();
        copy->result =
            detail::CopyOpenFile(in.Get(), st, out.Get(), source, beside, dst.host, true, progress);
        copy->fd = std::move(out);
        copy->device = folder->st_dev;
        copy->folder = folder->st_ino;
        return copy;
    }

    void NameCopy(UnnamedCopy& copy, const std::string& destination) override {
        auto* made = dynamic_cast<RealUnnamedCopy*>(&copy);
        if (!made || !made->fd.Valid())
            ThrowError(err::kPathFileAccess,
                       "Path/File access error (not a copy of this file system waiting for its "
                       "name)",
                       destination);
        std::lock_guard<std::mutex> folderLock(folderLocks_.Of(destination));
        Located dst = detail::LocateFolder(destination);
        if (!dst.parentExists) Missing(dst, destination);
        const struct stat* folder = dst.ParentStat();
        if (!folder) ThrowErrno(errno, destination);
        // The path now reaches another folder than the one the copy was
        // made in (that one was moved or replaced): the copy goes nowhere.
        if (folder->st_dev != made->device || folder->st_ino != made->folder)
            ThrowError(err::kPathFileAccess,
                       "Path/File access error (its folder was moved or replaced during the copy)",
                       destination);
        // A name the folder's names show absent in every letter case is
        // linked without a look first; the link still refuses one that
        // appeared meanwhile. Another letter case of the name is as much
        // in the way as the name itself.
        if (detail::KnownNameAt(*folder, dst.name) != detail::KnownName::Absent) {
            detail::Probe(dst);
            if (dst.exists) ThrowErrno(EEXIST, destination);
        }
        detail::FolderChange change(dst.Parent(), dst.ParentStat(), dst.name);
        if (LinkWays::Link(made->fd.Get(), dst.Parent(), dst.name.c_str()) != 0) {
            const int error = errno;
            // The file system (or a policy over it) makes files without a
            // name but refuses to link them: this copy fails, naming its
            // file, and the next ones below the root get names of their own.
            if (error == EPERM || error == EOPNOTSUPP || error == EXDEV) {
                if (const detail::OpenRoot* root = dst.Root())
                    root->unnamedFilesMissing.store(true, std::memory_order_relaxed);
            }
            ThrowErrno(error, destination, error == ENOENT);
        }
        change.Added(dst.AfterChange(change.Tracked()));
        // The file has its name: its descriptor is of no more use.
        made->fd.Reset();
    }

    void DeleteFile(const std::string& path) override {
        std::lock_guard<std::mutex> folderLock(folderLocks_.Of(path));
        Located r = Locate(path);
        if (!r.exists) Missing(r, path);
        if (S_ISDIR(r.st.st_mode)) ThrowErrno(EISDIR, path);
        detail::FolderChange change(r.Parent(), r.ParentStat(), r.name);
        detail::UniqueFd held = detail::HoldAcrossRemoval(r, r.name);
        if (unlinkat(r.Parent(), r.name.c_str(), 0) != 0) ThrowErrno(errno, path);
        detail::ReleaseLater(std::move(held));
        change.Removed(r.AfterChange(change.Tracked()));
    }

    void CreateFolder(const std::string& path) override {
        std::lock_guard<std::mutex> folderLock(folderLocks_.Of(path));
        Located r = Locate(path);
        if (r.exists)
            ThrowError(err::kPathFileAccess, "Path/File access error (the name exists)", path);
        if (!r.parentExists) {
            if (r.parentError != ENOENT) ThrowErrno(r.parentError, path);
            ThrowErrno(ENOENT, path, true);
        }
        detail::FolderChange change(r.Parent(), r.ParentStat(), r.name);
        if (mkdirat(r.Parent(), r.name.c_str(), 0777) != 0) {
            if (errno == EEXIST)
                ThrowError(err::kPathFileAccess, "Path/File access error (the name exists)", path);
            ThrowErrno(errno, path, true);
        }
        change.Added(r.AfterChange(change.Tracked()));
        // Made just now, so known empty unless its times tell otherwise:
        // the first file put into it needs no reading of it.
        struct statx made {};
        if (statx(r.Parent(), r.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                  &made) == 0)
            detail::FolderMadeEmpty(made);
    }

    void RemoveFolder(const std::string& path) override {
        std::lock_guard<std::mutex> folderLock(folderLocks_.Of(path));
        Located r = Locate(path);
        if (!r.exists) {
            if (!r.parentExists && r.parentError != ENOENT) ThrowErrno(r.parentError, path);
            ThrowErrno(ENOENT, path, true);
        }
        if (!S_ISDIR(r.st.st_mode)) ThrowErrno(ENOTDIR, path);
        detail::FolderChange change(r.Parent(), r.ParentStat(), r.name);
        if (unlinkat(r.Parent(), r.name.c_str(), AT_REMOVEDIR) != 0) ThrowErrno(errno, path);
        LetGoAt(r);
        change.Removed(r.AfterChange(change.Tracked()));
    }

    void Rename(const std::string& from, const std::string& to, bool replace) override {
        TwoFolderLock folderLock(folderLocks_.Of(from), folderLocks_.Of(to));
        Located src = detail::LocateFolder(from);
        Located dst = detail::LocateFolder(to, &src);
        // When the folders' names tell it (a temporary file just written,
        // renamed to a name that is new, or over the one it replaces), the
        // entries are not looked at first; the rename itself still refuses
        // a name that appeared meanwhile.
        bool known = false;
        if (src.parentExists && dst.parentExists && !EqualsNoCase(src.host, dst.host)) {
            const struct stat* from_ = src.ParentStat();
            const struct stat* to_ = dst.ParentStat();
            detail::KnownName here = detail::KnownName::Unknown;
            detail::KnownName there = detail::KnownName::Unknown;
            if (from_ && to_ && src.Parent() == dst.Parent()) {
                // One folder (a temporary file beside its target): one look.
                detail::KnownNamesAt(*from_, src.name, here, dst.name, there);
            } else if (from_ && to_) {
                here = detail::KnownNameAt(*from_, src.name);
                if (here == detail::KnownName::Exact) there = detail::KnownNameAt(*to_, dst.name);
            }
            known = here == detail::KnownName::Exact &&
                    (there == detail::KnownName::Absent ||
                     (replace && there == detail::KnownName::Exact));
        }
        if (!known) {
            detail::Probe(src);
            if (!src.exists) Missing(src, from);
            detail::Probe(dst);
        }
        if (!dst.parentExists) Missing(dst, to);
        std::string target = dst.name;
        bool noReplace = !replace;
        if (dst.exists) {
            if (dst.host == src.host) {
                // The same entry: a change of letter case only (or none).
                target = LastAsWritten(to);
                if (target == src.name) return;
                noReplace = false;
            } else if (!replace) {
                ThrowErrno(EEXIST, to);
            }
        }
        detail::RenameChange change(src.Parent(), src.ParentStat(), src.name, dst.Parent(),
                                    dst.ParentStat(), target);
        // What a rename that worked changed: a folder renamed may hold held
        // ones; both folders' names.
        auto done = [&] {
            LetGoAt(src);
            LetGoAt(dst);
            const bool sameFolder = src.Parent() == dst.Parent();
            const struct stat* fromAfter =
                src.AfterChange(change.FromTracked() || (sameFolder && change.ToTracked()));
            const struct stat* toAfter =
                sameFolder ? fromAfter : dst.AfterChange(change.ToTracked());
            change.Done(fromAfter, toAfter);
        };
        const detail::OpenRoot* root = dst.Root();
        bool flagRefused = false;
        if (noReplace) {
            if (!root || !root->noReplaceRenameMissing.load(std::memory_order_relaxed)) {
                if (renameat2(src.Parent(), src.name.c_str(), dst.Parent(), target.c_str(),
                              RENAME_NOREPLACE) == 0) {
                    done();
                    return;
                }
                const int error = errno;
                // The name that appeared meanwhile is the one named.
                if (error == EEXIST) ThrowErrno(EEXIST, to);
                if (error == ENOENT && !src.Probed()) {
                    detail::Probe(src);
                    if (!src.exists) Missing(src, from);
                }
                if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
                    RenameFailed(error, from, to);
                flagRefused = true;
            }
            // The file system cannot refuse by itself: look first.
            struct stat st {};
            if (fstatat(dst.Parent(), target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                ThrowErrno(EEXIST, to);
        }
        // The file replaced, if any, is freed on the release thread.
        detail::UniqueFd replaced;
        if (replace && dst.host != src.host) replaced = detail::HoldAcrossRemoval(dst, target);
        if (renameat(src.Parent(), src.name.c_str(), dst.Parent(), target.c_str()) != 0) {
            if (errno == ENOENT && !src.Probed()) {
                detail::Probe(src);
                if (!src.exists) Missing(src, from);
                errno = ENOENT;
            }
            if (errno == ENOSYS || errno == ENOTSUP)
                ThrowError(err::kPathFileAccess,
                           "Path/File access error (the file system cannot rename entries)", to);
            RenameFailed(errno, from, to);
        }
        // EINVAL means a bad rename as well (a folder into itself); only a
        // plain rename that worked where the flag was refused shows that the
        // flag is what is missing.
        if (flagRefused && root)
            root->noReplaceRenameMissing.store(true, std::memory_order_relaxed);
        detail::ReleaseLater(std::move(replaced));
        done();
    }

    void SetLastWriteTime(const std::string& path, int64_t fileTime) override {
        Located r = Locate(path);
        if (!r.exists) Missing(r, path);
        int64_t s = 0, ns = 0;
        FileTimeToUnix(fileTime, s, ns);
        // The access time is given as it is: some file systems take a time
        // left out as "now" for both.
        struct timespec times[2];
        times[0] = r.st.st_atim;
        times[1].tv_sec = static_cast<time_t>(s);
        times[1].tv_nsec = static_cast<long>(ns);
        // A fresh copy mostly has the time already.
        if (r.st.st_mtim.tv_sec == times[1].tv_sec && r.st.st_mtim.tv_nsec == times[1].tv_nsec)
            return;
        if (utimensat(r.Parent(), r.name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            ThrowErrno(errno, path);
    }

    std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
        Located r = Locate(path);
        int flags = 0;
        switch (mode) {
            case OpenMode::Read:
                flags |= O_RDONLY;
                break;
            case OpenMode::Write:
                flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
                break;
            case OpenMode::Append:
                flags |= O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
                break;
            case OpenMode::CreateNew:
                if (r.exists) ThrowErrno(EEXIST, path);
                flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
                break;
        }
        if (!r.parentExists) Missing(r, path);
        if (mode != OpenMode::Read && r.exists && S_ISDIR(r.st.st_mode)) ThrowErrno(EISDIR, path);
        // Only a name that did not exist changes the folder.
        std::optional<detail::FolderChange> change;
        if (mode != OpenMode::Read && !r.exists) change.emplace(r.Parent(), r.ParentStat(), r.name);
        UniqueFd fd(r.OpenEntry(flags, 0666));
        if (!fd.Valid()) OpenFailed(r, errno, path);
        if (change) change->Added(r.AfterChange(change->Tracked()));
        struct stat st {};
        if (fstat(fd.Get(), &st) != 0) ThrowErrno(errno, path);
        if (S_ISDIR(st.st_mode)) ThrowErrno(EISDIR, path);
        int64_t position = mode == OpenMode::Append ? static_cast<int64_t>(st.st_size) : 0;
        return detail::MakePosixFile(fd.Release(), path, mode != OpenMode::Read, position);
    }

    std::string TempPath() override {
        std::string folder = "/tmp";
        const char* env = std::getenv("TMPDIR");
        if (env && env[0] == '/' && std::strchr(env, '\\') == nullptr) folder = env;
        std::string engine = NativeToEngine(folder);
        if (engine.back() != '\\') engine.push_back('\\');
        return engine;
    }

    std::string CreateUniqueFile(const std::string& folder, const std::string& prefix) override {
        if (prefix.find_first_of("\\/") != std::string::npos ||
            prefix.find('\0') != std::string::npos)
            ThrowError(err::kInvalidArgument, "Invalid procedure call or argument (prefix)",
                       prefix);
        Located r = Locate(folder);
        if (!r.exists) {
            if (!r.parentExists && r.parentError != ENOENT) ThrowErrno(r.parentError, folder);
            ThrowErrno(ENOENT, folder, true);
        }
        if (S_ISLNK(r.st.st_mode) && r.links == detail::Links::Refuse)
            detail::ThrowLinkInPath(folder);
        if (!S_ISDIR(r.st.st_mode)) ThrowErrno(ENOTDIR, folder);
        UniqueFd dir(r.OpenEntry(O_PATH | O_DIRECTORY));
        if (!dir.Valid()) OpenFailed(r, errno, folder);
        std::string base = folder;
        if (base.empty() || (base.back() != '\\' && base.back() != '/')) base.push_back('\\');
        std::random_device device;
        return base +
               detail::CreateNumberedFileAt(dir.Get(), Head(prefix), device() & 0xFFFF, folder);
    }

    void Recycle(const std::string& path) override {
        Located r = Locate(path);
        if (!r.exists) Missing(r, path);
        detail::FolderChange change(r.Parent(), r.ParentStat(), r.name);
        detail::MoveToTrashAt(r.Parent(), r.name, r.host, path);
        LetGoAt(r);
        change.Removed(r.AfterChange(change.Tracked()));
    }

    void RecycleAs(const std::string& path, const std::string& nameInTrash) override {
        if (nameInTrash.empty() || nameInTrash == "." || nameInTrash == ".." ||
            nameInTrash.find('/') != std::string::npos ||
            nameInTrash.find('\0') != std::string::npos) {
            Recycle(path);
            return;
        }
        Located r = Locate(path);
        if (!r.exists) Missing(r, path);
        const std::size_t slash = r.host.rfind('/');
        const std::string recorded =
            (slash == std::string::npos ? std::string() : r.host.substr(0, slash + 1)) +
            nameInTrash;
        detail::FolderChange change(r.Parent(), r.ParentStat(), r.name);
        detail::MoveToTrashAt(r.Parent(), r.name, recorded, path, nameInTrash);
        LetGoAt(r);
        change.Removed(r.AfterChange(change.Tracked()));
    }

    std::optional<std::string> HostPath(const std::string& path) override {
        try {
            return Locate(path).host;
        } catch (const Error&) {
            return std::nullopt;
        }
    }

    std::optional<std::string> ResolvedHostPath(const std::string& path) override {
        std::optional<std::string> host = HostPath(path);
        if (!host) return std::nullopt;
        if (char* real = ::realpath(host->c_str(), nullptr)) {
            std::string resolved(real);
            std::free(real);
            return resolved;
        }
        return host;
    }

    void ConfineTo(const std::vector<std::string>& roots) override {
        detail::ConfineToRoots(roots);
        detail::ResetNotices();
    }

    void HoldFolders(bool hold) override { detail::HoldFolders(hold); }

    std::vector<Notice> TakeNotices() override { return detail::TakeRecordedNotices(); }

  private:
    FolderLocks folderLocks_;

    // A copy without a name: its open file, and the folder it was made in.
    struct RealUnnamedCopy : UnnamedCopy {
        UniqueFd fd;
        dev_t device = 0;
        ino_t folder = 0;
    };

    // Opens the source of a copy and takes its fstat (`st`): a regular
    // file, never a link, pipe or device.
    static UniqueFd OpenSource(const std::string& source, struct stat& st) {
        // The source is opened by its name as written; only when that fails
        // is it looked at (its letter case resolved, the reason told as
        // before).
        Located src = detail::LocateFolder(source);
        UniqueFd in;
        // Never waiting to open: a pipe or device is refused below, not
        // waited on for ever (a regular file is not affected).
        constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
        if (src.parentExists) in.Reset(src.OpenEntry(kReadFlags));
        if (!in.Valid() && (!src.parentExists || errno != ELOOP)) {
            detail::Probe(src);
            if (!src.exists) Missing(src, source);
            in.Reset(src.OpenEntry(kReadFlags));
        }
        if (!in.Valid()) {
            if (errno == ELOOP) OpenFailed(src, ELOOP, source);
            ThrowErrno(errno, source);
        }
        if (fstat(in.Get(), &st) != 0) ThrowErrno(errno, source);
        if (S_ISDIR(st.st_mode)) ThrowErrno(EISDIR, source);
        if (!S_ISREG(st.st_mode)) NotAFile(source);
        return in;
    }

    // The held folders at or below an entry this process renamed or removed
    // are reached anew (HeldFolders.h).
    static void LetGoAt(const Located& r) {
        if (!r.Root()) return;
        if (r.Relative().empty()) {
            detail::LetGoOfFoldersAt(r.Root(), r.name);
        } else {
            // (Made in a buffer of the thread: a rename into place does this
            // for every file.)
            thread_local std::string entry;
            entry.assign(r.Relative()).append("/").append(r.name);
            detail::LetGoOfFoldersAt(r.Root(), entry);
        }
    }

    // A missing folder or a name too long is the destination's fault.
    [[noreturn]] static void RenameFailed(int error, const std::string& from,
                                          const std::string& to) {
        const bool destination = error == ENOENT || error == ENAMETOOLONG;
        ThrowErrno(error, destination ? to : from, error == ENOENT);
    }

    // Changes the mode bits of an entry known not to be a link, without
    // following one put in its place meanwhile where the host can refuse.
    static bool ChangeMode(const Located& r, mode_t mode) {
        if (fchmodat(r.Parent(), r.name.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0) return true;
        if (errno != ENOTSUP && errno != EOPNOTSUPP) return false;
        // Without /proc the C library cannot change the mode without
        // following a link: the entry is looked at once more first.
        struct stat st {};
        if (fstatat(r.Parent(), r.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISLNK(st.st_mode)) {
            errno = ELOOP;
            return false;
        }
        return fchmodat(r.Parent(), r.name.c_str(), mode, 0) == 0;
    }
};

}  // namespace

namespace detail {

std::string CreateNumberedFileAt(int dirFd, const std::string& head, uint32_t first,
                                 const std::string& engineFolder) {
    uint32_t number = first & 0xFFFF;
    for (uint32_t tries = 0; tries < 0x10000; ++tries, number = (number + 1) & 0xFFFF) {
        if (number == 0) continue;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(number));
        std::string name = head + hex + ".tmp";
        FolderChange change(dirFd, nullptr, name);
        int fd =
            openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            change.Added();
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) ThrowErrno(errno, engineFolder, errno == ENOENT);
    }
    ThrowError(err::kPathFileAccess, "Path/File access error (no unique name is left)",
               engineFolder);
}

}  // namespace detail

std::string CreateNumberedFile(const std::string& hostFolder, const std::string& head,
                               uint32_t first, const std::string& engineFolder) {
    UniqueFd dir(open(hostFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid()) ThrowErrno(errno, engineFolder, errno == ENOENT);
    return detail::CreateNumberedFileAt(dir.Get(), head, first, engineFolder);
}

void FileSystem::NameCopy(UnnamedCopy& copy, const std::string& destination) {
    (void)copy;
    ThrowError(err::kPathFileAccess,
               "Path/File access error (the file system makes no copies without a name)",
               destination);
}

std::shared_ptr<FileSystem> RealFileSystem() {
    static std::shared_ptr<FileSystem> instance = std::make_shared<RealFs>();
    return instance;
}

}  // namespace kelvo::platform
