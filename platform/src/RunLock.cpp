#include "kelvo/platform/RunLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

#include "PlatformInternal.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/Paths.h"

namespace kelvo::platform {

namespace {

// Whether the lock file lies on a file system of this machine's own disks
// (or memory), that no other host reads. There the lock is seen by every
// run the moment it is written, and after a crash no run that held it is
// alive, so it need not reach the disk before the run goes on. On a network
// or FUSE file system a run on another host must find the whole record.
bool OnlyThisHostReads(int fd) {
    struct statfs st {};
    if (fstatfs(fd, &st) != 0) return false;
    switch (static_cast<unsigned long>(st.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0x01021994:  // tmpfs
        case 0xF2F52010:  // f2fs
            return true;
        default:
            return false;
    }
}

// The first line of every lock file; the last line ends the record, so a
// lock file read while its maker is still writing it is told apart.
constexpr std::string_view kFirstLine = "kelvosync run lock\n";
constexpr std::string_view kLastLine = "end\n";

// How long a lock file may stay incomplete before it counts as left by a run
// that died while making it.
constexpr auto kMakingGrace = std::chrono::seconds(5);

std::string ThisHost() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "unknown";
    return name;
}

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

std::string LockText() {
    std::string text(kFirstLine);
    text += "pid=" + std::to_string(static_cast<long>(getpid())) + "\n";
    text += "host=" + ThisHost() + "\n";
    text += "started=" + UtcNow() + "\n";
    text += kLastLine;
    return text;
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[1024];
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || text.size() > 16384) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

// The holder a lock file names; false when the text is not a whole record.
bool Parse(const std::string& text, LockHolder& holder) {
    if (text.compare(0, kFirstLine.size(), kFirstLine) != 0) return false;
    if (text.size() < kLastLine.size() ||
        text.compare(text.size() - kLastLine.size(), kLastLine.size(), kLastLine) != 0)
        return false;
    std::size_t at = kFirstLine.size();
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "pid") {
            holder.pid = std::strtol(value.c_str(), nullptr, 10);
        } else if (key == "host") {
            holder.host = value;
        } else if (key == "started") {
            holder.started = value;
        }
    }
    holder.thisHost = holder.host == ThisHost();
    return holder.pid > 0;
}

std::string FolderHostPath(const std::string& folder) {
    std::optional<std::string> native = EngineToNative(folder);
    if (!native) {
        throw Error(err::kPathNotFound,
                    "Path not found (" + folder + " maps to no folder of this machine)");
    }
    std::string path = *native;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string LockHostPath(const std::string& folder) {
    std::string path = FolderHostPath(folder);
    if (path != "/") path += '/';
    path += kRunLockName;
    return path;
}

// A folder's last-write time in nanoseconds; -1 when it cannot be read.
int64_t FolderTime(const std::string& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return -1;
    return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

// The folder as the user knows it, for messages.
std::string Shown(const std::string& folder) {
    std::optional<std::string> native = EngineToNative(folder);
    return native ? *native : folder;
}

// The lock files this process holds, for RemoveHeldFilesAtOnce, which a
// signal handler calls: fixed storage, a slot marked used only once its
// paths are whole, and unmarked before they go. A slot marked kMovedAside
// names a lock file on its way out, under its aside name by now or soon.
constexpr int kSlots = 16;
constexpr std::size_t kSlotPath = 4096;
constexpr std::sig_atomic_t kFree = 0;
constexpr std::sig_atomic_t kUnderItsName = 1;
constexpr std::sig_atomic_t kMovedAside = 2;
char g_slotPath[kSlots][kSlotPath];
char g_slotAside[kSlots][kSlotPath];
volatile std::sig_atomic_t g_slotState[kSlots];

int TakeSlot(const std::string& path, const std::string& aside) {
    if (path.size() >= kSlotPath || aside.size() >= kSlotPath) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (g_slotState[i] != kFree) continue;
        std::memcpy(g_slotPath[i], path.c_str(), path.size() + 1);
        std::memcpy(g_slotAside[i], aside.c_str(), aside.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_slotState[i] = kUnderItsName;
        return i;
    }
    return -1;
}

void SetSlot(int slot, std::sig_atomic_t state) {
    if (slot >= 0) g_slotState[slot] = state;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

enum class Verdict { Held, Gone };

// Decides about the lock file open as `fd`. With Gone, `fd` holds the
// advisory lock of that file, so no other run can take it over meanwhile.
Verdict Judge(int fd, LockHolder& holder) {
    const auto firstLook = std::chrono::steady_clock::now();
    for (;;) {
        const bool whole = Parse(ReadAll(fd), holder);
        const int locked = flock(fd, LOCK_EX | LOCK_NB);
        const int lockError = errno;
        if (locked != 0 && lockError == EWOULDBLOCK) return Verdict::Held;
        const bool advisoryWorks = locked == 0;
        if (whole) {
            // A lock of another host is never judged from here.
            if (!holder.thisHost) return Verdict::Held;
            if (holder.pid == static_cast<long>(getpid())) return Verdict::Held;
            // The kernel drops the advisory lock when its process ends: got
            // it, the maker is gone. Where advisory locks do not work, the
            // process id tells (a reused id keeps the lock, the safe way).
            if (advisoryWorks) return Verdict::Gone;
            return IsProcessRunning(holder.pid) ? Verdict::Held : Verdict::Gone;
        }
        // Incomplete: its maker may be writing it this very moment (it takes
        // the advisory lock right after creating it).
        struct stat st {};
        const bool young =
            fstat(fd, &st) == 0 &&
            std::time(nullptr) - st.st_mtime < static_cast<std::time_t>(kMakingGrace.count());
        if (!young || std::chrono::steady_clock::now() - firstLook > kMakingGrace)
            return Verdict::Gone;
        if (advisoryWorks) flock(fd, LOCK_UN);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Whether the lock file open as `fd` is the one at `path`. Most FUSE file
// systems give a file a new inode number whenever the kernel has forgotten
// it (memory pressure, a long run), so a whole record that reads the same
// at `path` counts too: it names this process, or the one that left it,
// and the second that run started.
bool SameLock(int fd, const std::string& path) {
    struct stat a {};
    struct stat b {};
    if (fstat(fd, &a) != 0 || lstat(path.c_str(), &b) != 0 || !S_ISREG(b.st_mode)) return false;
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
    if (a.st_dev != b.st_dev) return false;
    const int other = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (other < 0) return false;
    const std::string text = ReadAll(other);
    ::close(other);
    LockHolder holder;
    return Parse(text, holder) && text == ReadAll(fd);
}

// The name a lock file takes beside itself on its way out: one the scan
// never lists, and that a later run removes once this process is gone.
std::string AsidePath(const std::string& lock) {
    static std::atomic<unsigned> counter{0};
    char tail[40];
    std::snprintf(tail, sizeof tail, "%lx-%x", static_cast<unsigned long>(getpid()),
                  counter.fetch_add(1));
    return lock.substr(0, lock.rfind('/') + 1) + std::string(kRunLockAsidePrefix) + tail;
}

// Removes the lock file `path`, open as `fd` under its advisory lock, and
// closes `fd`; `slot` is its slot for RemoveHeldFilesAtOnce (-1: none). The
// name goes first, to `aside`, while the lock is still held, so that no
// other run opens this file from then on; the file itself goes once it is
// closed. A FUSE file system asked to remove a file that is still open
// keeps it until the close under a name of its own (".fuse_hidden..."),
// which a listing made meanwhile shows as a user's file, and keeps it for
// good when the close never reaches it (a dropped connection). Returns 0
// or the error of the removal.
int RemoveAndClose(int fd, const std::string& path, const std::string& aside, int slot) {
    // From here a second signal removes the aside name: never the lock
    // name, which another run may take as soon as it is free.
    SetSlot(slot, kMovedAside);
    int error = 0;
    if (rename(path.c_str(), aside.c_str()) == 0) {
        ::close(fd);
        unlink(aside.c_str());
    } else {
        error = errno;
        if (error != EROFS && error != EACCES && error != EPERM) {
            // A file system without renames: the file goes as it is.
            error = unlink(path.c_str()) == 0 ? 0 : errno;
        }
        ::close(fd);
    }
    SetSlot(slot, kFree);
    return error;
}

[[noreturn]] void RefuseHeld(const LockHolder& holder) {
    std::string text = "The folder " + Shown(holder.folder) +
                       " is being synchronized by another run (" + holder.Describe() + ")";
    if (holder.thisHost) {
        text += "; try again when it has finished";
    } else {
        text += "; try again when it has finished, or remove " + holder.lockFile +
                " if no run is going on there";
    }
    throw Error(err::kFileAlreadyOpen, text);
}

}  // namespace

bool IsProcessRunning(long pid) {
    if (pid <= 0) return false;
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string LockHolder::Describe() const {
    std::string text = "process " + std::to_string(pid);
    if (!host.empty()) text += " on host " + host;
    if (!started.empty()) text += ", started " + started;
    return text;
}

RunLock::RunLock(RunLock&& other) noexcept
    : held_(std::exchange(other.held_, {})), folders_(std::exchange(other.folders_, {})) {}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        Release();
        held_ = std::exchange(other.held_, {});
        folders_ = std::exchange(other.folders_, {});
    }
    return *this;
}

RunLock::~RunLock() {
    Release();
}

void RunLock::RemoveHeldFilesAtOnce() noexcept {
    for (int i = 0; i < kSlots; ++i) {
        const std::sig_atomic_t state = g_slotState[i];
        if (state == kFree) continue;
        g_slotState[i] = kFree;
        unlink(state == kMovedAside ? g_slotAside[i] : g_slotPath[i]);
    }
}

void RunLock::Release() {
    for (Held& h : held_) {
        if (h.fd < 0) {
            SetSlot(h.slot, kFree);
            continue;
        }
        const bool untouched = h.timeAfter >= 0 && FolderTime(h.folder) == h.timeAfter;
        bool removed = false;
        if (SameLock(h.fd, h.host)) {
            removed = RemoveAndClose(h.fd, h.host, h.aside, h.slot) == 0;
        } else {
            SetSlot(h.slot, kFree);
            ::close(h.fd);
        }
        h.fd = -1;
        h.slot = -1;
        // The folder's time is put back only once the file is closed and
        // gone: ntfs-3g removes a file only when its last descriptor
        // closes, and stamps the folder then.
        if (removed && untouched) {
            const struct timespec times[2] = {
                {0, UTIME_OMIT},
                {static_cast<time_t>(h.timeBefore / 1000000000), h.timeBefore % 1000000000}};
            utimensat(AT_FDCWD, h.folder.c_str(), times, 0);
        }
    }
    held_.clear();
    folders_.clear();
}

RunLock RunLock::Acquire(const std::vector<std::string>& folders, std::vector<std::string>& notes) {
    RunLock lock;
    for (const std::string& folder : folders) {
        const std::string host = LockHostPath(folder);
        for (int attempt = 0;; ++attempt) {
            const int64_t timeBefore = FolderTime(FolderHostPath(folder));
            int fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd >= 0) {
                // The advisory lock first, then the record: a reader that
                // finds the record incomplete and the lock free knows the
                // maker died.
                flock(fd, LOCK_EX | LOCK_NB);
                const std::string text = LockText();
                const bool written =
                    pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
                if (!written) {
                    const int error = errno ? errno : EIO;
                    RemoveAndClose(fd, host, AsidePath(host), -1);
                    detail::ThrowErrno(error, host);
                }
                if (!OnlyThisHostReads(fd)) fdatasync(fd);
                const std::string hostFolder = FolderHostPath(folder);
                std::string aside = AsidePath(host);
                const int slot = TakeSlot(host, aside);
                lock.held_.push_back({fd, slot, host, std::move(aside), hostFolder, timeBefore,
                                      timeBefore >= 0 ? FolderTime(hostFolder) : -1});
                lock.folders_.push_back(folder);
                break;
            }
            if (errno == EROFS || errno == EACCES || errno == EPERM) {
                // A folder this run cannot write to is one no run of ours
                // changes either: it is read without a lock (a one-way run
                // from a read-only medium). Whatever would be written there
                // fails on its own, naming the file.
                notes.push_back("No run lock in " + Shown(folder) + ": " + std::strerror(errno));
                break;
            }
            if (errno != EEXIST || attempt >= 8) detail::ThrowErrno(errno, host);

            int existing = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (existing < 0) {
                if (errno == ENOENT) continue;  // released meanwhile
                detail::ThrowErrno(errno, host);
            }
            LockHolder holder;
            holder.folder = folder;
            holder.lockFile = host;
            const Verdict verdict = Judge(existing, holder);
            if (verdict == Verdict::Held) {
                ::close(existing);
                RefuseHeld(holder);  // `lock` releases what it took so far
            }
            // Left by a run that is gone, and ours to remove while we hold
            // its advisory lock.
            int error = 0;
            if (SameLock(existing, host)) {
                error = RemoveAndClose(existing, host, AsidePath(host), -1);
            } else {
                ::close(existing);
            }
            if (error == EROFS || error == EACCES || error == EPERM) {
                // Left in a folder that has become read-only since.
                notes.push_back("No run lock in " + Shown(folder) + ": " + std::strerror(error));
                break;
            }
            notes.push_back("Took over the lock of " + Shown(folder) +
                            " left by a run that is no longer running" +
                            (holder.pid > 0 ? " (" + holder.Describe() + ")" : std::string()));
        }
    }
    return lock;
}

std::optional<LockHolder> RunLock::Holder(const std::string& folder) {
    std::string host;
    try {
        host = LockHostPath(folder);
    } catch (const Error&) {
        return std::nullopt;
    }
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    LockHolder holder;
    holder.folder = folder;
    holder.lockFile = host;
    const Verdict verdict = Judge(fd, holder);
    ::close(fd);  // drops the advisory lock Judge may have taken
    if (verdict == Verdict::Gone) return std::nullopt;
    return holder;
}

}  // namespace kelvo::platform
