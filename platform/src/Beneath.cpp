#include "Beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "UniqueFd.h"

namespace kelvo::platform::detail {

namespace {

// openat2(2) (Linux 5.6) resolves a whole path in one call with the rules
// asked for; where the kernel (or a sandbox) does not offer it, the path is
// walked one component at a time with O_NOFOLLOW, which keeps the same
// rules at the cost of one call per component. KELVO_NO_OPENAT2 in the
// environment asks for the walk from the start (for a system whose openat2
// misbehaves, and for the tests of the walk).
std::atomic<bool> haveOpenat2{true};

bool UseOpenat2() {
    static const bool wanted = std::getenv("KELVO_NO_OPENAT2") == nullptr;
    return wanted && haveOpenat2.load(std::memory_order_relaxed);
}

// The longest piece handed to one call: well below the limit, so that a
// piece always ends at a component boundary short of it.
constexpr std::size_t kPieceLimit = kPathLimit - 256;

int OpenWithOpenat2(int base, const std::string& relative, int flags, mode_t mode) {
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        long fd = syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno == EINTR || errno == EAGAIN) continue;
        return -1;
    }
}

// A component that is a link: ELOOP, whatever the open said.
int RefuseLink(int dir, const char* name, int error) {
    if (error == ENOTDIR || error == ELOOP || error == EMLINK) {
        struct stat st {};
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            errno = ELOOP;
            return -1;
        }
    }
    errno = error;
    return -1;
}

int WalkOneByOne(int base, std::string_view relative, int flags, mode_t mode, Links links) {
    UniqueFd held;
    int current = base;
    std::size_t pos = 0;
    std::string name;
    for (;;) {
        std::size_t slash = relative.find('/', pos);
        const bool last = slash == std::string_view::npos;
        name.assign(relative.substr(pos, last ? std::string_view::npos : slash - pos));
        if (last) return OpenOne(current, name.c_str(), flags, mode, links);
        int next = OpenOne(current, name.c_str(), O_PATH | O_DIRECTORY, 0, links);
        if (next < 0) return -1;
        held.Reset(next);
        current = next;
        pos = slash + 1;
    }
}

int OpenPiece(int base, std::string_view relative, int flags, mode_t mode, Links links) {
    if (links == Links::Follow) {
        const std::string piece(relative);
        return openat(base, piece.c_str(), flags | O_CLOEXEC, mode);
    }
    if (UseOpenat2()) {
        int fd = OpenWithOpenat2(base, std::string(relative), flags, mode);
        if (fd >= 0) return fd;
        // Not offered here (ENOSYS; E2BIG or EINVAL from a kernel that does
        // not know a flag; EPERM from a sandbox that refuses the call):
        // the walk below gives the same answer.
        if (errno != ENOSYS && errno != E2BIG && errno != EINVAL && errno != EPERM) return -1;
        if (errno == ENOSYS || errno == E2BIG) haveOpenat2.store(false, std::memory_order_relaxed);
    }
    return WalkOneByOne(base, relative, flags, mode, links);
}

}  // namespace

int OpenOne(int dir, const char* name, int flags, mode_t mode, Links links) {
    if (links == Links::Follow) return openat(dir, name, flags | O_CLOEXEC, mode);
    for (;;) {
        int fd = openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno == EINTR) continue;
        return RefuseLink(dir, name, errno);
    }
}

int OpenBeneath(int base, std::string_view relative, int flags, mode_t mode, Links links) {
    if (relative.empty()) return openat(base, ".", flags | O_CLOEXEC, mode);
    UniqueFd held;
    int current = base;
    // A path past the limit: its leading folders a piece at a time.
    while (relative.size() >= kPieceLimit) {
        std::size_t cut = relative.rfind('/', kPieceLimit);
        if (cut == std::string_view::npos || cut == 0) {
            errno = ENAMETOOLONG;  // one component longer than any name
            return -1;
        }
        int next = OpenPiece(current, relative.substr(0, cut), O_PATH | O_DIRECTORY, 0, links);
        if (next < 0) return -1;
        held.Reset(next);
        current = next;
        relative.remove_prefix(cut + 1);
    }
    return OpenPiece(current, relative, flags, mode, links);
}

}  // namespace kelvo::platform::detail
