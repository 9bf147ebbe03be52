#include "FileCopy.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "DosAttributes.h"
#include "Notices.h"
#include "PlatformInternal.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileTime.h"

namespace kelvo::platform::detail {

namespace {

// What one kernel copy call moves at most: a large file goes in a few
// steps, each a point where a change of the source could show.
constexpr std::size_t kChunk = 64u << 20;

// Copies the `size` bytes the source had when it was opened and stops
// there: no further call only to learn that nothing follows. A source that
// grew or shrank meanwhile is told by the check that follows the copy.
// `progress`, when set, is told after each chunk of at most kReportedChunk
// bytes and once at the end (once with (0, 0) for an empty file).
constexpr std::size_t kReportedChunk = 8u << 20;

void CopyContent(int in, int out, const std::string& source, const std::string& destination,
                 uint64_t size, const CopyProgress& progress) {
    const std::size_t chunk = progress ? kReportedChunk : kChunk;
    uint64_t reported = 0;
    bool told = false;
    bool kernelCopy = true;
    uint64_t copied = 0;
    auto report = [&] {
        reported = copied;
        told = true;
        if (progress) progress(copied, std::max(copied, size));
    };
    while (copied < size) {
        const uint64_t left = size - copied;
        ssize_t n;
        if (kernelCopy) {
            n = copy_file_range(in, nullptr, out, nullptr,
                                static_cast<std::size_t>(std::min<uint64_t>(left, chunk)), 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                          errno == EOPNOTSUPP || errno == EBADF)) {
                kernelCopy = false;
                continue;
            }
            if (n < 0) {
                if (errno == EINTR) continue;
                ThrowErrno(errno, errno == ENOSPC || errno == EDQUOT ? destination : source);
            }
            if (n == 0) break;
            copied += static_cast<uint64_t>(n);
            if (progress) report();
            continue;
        }
        char buffer[128 * 1024];
        n = ::read(in, buffer, static_cast<std::size_t>(std::min<uint64_t>(left, sizeof buffer)));
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno, source);
        }
        if (n == 0) break;
        copied += static_cast<uint64_t>(n);
        const char* p = buffer;
        while (n > 0) {
            ssize_t w = ::write(out, p, static_cast<std::size_t>(n));
            if (w < 0) {
                if (errno == EINTR) continue;
                ThrowErrno(errno, destination);
            }
            p += w;
            n -= w;
        }
        // The read-write copy reports each chunk, not each buffer.
        if (progress && copied - reported >= kReportedChunk) report();
    }
    // The end is told once: not again when the last chunk already did.
    if (progress && (!told || copied != reported)) report();
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A failure that says the file system does not offer the operation at all.
bool NotOffered(int error) {
    return error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

}  // namespace

CopyResult CopyOpenFile(int in, const struct stat& opened, int out, const std::string& source,
                        const std::string& destination, std::string_view destinationHost,
                        bool timesKept, const CopyProgress& progress) {
    CopyContent(in, out, source, destination, static_cast<uint64_t>(opened.st_size), progress);

    // A source written to while it was read gives a copy that may be torn;
    // with the old time on it, no later run would repair it.
    struct stat after {};
    if (fstat(in, &after) != 0) ThrowErrno(errno, source);
    if (after.st_size != opened.st_size || !SameTime(after.st_mtim, opened.st_mtim) ||
        !SameTime(after.st_ctim, opened.st_ctim))
        ThrowError(err::kPathFileAccess,
                   "Path/File access error (changed while being copied; it will be copied again "
                   "next time)",
                   source);

    // The attributes first: once the copy is read-only, they could not be
    // written any more.
    // (Another failure to write them was never fatal to a copy.)
    if (int error = CopyDosAttrib(in, out); NotOffered(error)) {
        NoteMissing(destinationHost, destination,
                    "the file system keeps no extended attributes: copies do not keep hidden, "
                    "system and archive");
    }
    // Both times given: some file systems take a time left out as "now"
    // for both.
    const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
    if (futimens(out, times) != 0) ThrowErrno(errno, destination);
    struct stat written {};
    if (fstat(out, &written) != 0) ThrowErrno(errno, destination);
    // The mode bits last, and only where the creation did not give them
    // already (the mask of the process may take some): changing them keeps
    // the times just set.
    const mode_t mode = opened.st_mode & 07777;
    if ((written.st_mode & 07777) != mode && fchmod(out, mode) != 0) {
        if (!NotOffered(errno)) ThrowErrno(errno, destination);
        NoteMissing(destinationHost, destination,
                    "the file system cannot set permission bits: copies do not keep read-only");
    }
    CopyResult result;
    result.sourceTime = UnixToFileTime(opened.st_mtim.tv_sec, opened.st_mtim.tv_nsec);
    result.lastWriteTime = UnixToFileTime(written.st_mtim.tv_sec, written.st_mtim.tv_nsec);
    // Read back after the stamp, on the thread that copies: where the file
    // system sets no time of its own on the close or the rename still to
    // come, that is the time the file will hold in place.
    result.timeKeptByRename = timesKept;
    return result;
}

}  // namespace kelvo::platform::detail
