/*
 * Reads, writes and copies the DOS attribute bits kept as hex text in an extended attribute, and
 * merges them with the mode bits of an entry. A store first reads the present value, so that bits
 * outside the managed set survive, then removes, leaves or rewrites the attribute. Reads try
 * getxattrat first and fall back to a path under /proc; one atomic flag shared by all threads
 * remembers that the call is missing.
 */
#include "DosAttributes.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "PlatformInternal.h"
#include "kelvo/platform/Attributes.h"

namespace kelvo::platform::detail {

std::string FormatDosAttrib(uint32_t bits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(bits));
    return buffer;
}

// Takes up to eight hex digits after "0x" and stops at the first other character, so a trailing
// NUL does no harm and the value cannot overflow 32 bits. "0x21" gives 2 * 16 + 1 = 33; "0xg" has
// no digit and fails, leaving `bits` untouched.
bool ParseDosAttrib(const char* data, std::size_t size, uint32_t& bits) {
    if (size < 3 || data[0] != '0' || (data[1] != 'x' && data[1] != 'X')) return false;
    uint32_t value = 0;
    std::size_t i = 2;
    for (; i < size && i < 10; ++i) {
        char c = data[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        value = value * 16 + digit;
    }
    if (i == 2) return false;
    bits = value;
    return true;
}

namespace {

// getxattrat(2) (Linux 6.13) reads an extended attribute of a name relative
// to a folder descriptor; the number is the same on every architecture.
#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif

struct XattrArgs {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};

// Relaxed order is enough: no other data hangs on the flag, and a thread that sees the old value
// merely makes one more call that fails.
std::atomic<bool> haveGetxattrat{true};

// Where getxattrat is missing: the entry through the folder descriptor's
// name under /proc (the descriptor is followed, the entry's own name is
// not), short whatever the real path's length.
std::string ThroughProc(int dirFd, const char* name) {
    std::string path = "/proc/self/fd/" + std::to_string(dirFd) + "/";
    path.append(name);
    return path;
}

// An answer from /proc that only says /proc is not there.
int WithoutProc(int error) {
    return error == ENOENT ? ENOTSUP : error;
}

int ParseRead(const char* data, ssize_t n, uint32_t& bits) {
    return ParseDosAttrib(data, static_cast<std::size_t>(n), bits) ? 0 : ENODATA;
}

}  // namespace

int ReadDosAttribAt(int dirFd, const char* name, uint32_t& bits) {
    char buffer[256];
    if (haveGetxattrat.load(std::memory_order_relaxed)) {
        XattrArgs args{reinterpret_cast<uintptr_t>(buffer), sizeof buffer, 0};
        long n = syscall(SYS_getxattrat, dirFd, name, AT_SYMLINK_NOFOLLOW, kDosAttribName, &args,
                         sizeof args);
        if (n >= 0) return ParseRead(buffer, n, bits);
        // Two errors go on to the /proc path: ENOSYS, which also ends further tries in this
        // process, and ERANGE, where the value is longer than the buffer. Any other error is the
        // answer.
        if (errno == ENOSYS)
            haveGetxattrat.store(false, std::memory_order_relaxed);
        else if (errno != ERANGE)
            return errno;
    }
    const std::string path = ThroughProc(dirFd, name);
    ssize_t n = lgetxattr(path.c_str(), kDosAttribName, buffer, sizeof buffer);
    if (n < 0 && errno == ERANGE) {
        // A value over 256 bytes is asked for its size, then read whole; should it grow in
        // between, the second read fails and its error is returned.
        ssize_t size = lgetxattr(path.c_str(), kDosAttribName, nullptr, 0);
        if (size <= 0) return size == 0 ? ENODATA : WithoutProc(errno);
        std::string big(static_cast<std::size_t>(size), '\0');
        n = lgetxattr(path.c_str(), kDosAttribName, big.data(), big.size());
        if (n < 0) return WithoutProc(errno);
        return ParseRead(big.data(), n, bits);
    }
    if (n < 0) return WithoutProc(errno);
    return ParseRead(buffer, n, bits);
}

int StoreDosBitsAt(int dirFd, const char* name, const std::string& enginePath, uint32_t bits) {
    const uint32_t managed = attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive |
                             attr::kDirectory | attr::kNormal;
    uint32_t current = 0;
    const int readError = ReadDosAttribAt(dirFd, name, current);
    if (readError == ENOTSUP) return ENOTSUP;
    const bool haveCurrent = readError == 0;
    // An absent or unreadable value leaves nothing to keep, so the store then starts from `bits`
    // alone.
    const uint32_t kept = haveCurrent ? (current & ~managed) : 0;
    const uint32_t wanted = kept | bits;
    const std::string path = ThroughProc(dirFd, name);
    // Read-only, directory or normal alone do not justify an attribute, since the mode and type of
    // the entry already tell them. An attribute that vanished since the read (ENODATA) counts as
    // removed.
    if ((bits & (attr::kHidden | attr::kSystem | attr::kArchive)) == 0 && kept == 0) {
        if (haveCurrent && lremovexattr(path.c_str(), kDosAttribName) != 0 && errno != ENODATA) {
            if (errno == ENOTSUP || errno == ENOENT) return ENOTSUP;
            ThrowErrno(errno, enginePath);
        }
        return 0;
    }
    // A stored directory bit is left out of the comparison, so a value differing only by it is not
    // rewritten.
    if (haveCurrent && (current & ~attr::kDirectory) == wanted) return 0;
    std::string text = FormatDosAttrib(wanted);
    text.push_back('\0');
    if (lsetxattr(path.c_str(), kDosAttribName, text.data(), text.size(), 0) != 0) {
        if (errno == ENOTSUP || errno == ENOENT) return ENOTSUP;
        ThrowErrno(errno, enginePath);
    }
    return 0;
}

int CopyDosAttrib(int in, int out) {
    char buffer[256];
    ssize_t n = fgetxattr(in, kDosAttribName, buffer, sizeof buffer);
    // A failed read counts as nothing to copy; only a failed write reaches the caller. The bytes
    // go over unparsed.
    if (n <= 0) return 0;
    if (fsetxattr(out, kDosAttribName, buffer, static_cast<std::size_t>(n), 0) != 0) return errno;
    return 0;
}

uint32_t AttributesFromStat(const struct stat& st, uint32_t dosBits, bool dotName) {
    // Only the type and the dot matter for a link; its mode and DOS bits are not looked at.
    if (S_ISLNK(st.st_mode)) return attr::kReparsePoint | (dotName ? attr::kHidden : 0);
    uint32_t a = dosBits & (attr::kHidden | attr::kSystem | attr::kArchive);
    if (S_ISDIR(st.st_mode)) a |= attr::kDirectory;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) a |= attr::kDevice;
    if ((st.st_mode & S_IWUSR) == 0) a |= attr::kReadOnly;
    if (dotName) a |= attr::kHidden;
    // Normal stands only alone: a writable regular file without DOS bits or a leading dot gets it,
    // while the same file with mode 0444 gets read-only instead.
    if (a == 0) a = attr::kNormal;
    return a;
}

}  // namespace kelvo::platform::detail
