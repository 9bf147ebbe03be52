#include "kelvo/platform/Trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "PlatformInternal.h"
#include "RealFileSystemImpl.h"
#include "kelvo/platform/Error.h"

namespace kelvo::platform {

namespace {

using detail::ThrowErrno;

std::string Parent(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string Base(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A folder we own that is a real folder (not a link): made with 0700 when
// missing.
bool EnsurePrivateFolder(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (lstat(path.c_str(), &st) != 0) return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

bool EnsureFolders(const std::string& path) {
    if (path.empty() || path == "/") return true;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (!EnsureFolders(Parent(path))) return false;
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Where an entry lives: its mount (the mount id where the kernel reports
// one, which also tells bind mounts of one file system apart) and device.
struct Place {
    dev_t device{};
    uint64_t mount = 0;
    bool haveMount = false;
};

// The place of the entry `name` in the folder open as `dirFd`.
bool PlaceOfAt(int dirFd, const char* name, Place& place) {
    struct statx sx {};
    if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) == 0) {
        place.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        place.haveMount = (sx.stx_mask & STATX_MNT_ID) != 0;
        place.mount = sx.stx_mnt_id;
        return true;
    }
    struct stat st {};
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    place.device = st.st_dev;
    place.haveMount = false;
    return true;
}

bool PlaceOf(const std::string& path, bool followLink, Place& place) {
    struct statx sx {};
    int flags = followLink ? 0 : AT_SYMLINK_NOFOLLOW;
    if (statx(AT_FDCWD, path.c_str(), flags, STATX_MNT_ID, &sx) == 0) {
        place.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        place.haveMount = (sx.stx_mask & STATX_MNT_ID) != 0;
        place.mount = sx.stx_mnt_id;
        return true;
    }
    struct stat st {};
    if ((followLink ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return false;
    place.device = st.st_dev;
    place.haveMount = false;
    return true;
}

bool SameMount(const Place& a, const Place& b) {
    if (a.haveMount && b.haveMount) return a.mount == b.mount;
    return a.device == b.device;
}

// The place of a path, or of its nearest existing ancestor.
bool PlaceOfNearest(std::string path, Place& place) {
    for (;;) {
        if (PlaceOf(path, true, place)) return true;
        if (path == "/") return false;
        path = Parent(path);
    }
}

// The top folder of the mount that holds `path`: the highest ancestor on
// the same mount.
std::string MountTop(const std::string& path, const Place& place) {
    std::string top = path;
    // Folders deeper than a path can name lie on the mount of the nearest
    // one that can be named (nobody mounts a file system that deep).
    while (top.size() >= 4096 && top != "/") top = Parent(top);
    while (top != "/") {
        std::string up = Parent(top);
        Place above;
        if (!PlaceOf(up, true, above) || !SameMount(above, place)) break;
        top = up;
    }
    return top;
}

std::string LocalDeletionDate() {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char buffer[32];
    strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
}

bool WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string EscapeTrashPath(const std::string& path) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::optional<std::string> HomeTrashFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/Trash";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/Trash";
    return std::nullopt;
}

std::optional<TrashFolder> TopdirTrashFolder(const std::string& topdir) {
    std::string top = topdir == "/" ? "" : topdir;
    std::string uid = std::to_string(getuid());
    // A shared .Trash folder set up by the administrator: it must be a real
    // folder with the sticky bit; a link or a folder without it is ignored.
    std::string shared = top + "/.Trash";
    struct stat st {};
    if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        std::string mine = shared + "/" + uid;
        if (EnsurePrivateFolder(mine)) return TrashFolder{mine, topdir};
    }
    std::string own = top + "/.Trash-" + uid;
    if (EnsurePrivateFolder(own)) return TrashFolder{own, topdir};
    return std::nullopt;
}

namespace {

std::optional<TrashFolder> TrashForPlace(const std::string& hostPath, const Place& entry) {
    if (std::optional<std::string> home = HomeTrashFolder()) {
        Place homePlace;
        if (PlaceOfNearest(*home, homePlace) && SameMount(homePlace, entry))
            return TrashFolder{*home, std::string()};
    }
    return TopdirTrashFolder(MountTop(Parent(hostPath), entry));
}

// Moves the entry `entryName` of the folder open as `dirFd` into `trash`,
// recorded as `hostPath` and named in files/ as `trashName` (its own name
// when empty).
std::string MoveIntoTrashAt(int dirFd, const std::string& entryName, const std::string& hostPath,
                            const TrashFolder& trash, const std::string& enginePath,
                            const std::string& trashName = std::string()) {
    const std::string files = trash.folder + "/files";
    const std::string info = trash.folder + "/info";
    if (!EnsureFolders(files) || !EnsureFolders(info))
        ThrowErrno(errno ? errno : EACCES, enginePath);

    std::string recorded = hostPath;
    if (!trash.topdir.empty() && trash.topdir != "/") {
        const std::string& top = trash.topdir;
        if (hostPath.size() > top.size() && hostPath.compare(0, top.size(), top) == 0 &&
            hostPath[top.size()] == '/')
            recorded = hostPath.substr(top.size() + 1);
    } else if (!trash.topdir.empty()) {
        recorded = hostPath.substr(1);
    }
    const std::string record = "[Trash Info]\nPath=" + EscapeTrashPath(recorded) +
                               "\nDeletionDate=" + LocalDeletionDate() + "\n";

    const std::string& base = trashName.empty() ? entryName : trashName;
    std::string stem = base, extension;
    std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        stem = base.substr(0, dot);
        extension = base.substr(dot);
    }
    for (int n = 1; n < 100000; ++n) {
        std::string name = n == 1 ? base : stem + "." + std::to_string(n) + extension;
        std::string infoPath = info + "/" + name + ".trashinfo";
        // The record is made first and exclusively: it reserves the name.
        int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            ThrowErrno(errno, enginePath);
        }
        bool written = WriteAll(fd, record);
        int writeError = errno;
        if (::close(fd) != 0) written = false;
        if (!written) {
            unlink(infoPath.c_str());
            ThrowErrno(writeError ? writeError : EIO, enginePath);
        }
        std::string target = files + "/" + name;
        if (renameat2(dirFd, entryName.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return name;
        int error = errno;
        if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
            struct stat st {};
            if (lstat(target.c_str(), &st) != 0 &&
                renameat(dirFd, entryName.c_str(), AT_FDCWD, target.c_str()) == 0)
                return name;
            error = errno == 0 ? EEXIST : errno;
        }
        unlink(infoPath.c_str());
        if (error == EEXIST) continue;  // files/ holds the name without a record
        ThrowErrno(error, enginePath);
    }
    ThrowErrno(EEXIST, enginePath);
}

}  // namespace

std::optional<TrashFolder> TrashFor(const std::string& hostPath) {
    Place entry;
    if (!PlaceOf(hostPath, false, entry)) return std::nullopt;
    return TrashForPlace(hostPath, entry);
}

std::string MoveIntoTrash(const std::string& hostPath, const TrashFolder& trash,
                          const std::string& enginePath) {
    int dir = open(Parent(hostPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) ThrowErrno(errno, enginePath);
    try {
        std::string name = MoveIntoTrashAt(dir, Base(hostPath), hostPath, trash, enginePath);
        ::close(dir);
        return name;
    } catch (...) {
        ::close(dir);
        throw;
    }
}

namespace detail {

void MoveToTrashAt(int dirFd, const std::string& name, const std::string& host,
                   const std::string& enginePath, const std::string& trashName) {
    Place entry;
    std::optional<TrashFolder> trash;
    if (PlaceOfAt(dirFd, name.c_str(), entry)) trash = TrashForPlace(host, entry);
    std::string why = "no trash serves this file system";
    for (int attempt = 0; trash && attempt < 2; ++attempt) {
        try {
            MoveIntoTrashAt(dirFd, name, host, *trash, enginePath, trashName);
            return;
        } catch (const Error& e) {
            // A trash that cannot take the entry (on another mount after all,
            // or one we may not write) leaves the trash of the entry's own
            // mount as the way left; anything else is reported.
            if (e.Number() != err::kRenameAcrossDisks && e.Number() != err::kPermissionDenied)
                throw;
            why = "the trash '" + trash->folder + "' cannot take it (" + e.Description() + ")";
        }
        if (!trash->topdir.empty()) break;
        trash = TopdirTrashFolder(MountTop(Parent(host), entry));
        if (!trash)
            why =
                "the home trash lies on another file system and the top of this one "
                "holds no trash we may use";
    }
    // Recycling never turns into deleting: the caller decides what to do
    // with an entry no trash can take (keep it, keep a copy, or refuse).
    throw Error(err::kPathFileAccess,
                "Cannot move '" + enginePath + "' to the trash: " + why + "; it was left in place");
}

}  // namespace detail

}  // namespace kelvo::platform
