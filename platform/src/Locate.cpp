/*
 * Resolves an engine path in two stages: LocateFolder opens the folder and splits off the last
 * name, then Probe stats that name and, on a miss, searches the folder without regard to case.
 * LocateFolder normalizes the host path, picks a base descriptor (a root's or that of "/") and
 * tries the cheap sources of the folder first: the base itself, the caller's `near` entry, a held
 * folder, one open of the whole path, and last a walk component by component. Stats taken on the
 * way stay in Located for later calls.
 */
#include "Locate.h"

#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "ConfinedRoots.h"
#include "NameCache.h"
#include "PlatformInternal.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/Paths.h"

namespace kelvo::platform::detail {

namespace {

std::string NativeOrThrow(std::string_view enginePath) {
    std::optional<std::string> native = EngineToNative(enginePath);
    if (!native)
        ThrowError(err::kPathNotFound, "Path not found (no host folder for this drive or share)",
                   enginePath);
    return std::move(*native);
}

// The components of a host path; empty ones and "." fall away.
std::vector<std::string_view> Parts(std::string_view path) {
    // The views point into the text of `path`, which must outlive them. "/a/./b/" gives "a" and
    // "b".
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string_view::npos) next = path.size();
        std::string_view part = path.substr(pos, next - pos);
        if (!part.empty() && part != ".") parts.push_back(part);
        pos = next + 1;
    }
    return parts;
}

// Whether a host path is already as JoinParts(Parts(path)) gives it: "/",
// or '/' and components between single '/', none "." and no '/' at the end.
bool IsJoined(std::string_view path) {
    if (path.empty() || path[0] != '/') return false;
    if (path.size() == 1) return true;
    // Tested before the loop: with no '/' at the end, each '/' found there has a character after
    // it, so path[i + 1] stays in range.
    if (path.back() == '/') return false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        if (path[i + 1] == '/') return false;
        // The size test catches a "." that ends the path and also keeps path[i + 2] in range.
        // "/.git" passes, since neither the end nor a '/' follows its dot.
        if (path[i + 1] == '.' && (i + 2 == path.size() || path[i + 2] == '/')) return false;
    }
    return true;
}

std::string JoinParts(const std::vector<std::string_view>& parts) {
    // No parts give "/", so the result is never empty and LocateFolder may cut off its first
    // character.
    std::string host = "/";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) host.push_back('/');
        host.append(parts[i]);
    }
    return host;
}

// "/" open once: the folder paths below no root are reached from.
int TopFolder() {
    // A failed open is kept too; LocateFolder tests for the negative value when no root has taken
    // its place.
    static const int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

// The folder holding the last of `parts` (all but the last, below `base`),
// walked one component at a time with letter case resolved where a
// component does not exist as written. `resolved` gets the names found.
int WalkNoCase(int base, const std::vector<std::string_view>& parts, Links links,
               std::string_view enginePath, std::vector<std::string>& resolved, int& error) {
    // Owns the newest folder opened, while `current` is what the next open starts from. `base`
    // belongs to the caller and never goes in here.
    UniqueFd held;
    int current = base;
    std::string name;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        name.assign(parts[i]);
        int next = OpenOne(current, name.c_str(), O_PATH | O_DIRECTORY, 0, links);
        if (next < 0 && errno == ENOENT) {
            struct stat st {};
            std::optional<std::string> match;
            // The cache of names needs this stat: it tells which folder is meant and whether a
            // stored reading still holds.
            if (fstat(current, &st) == 0) match = FindNoCaseAt(current, st, name);
            if (match) {
                name = std::move(*match);
                next = OpenOne(current, name.c_str(), O_PATH | O_DIRECTORY, 0, links);
            } else {
                // The fstat or the search may have left another errno; the tests below have to see
                // a plain miss.
                errno = ENOENT;
            }
        }
        if (next < 0) {
            if (errno == ELOOP && links == Links::Refuse) ThrowLinkInPath(enginePath);
            // A file where a folder should be: the path does not exist.
            error = errno == ENOTDIR ? ENOENT : errno;
            return -1;
        }
        // The previous folder is let go only now, when the next one has been opened from it.
        held.Reset(next);
        current = next;
        // Added after the open worked, so on a failure `resolved` holds just the folders reached,
        // and LocateFolder fills in the rest as written.
        resolved.push_back(std::move(name));
    }
    // No folder was walked: the base is opened anew, so that the caller owns the result as in the
    // other case.
    if (current == base) return openat(base, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return held.Release();
}

}  // namespace

void ThrowLinkInPath(std::string_view enginePath) {
    ThrowError(err::kPathFileAccess,
               "Path/File access error (a folder in the path is a symbolic link; nothing is done "
               "through it)",
               enginePath);
}

std::string HostAsWritten(std::string_view enginePath) {
    return JoinParts(Parts(NativeOrThrow(enginePath)));
}

int Located::OpenEntry(int flags, mode_t mode) const {
    return OpenOne(parentFd_, name.c_str(), flags, mode, links);
}

const struct stat* Located::ParentStat() const {
    if (!parentExists) return nullptr;
    // A failed fstat is remembered as well and not tried again here. The pointer returned leads to
    // a member, so SetParentStat and AfterChange alter what it shows.
    if (!statTaken_) {
        statTaken_ = true;
        statOk_ = fstat(parentFd_, &parentStat_) == 0;
    }
    return statOk_ ? &parentStat_ : nullptr;
}

unsigned long Located::FolderType() const {
    if (!parentExists) return 0;
    if (held_) {
        // A negative type means not asked yet, here and for the root below.
        if (held_->fileSystemType < 0)
            held_->fileSystemType = static_cast<int64_t>(FileSystemType(parentFd_));
        return static_cast<unsigned long>(held_->fileSystemType);
    }
    if (root_ && root_->fd.Valid() && parentFd_ == root_->fd.Get()) {
        // Relaxed order is enough: no other data depends on the value, and threads that ask at the
        // same time each store their own answer for the same descriptor.
        int64_t type = root_->fileSystemType.load(std::memory_order_relaxed);
        if (type < 0) {
            type = static_cast<int64_t>(FileSystemType(parentFd_));
            root_->fileSystemType.store(type, std::memory_order_relaxed);
        }
        return static_cast<unsigned long>(type);
    }
    return FileSystemType(parentFd_);
}

bool Located::FolderKeepsTimes() const {
    return TypeKeepsTimes(FolderType());
}

bool Located::FolderFreesAtLastClose() const {
    return TypeFreesAtLastClose(FolderType());
}

void Located::SetParent(UniqueFd owned, int fd) {
    // `owned` is empty when the descriptor belongs to a root, a held folder or TopFolder; `fd` is
    // then used without being closed by this object.
    owned_ = std::move(owned);
    parentFd_ = fd;
    parentExists = true;
}

void Located::SetParentStat(const struct stat& st) {
    statTaken_ = true;
    statOk_ = true;
    parentStat_ = st;
}

const struct stat* Located::AfterChange(bool needed) {
    if (!parentExists || (!needed && !held_)) return nullptr;
    statTaken_ = true;
    // Taken anew even when a stat is at hand, since the change has moved the folder's times.
    statOk_ = fstat(parentFd_, &parentStat_) == 0;
    if (!statOk_) return nullptr;
    if (held_) held_->st = parentStat_;
    return &parentStat_;
}

Located LocateFolder(std::string_view enginePath, const Located* near) {
    std::string native = NativeOrThrow(enginePath);
    Located r;
    // The usual, already normalized path is moved over without building a list of parts.
    r.host = IsJoined(native) ? std::move(native) : JoinParts(Parts(native));

    int base = TopFolder();
    std::string_view below = std::string_view(r.host).substr(1);
    std::string_view rest;
    std::shared_ptr<const OpenRoot> root = RootBelow(r.host, rest);
    if (root) {
        r.links = Links::Refuse;
        // keepRoot_ shares the ownership and root_ is the typed pointer to the same object, valid
        // as long as keepRoot_ is set.
        r.keepRoot_ = root;
        r.root_ = root.get();
        // The root itself could not be opened: its stored error is passed on, and probed_ keeps
        // Probe from looking further.
        if (!root->fd.Valid()) {
            r.parentError = root->error;
            r.name.assign(Parts(rest).back());
            r.probed_ = true;
            return r;
        }
        base = root->fd.Get();
        below = rest;
    }
    // Tested only after a root may have replaced the base, so a path below an open root works even
    // when "/" could not be opened.
    if (base < 0) ThrowErrno(EBADF, enginePath);
    // `below` went through JoinParts (or is as it would give it): its
    // components are the pieces between single '/', none empty or ".".
    if (below.empty()) {  // "/" itself
        // Also reached when nothing is left below a root. Entry and folder are the same here, so
        // one fstat serves for both.
        r.SetParent(UniqueFd(), base);
        r.name = ".";
        r.exists = fstat(base, &r.st) == 0;
        if (r.exists) r.SetParentStat(r.st);
        r.probed_ = true;
        return r;
    }

    // For "a/b/c.txt" the cut is at 3, `last` is "c.txt" and `folder` is "a/b".
    const std::size_t cut = below.rfind('/');
    const std::string_view last = cut == std::string_view::npos ? below : below.substr(cut + 1);
    const std::string_view folder =
        cut == std::string_view::npos ? std::string_view() : below.substr(0, cut);
    r.name.assign(last);
    if (root) r.relative_.assign(folder);

    if (cut == std::string_view::npos) {
        r.SetParent(UniqueFd(), base);  // directly in the root (or in "/")
        return r;
    }
    // A folder this run of changes reached before and that is as it left
    // it (HeldFolders.h).
    struct stat now {};
    // The folder is compared as text, so the same folder written in another letter case takes the
    // longer way below. The stat of `near` is taken over without a new fstat.
    if (root && near && near->held_ && near->root_ == root.get() && near->relative_ == folder &&
        near->ParentStat()) {
        r.SetParent(UniqueFd(), near->held_->fd.Get());
        r.SetParentStat(*near->ParentStat());
        r.held_ = near->held_;
        return r;
    }
    if (root) {
        if (std::shared_ptr<HeldFolder> held = ReuseFolder(root.get(), folder, now)) {
            r.SetParent(UniqueFd(), held->fd.Get());
            r.SetParentStat(now);
            r.held_ = std::move(held);
            return r;
        }
    }
    // The text went through Parts and JoinParts: the folder part holds
    // no empty or "." component.
    UniqueFd fd(OpenBeneath(base, folder, O_PATH | O_DIRECTORY, 0, r.links));
    if (fd.Valid()) {
        // The stat goes with the descriptor into the held folder. If KeepFolder gives null, `fd`
        // is used as an ordinary owned parent at the end.
        if (root && HoldingFolders() && fstat(fd.Get(), &now) == 0) {
            if (std::shared_ptr<HeldFolder> held = KeepFolder(root, folder, fd, now)) {
                r.SetParent(UniqueFd(), held->fd.Get());
                r.SetParentStat(now);
                r.held_ = std::move(held);
                return r;
            }
        }
    } else {
        const int error = errno;
        if (error == ELOOP && r.links == Links::Refuse) ThrowLinkInPath(enginePath);
        // Only a missing component can be a matter of letter case; an error such as EACCES is
        // reported without a walk.
        if (error != ENOENT && error != ENOTDIR) {
            r.parentError = error;
            r.probed_ = true;
            return r;
        }
        // A miss: the folders walked one by one, letter case resolved.
        const std::vector<std::string_view> parts = Parts(below);
        std::vector<std::string> resolved;
        int walkError = ENOENT;
        fd.Reset(WalkNoCase(base, parts, r.links, enginePath, resolved, walkError));
        // The host path as found, the rest as written.
        std::string host = root ? root->host : std::string();
        // With "Docs/Old/a.txt" asked for and "docs/old" on disk, this appends "/docs/old/a.txt";
        // had the walk stopped after "docs", it would append "/docs/Old/a.txt".
        for (std::size_t i = 0; i < parts.size(); ++i)
            host.append("/").append(i < resolved.size() ? std::string_view(resolved[i]) : parts[i]);
        r.host = std::move(host);
        if (!fd.Valid()) {
            r.parentError = walkError;
            r.probed_ = true;
            return r;
        }
    }
    // Read before the move: the order in which the arguments of a call are evaluated is not fixed.
    const int raw = fd.Get();
    r.SetParent(std::move(fd), raw);
    return r;
}

void Probe(Located& r) {
    if (r.probed_) return;
    // Set before the look, so that a miss or a failure is not looked up again.
    r.probed_ = true;
    if (!r.parentExists) return;
    const int dir = r.Parent();
    if (fstatat(dir, r.name.c_str(), &r.st, AT_SYMLINK_NOFOLLOW) == 0) {
        r.exists = true;
        return;
    }
    if (errno != ENOENT) return;  // the operation tells why
    const struct stat* folderStat = r.ParentStat();
    if (!folderStat) return;
    std::optional<std::string> match = FindNoCaseAt(dir, *folderStat, r.name);
    if (!match) return;
    struct stat st {};
    // Gone since the folder was read: as absent as any other miss.
    if (fstatat(dir, match->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    // `host` ends with the name as written. It is cut by that name's length before r.name changes,
    // since the match may have another length in bytes.
    r.host.resize(r.host.size() - r.name.size());
    r.host.append(*match);
    r.name = std::move(*match);
    r.st = st;
    r.exists = true;
}

Located Locate(std::string_view enginePath) {
    Located r = LocateFolder(enginePath);
    Probe(r);
    return r;
}

}  // namespace kelvo::platform::detail
