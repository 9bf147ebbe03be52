// The real file system behind the engine's FileSystem seam: engine paths
// mapped to host paths, letter case resolved on a miss, DOS attributes kept
// in the mode bits and the user.DOSATTRIB extended attribute.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "NameCache.h"
#include "PlatformInternal.h"
#include "RealFileSystemImpl.h"
#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Error.h"
#include "kelvo/platform/FileSystem.h"
#include "kelvo/platform/FileTime.h"
#include "kelvo/platform/Paths.h"
#include "kelvo/platform/TempFiles.h"

namespace kelvo::platform {

using detail::ThrowErrno;
using detail::ThrowError;

namespace detail {

std::string FormatDosAttrib(uint32_t bits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(bits));
    return buffer;
}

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

int ReadDosAttrib(const char* hostPath, uint32_t& bits) {
    char buffer[256];
    ssize_t n = lgetxattr(hostPath, kDosAttribName, buffer, sizeof buffer);
    if (n < 0 && errno == ERANGE) {
        ssize_t size = lgetxattr(hostPath, kDosAttribName, nullptr, 0);
        if (size <= 0) return errno ? errno : ENODATA;
        std::string big(static_cast<std::size_t>(size), '\0');
        n = lgetxattr(hostPath, kDosAttribName, big.data(), big.size());
        if (n < 0) return errno;
        return ParseDosAttrib(big.data(), static_cast<std::size_t>(n), bits) ? 0 : ENODATA;
    }
    if (n < 0) return errno;
    return ParseDosAttrib(buffer, static_cast<std::size_t>(n), bits) ? 0 : ENODATA;
}

namespace {

// getxattrat(2) (Linux 6.13) reads an extended attribute of a name relative
// to a folder descriptor, without walking the whole path again as
// lgetxattr(2) does; the number is the same on every architecture.
#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif

struct XattrArgs {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};

std::atomic<bool> haveGetxattrat{true};

}  // namespace

int ReadDosAttribAt(int folderFd, const char* name, const char* hostPath, uint32_t& bits) {
    if (haveGetxattrat.load(std::memory_order_relaxed)) {
        char buffer[256];
        XattrArgs args{reinterpret_cast<uintptr_t>(buffer), sizeof buffer, 0};
        long n = syscall(SYS_getxattrat, folderFd, name, AT_SYMLINK_NOFOLLOW, kDosAttribName, &args,
                         sizeof args);
        if (n >= 0) return ParseDosAttrib(buffer, static_cast<std::size_t>(n), bits) ? 0 : ENODATA;
        if (errno == ENOSYS)
            haveGetxattrat.store(false, std::memory_order_relaxed);
        else if (errno != ERANGE)
            return errno;
    }
    return ReadDosAttrib(hostPath, bits);
}

uint32_t AttributesFromStat(const struct stat& st, uint32_t dosBits, bool dotName) {
    if (S_ISLNK(st.st_mode)) return attr::kReparsePoint | (dotName ? attr::kHidden : 0);
    uint32_t a = dosBits & (attr::kHidden | attr::kSystem | attr::kArchive);
    if (S_ISDIR(st.st_mode)) a |= attr::kDirectory;
    if ((st.st_mode & S_IWUSR) == 0) a |= attr::kReadOnly;
    if (dotName) a |= attr::kHidden;
    if (a == 0) a = attr::kNormal;
    return a;
}

}  // namespace detail

namespace {

using detail::AttributesFromStat;
using detail::ReadDosAttrib;
using detail::ReadDosAttribAt;

bool IsDotName(std::string_view name) {
    return !name.empty() && name[0] == '.';
}

std::string_view LastComponent(std::string_view host) {
    std::size_t slash = host.rfind('/');
    return slash == std::string_view::npos ? host : host.substr(slash + 1);
}

std::string ParentOf(const std::string& host) {
    std::size_t slash = host.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return host.substr(0, slash);
}

std::string JoinHost(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

struct DirCloser {
    void operator()(DIR* d) const {
        if (d) closedir(d);
    }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

}  // namespace

namespace detail {

std::optional<std::string> FindNoCase(const std::string& folder, std::string_view name,
                                      const struct stat* folderStat) {
    return FindNoCaseCached(folder, name, folderStat);
}

namespace {

std::string NativeOrThrow(std::string_view enginePath) {
    std::optional<std::string> native = EngineToNative(enginePath);
    if (!native)
        ThrowError(err::kPathNotFound, "Path not found (no host folder for this drive or share)",
                   enginePath);
    return std::move(*native);
}

// The components of a host path; empty ones and "." fall away.
std::vector<std::string_view> HostParts(std::string_view native) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos < native.size()) {
        std::size_t next = native.find('/', pos);
        if (next == std::string_view::npos) next = native.size();
        std::string_view part = native.substr(pos, next - pos);
        if (!part.empty() && part != ".") parts.push_back(part);
        pos = next + 1;
    }
    return parts;
}

std::string JoinParts(const std::vector<std::string_view>& parts) {
    std::string host = "/";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) host.push_back('/');
        host.append(parts[i]);
    }
    return host;
}

}  // namespace

std::string HostAsWritten(std::string_view enginePath) {
    return JoinParts(HostParts(NativeOrThrow(enginePath)));
}

Resolved Resolve(std::string_view enginePath) {
    const std::string native = NativeOrThrow(enginePath);
    Resolved r;
    const std::vector<std::string_view> parts = HostParts(native);
    std::string host = JoinParts(parts);
    if (lstat(host.c_str(), &r.st) == 0) {
        r.host = std::move(host);
        r.exists = true;
        r.parentExists = true;
        return r;
    }
    if (errno != ENOENT) {
        // Exists in some form we cannot reach (permission, not a folder):
        // the operation reports the reason itself.
        r.host = std::move(host);
        r.parentExists = errno != ENOTDIR;
        return r;
    }
    // A miss: find the longest leading part that exists as written, then
    // match the remaining components without regard to case.
    std::vector<std::string> prefixes(parts.size() + 1);
    prefixes[0] = "/";
    for (std::size_t i = 0; i < parts.size(); ++i)
        prefixes[i + 1] = JoinHost(prefixes[i], parts[i]);
    std::size_t have = parts.size();
    struct stat st {};  // of `current` when `known`
    bool known = false;
    while (have > 0) {
        --have;
        if (lstat(prefixes[have].c_str(), &st) == 0) {
            known = true;
            break;
        }
    }
    std::string current = prefixes[have];
    bool currentIsDir = (known && S_ISDIR(st.st_mode)) || have == 0;
    std::size_t i = have;
    for (; i < parts.size(); ++i) {
        // `current` is the folder that holds parts[i]; its lstat tells the
        // cache of names whether its reading is still good.
        r.parentKnown = known && S_ISDIR(st.st_mode);
        if (r.parentKnown) r.parentStat = st;
        std::string exact = JoinHost(current, parts[i]);
        struct stat next {};
        if (i > have && lstat(exact.c_str(), &next) == 0) {
            current = std::move(exact);
            st = next;
            known = true;
            currentIsDir = S_ISDIR(st.st_mode);
            continue;
        }
        if (!currentIsDir) break;
        std::optional<std::string> match =
            FindNoCase(current, parts[i], r.parentKnown ? &r.parentStat : nullptr);
        if (!match) break;
        std::string found = JoinHost(current, *match);
        // Gone since the folder was read: as absent as any other miss.
        if (lstat(found.c_str(), &next) != 0) break;
        current = std::move(found);
        st = next;
        known = true;
        currentIsDir = S_ISDIR(st.st_mode);
    }
    if (i == parts.size()) {
        r.host = std::move(current);
        r.exists = true;
        r.parentExists = true;
        r.st = st;
        return r;
    }
    r.parentExists = (i + 1 == parts.size()) && currentIsDir;
    r.parentKnown = r.parentKnown && r.parentExists;
    for (; i < parts.size(); ++i) current = JoinHost(current, parts[i]);
    r.host = std::move(current);
    return r;
}

}  // namespace detail

using detail::Resolve;
using detail::Resolved;

namespace {

// The folder of a resolved entry as resolving it saw it, if it looked.
const struct stat* ParentStat(const Resolved& r) {
    return r.parentKnown ? &r.parentStat : nullptr;
}

// ---------------------------------------------------------------- patterns

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Wildcard match of folded text: '*' any run, '?' one character.
bool Glob(std::string_view p, std::string_view s) {
    std::size_t pi = 0, si = 0, starP = std::string_view::npos, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starS = si;
        } else if (pi < p.size() && p[pi] == '?') {
            ++pi;
            ++si;
            while (si < s.size() && IsContinuation(static_cast<unsigned char>(s[si]))) ++si;
        } else if (pi < p.size() && p[pi] == s[si]) {
            ++pi;
            ++si;
        } else if (starP != std::string_view::npos) {
            pi = starP + 1;
            ++starS;
            while (starS < s.size() && IsContinuation(static_cast<unsigned char>(s[starS])))
                ++starS;
            si = starS;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

// A name pattern of a listing, matched without regard to case. A pattern
// that ends in ".*" also matches the names its stem matches, so "*.*"
// matches every name, with or without a dot.
class NamePattern {
  public:
    explicit NamePattern(std::string_view pattern) {
        if (pattern.empty() || pattern == "*" || pattern == "*.*") {
            all_ = true;
            return;
        }
        literal_ = std::string(pattern);
        folded_ = FoldCase(pattern);
        wild_ = folded_.find_first_of("*?") != std::string::npos;
        if (folded_.size() >= 2 && folded_.compare(folded_.size() - 2, 2, ".*") == 0)
            stem_ = folded_.substr(0, folded_.size() - 2);
    }
    bool All() const { return all_; }
    // The name itself for a pattern without wildcards, as written.
    const std::string* Literal() const { return all_ || wild_ ? nullptr : &literal_; }
    bool Matches(std::string_view name) const {
        if (all_) return true;
        std::string folded = FoldCase(name);
        if (!wild_) return folded == folded_;
        if (Glob(folded_, folded)) return true;
        return stem_ && Glob(*stem_, folded);
    }

  private:
    bool all_ = false;
    bool wild_ = false;
    std::string literal_;
    std::string folded_;
    std::optional<std::string> stem_;
};

// ------------------------------------------------------------------- files

class PosixFile : public File {
  public:
    PosixFile(int fd, std::string enginePath, bool writing, int64_t position)
        : fd_(fd), path_(std::move(enginePath)), writing_(writing), position_(position) {}
    ~PosixFile() override {
        if (fd_ >= 0) {
            try {
                Flush();
            } catch (...) {
            }
            ::close(fd_);
        }
    }

    std::size_t Read(void* buffer, std::size_t count) override {
        CheckOpen();
        if (writing_) ThrowError(err::kBadFileMode, "The file is open for writing", path_);
        auto* out = static_cast<char*>(buffer);
        std::size_t done = 0;
        while (done < count) {
            if (bufPos_ == bufLen_) {
                if (count - done >= kBufferSize) {  // large reads go straight through
                    ssize_t n = ReadSome(out + done, count - done);
                    if (n == 0) break;
                    done += static_cast<std::size_t>(n);
                    continue;
                }
                ssize_t n = ReadSome(buffer_.data(), kBufferSize);
                if (n == 0) break;
                bufPos_ = 0;
                bufLen_ = static_cast<std::size_t>(n);
            }
            std::size_t take = std::min(count - done, bufLen_ - bufPos_);
            std::memcpy(out + done, buffer_.data() + bufPos_, take);
            bufPos_ += take;
            done += take;
        }
        position_ += static_cast<int64_t>(done);
        return done;
    }

    void Write(const void* data, std::size_t count) override {
        CheckOpen();
        if (!writing_) ThrowError(err::kBadFileMode, "The file is open for reading", path_);
        const auto* in = static_cast<const char*>(data);
        if (bufLen_ + count > kBufferSize) {
            Flush();
            if (count >= kBufferSize) {
                WriteAll(in, count);
                position_ += static_cast<int64_t>(count);
                return;
            }
        }
        std::memcpy(buffer_.data() + bufLen_, in, count);
        bufLen_ += count;
        position_ += static_cast<int64_t>(count);
    }

    int64_t Position() const override { return position_; }

    int64_t Length() override {
        CheckOpen();
        if (writing_) Flush();
        struct stat st {};
        if (fstat(fd_, &st) != 0) ThrowErrno(errno, path_);
        return static_cast<int64_t>(st.st_size);
    }

    void Sync() override {
        CheckOpen();
        if (writing_) Flush();
        if (fsync(fd_) != 0) ThrowErrno(errno, path_);
    }

    void Close() override {
        if (fd_ < 0) return;
        int error = 0;
        try {
            Flush();
        } catch (...) {
            ::close(fd_);
            fd_ = -1;
            throw;
        }
        if (::close(fd_) != 0 && errno != EINTR) error = errno;
        fd_ = -1;
        if (error) ThrowErrno(error, path_);
    }

  private:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    void CheckOpen() const {
        if (fd_ < 0) ThrowError(err::kBadFileName, "The file is closed", path_);
    }
    ssize_t ReadSome(char* out, std::size_t count) {
        for (;;) {
            ssize_t n = ::read(fd_, out, count);
            if (n >= 0) return n;
            if (errno != EINTR) ThrowErrno(errno, path_);
        }
    }
    void WriteAll(const char* data, std::size_t count) {
        while (count > 0) {
            ssize_t n = ::write(fd_, data, count);
            if (n < 0) {
                if (errno == EINTR) continue;
                ThrowErrno(errno, path_);
            }
            data += n;
            count -= static_cast<std::size_t>(n);
        }
    }
    void Flush() {
        if (!writing_ || bufLen_ == 0) return;
        std::size_t len = bufLen_;
        bufLen_ = 0;
        WriteAll(buffer_.data(), len);
    }

    int fd_;
    std::string path_;
    bool writing_;
    int64_t position_;
    std::vector<char> buffer_ = std::vector<char>(kBufferSize);
    std::size_t bufPos_ = 0;
    std::size_t bufLen_ = 0;
};

// ----------------------------------------------------------------- listing

bool IsDotOrDotDot(const char* n) {
    return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

// What a listing needs to know about one entry of a folder open as `dfd`:
// false when it is to be left out (gone, or refused by the mask).
struct EntryReader {
    int dfd;
    std::string path;  // the folder's host path with '/', then the name
    std::size_t base;
    uint32_t refused;
    bool xattrs;
    const std::string& engineFolder;

    bool Read(const char* name, bool dotEntry, DirEntry& entry) {
        struct stat st {};
        if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return false;  // gone since the folder was read
            // An entry that cannot be examined must not look absent.
            ThrowErrno(errno, engineFolder + name);
        }
        uint32_t dos = 0;
        if (xattrs && !S_ISLNK(st.st_mode)) {
            path.resize(base);
            path.append(name);
            if (ReadDosAttribAt(dfd, name, path.c_str(), dos) == ENOTSUP) xattrs = false;
        }
        uint32_t a = AttributesFromStat(st, dos, !dotEntry && name[0] == '.');
        if (dotEntry) a &= ~attr::kHidden;
        if (a & refused) return false;
        entry.name = name;
        entry.attributes = a;
        entry.lastWriteTime = UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        entry.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        return true;
    }
};

// The attributes of an entry as far as the folder read tells them: its kind
// and whether its name starts with a '.'.
uint32_t KindFromDirent(unsigned char type, bool dotName) {
    if (type == DT_LNK) return attr::kReparsePoint | (dotName ? attr::kHidden : 0);
    uint32_t a = type == DT_DIR ? attr::kDirectory : 0;
    if (dotName) a |= attr::kHidden;
    return a == 0 ? attr::kNormal : a;
}

// One folder read: the entries whose name matches and whose attributes the
// mask admits, in the order of their names without regard to case ("." and
// ".." first). A plain name that exists exactly as written is looked up
// without reading the folder.
Listing ListHostFolder(const std::string& host, std::string_view engineFolder,
                       const NamePattern& pattern, uint32_t mask) {
    const std::string engineForErrors(engineFolder);
    int dfd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) ThrowErrno(errno, engineForErrors, errno == ENOENT);
    DirPtr dir(fdopendir(dfd));
    if (!dir) {
        int error = errno;
        ::close(dfd);
        ThrowErrno(error, engineForErrors);
    }
    const bool wantDirs = (mask & attr::kDirectory) != 0;
    const uint32_t refused = (attr::kHidden | attr::kSystem | attr::kDirectory) & ~mask;
    // Without the DOS attributes nothing can be told apart that the mask
    // would refuse; only then may the caller do without them.
    const bool tellApart = (refused & (attr::kHidden | attr::kSystem)) != 0;
    const bool xattrs = ((mask & (kListKindsOnly | kListNamesOnly)) == 0) || tellApart;
    const bool namesOnly = (mask & kListNamesOnly) != 0 && !tellApart;
    EntryReader reader{dfd, JoinHost(host, ""), 0, refused, xattrs, engineForErrors};
    reader.base = reader.path.size();
    Listing out;

    if (const std::string* literal = pattern.Literal()) {
        if (!IsDotOrDotDot(literal->c_str()) && literal->find('\\') == std::string::npos) {
            DirEntry entry;
            struct stat st {};
            if (fstatat(dfd, literal->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (reader.Read(literal->c_str(), false, entry))
                    out.entries.push_back(std::move(entry));
                return out;
            }
        }
    }

    std::vector<std::string> keys;
    std::size_t dots = 0;
    for (;;) {
        errno = 0;
        struct dirent* e = readdir(dir.get());
        if (e == nullptr) {
            if (errno != 0) ThrowErrno(errno, engineForErrors);
            break;
        }
        const char* name = e->d_name;
        const bool dotEntry = IsDotOrDotDot(name);
        if (dotEntry && !wantDirs) continue;
        if (e->d_type == DT_DIR && !wantDirs) continue;
        if (!pattern.Matches(name)) continue;
        if (std::strchr(name, '\\') != nullptr) {
            ++out.unrepresentable;
            continue;
        }
        DirEntry entry;
        if (namesOnly && e->d_type != DT_UNKNOWN) {
            entry.name = name;
            entry.attributes = KindFromDirent(e->d_type, !dotEntry && name[0] == '.');
        } else if (!reader.Read(name, dotEntry, entry)) {
            continue;
        }
        if (dotEntry) {
            out.entries.insert(
                out.entries.begin() + static_cast<std::ptrdiff_t>(name[1] == '.' ? dots : 0),
                std::move(entry));
            keys.insert(keys.begin(), std::string());
            ++dots;
        } else {
            keys.push_back(FoldCase(entry.name));
            out.entries.push_back(std::move(entry));
        }
    }
    std::vector<std::size_t> order(out.entries.size() - dots);
    std::iota(order.begin(), order.end(), dots);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        int c = keys[a].compare(keys[b]);
        if (c != 0) return c < 0;
        return out.entries[a].name < out.entries[b].name;
    });
    std::vector<DirEntry> sorted;
    sorted.reserve(out.entries.size());
    for (std::size_t i = 0; i < dots; ++i) sorted.push_back(std::move(out.entries[i]));
    for (std::size_t i : order) sorted.push_back(std::move(out.entries[i]));
    out.entries = std::move(sorted);
    return out;
}

// Stores the hidden, system and archive bits in user.DOSATTRIB as the hex
// text other programs on Linux read and write ("0x22", NUL-terminated as a
// file server writes it), with the read-only bit beside them as they expect.
// Bits that this layer does not manage are kept; the attribute is removed
// when nothing is left to say. Quiet where extended attributes are not
// supported.
void StoreDosBits(const std::string& host, const std::string& enginePath, uint32_t bits) {
    const uint32_t managed = attr::kReadOnly | attr::kHidden | attr::kSystem | attr::kArchive |
                             attr::kDirectory | attr::kNormal;
    uint32_t current = 0;
    const bool haveCurrent = ReadDosAttrib(host.c_str(), current) == 0;
    const uint32_t kept = haveCurrent ? (current & ~managed) : 0;
    const uint32_t wanted = kept | bits;
    if ((bits & (attr::kHidden | attr::kSystem | attr::kArchive)) == 0 && kept == 0) {
        if (haveCurrent && lremovexattr(host.c_str(), detail::kDosAttribName) != 0 &&
            errno != ENODATA && errno != ENOTSUP)
            ThrowErrno(errno, enginePath);
        return;
    }
    if (haveCurrent && (current & ~attr::kDirectory) == wanted) return;
    std::string text = detail::FormatDosAttrib(wanted);
    text.push_back('\0');
    if (lsetxattr(host.c_str(), detail::kDosAttribName, text.data(), text.size(), 0) != 0 &&
        errno != ENOTSUP)
        ThrowErrno(errno, enginePath);
}

class RealFs : public FileSystem {
  public:
    std::optional<uint32_t> GetAttributes(const std::string& path) override {
        std::optional<Resolved> r;
        try {
            r = Resolve(path);
        } catch (const Error&) {
            return std::nullopt;
        }
        if (!r->exists) return std::nullopt;
        uint32_t dos = 0;
        if (!S_ISLNK(r->st.st_mode)) ReadDosAttrib(r->host.c_str(), dos);
        return AttributesFromStat(r->st, dos, IsDotName(LastComponent(r->host)));
    }

    void SetAttributes(const std::string& path, uint32_t attributes) override {
        Resolved r = Resolve(path);
        if (!r.exists) ThrowErrno(ENOENT, path, !r.parentExists);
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
            if (wanted != mode && chmod(r.host.c_str(), wanted) != 0) ThrowErrno(errno, path);
        }
        uint32_t bits = attributes & (attr::kHidden | attr::kSystem | attr::kArchive);
        if (bits && readOnly) bits |= attr::kReadOnly;
        StoreDosBits(r.host, path, bits);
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
        Resolved r = Resolve(folder);
        if (!r.exists) ThrowErrno(ENOENT, pattern, true);
        // The folder asked for may itself be a link to a folder (a root
        // that is a link); its entries are never followed.
        struct stat target = r.st;
        if (S_ISLNK(r.st.st_mode) && stat(r.host.c_str(), &target) != 0)
            ThrowErrno(errno, pattern, errno == ENOENT);
        if (!S_ISDIR(target.st_mode)) ThrowErrno(ENOTDIR, pattern);
        return ListHostFolder(r.host, folder, NamePattern(name), mask);
    }

    std::optional<EntryInfo> Stat(const std::string& path, bool followLink) override {
        Resolved r = Resolve(path);
        if (!r.exists) return std::nullopt;
        struct stat st = r.st;
        if (followLink && S_ISLNK(st.st_mode) && stat(r.host.c_str(), &st) != 0) {
            if (errno == ENOENT) return std::nullopt;
            ThrowErrno(errno, path);
        }
        EntryInfo info;
        info.attributes = AttributesFromStat(st, 0, IsDotName(LastComponent(r.host)));
        info.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        info.lastWriteTime = UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        info.device = st.st_dev;
        info.inode = st.st_ino;
        if (S_ISDIR(st.st_mode)) {
            struct stat parent {};
            if (stat((r.host + "/..").c_str(), &parent) == 0)
                info.mountTop = parent.st_dev != st.st_dev || parent.st_ino == st.st_ino;
        }
        return info;
    }

    CopyResult CopyFile(const std::string& source, const std::string& destination) override {
        // The source as written is what resolving would find first; only
        // when it cannot be opened so is it resolved (and the failure told).
        // Never waiting to open: a pipe or device is refused below, not
        // waited on for ever (a regular file is not affected).
        constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        Fd in(open(detail::HostAsWritten(source).c_str(), kReadFlags));
        if (in.fd < 0) {
            Resolved src = Resolve(source);
            if (!src.exists) ThrowErrno(ENOENT, source, !src.parentExists);
            in.fd = open(src.host.c_str(), kReadFlags);
        }
        if (in.fd < 0) ThrowErrno(errno == ELOOP ? EPERM : errno, source);
        struct stat st {};
        if (fstat(in.fd, &st) != 0) ThrowErrno(errno, source);
        if (S_ISDIR(st.st_mode)) ThrowErrno(EISDIR, source);
        if (!S_ISREG(st.st_mode)) NotAFile(source);

        Resolved dst = Resolve(destination);
        mode_t mode = st.st_mode & 07777;
        bool created = true;
        // Only a new name changes the folder; it is recorded as soon as it
        // exists, not after the content is in.
        std::optional<detail::FolderChange> change;
        if (!dst.exists) change.emplace(dst.host, ParentStat(dst));
        Fd out(open(dst.host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    mode | S_IWUSR));
        if (out.fd < 0 && errno == EEXIST) {
            created = false;
            out.fd = open(dst.host.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        }
        if (out.fd < 0) ThrowErrno(errno, destination, !dst.parentExists);
        if (created && change) change->Added();
        if (!created) {
            // A copy onto the source itself (the same name in another case,
            // or another link to the same file) would truncate the source.
            struct stat existing {};
            if (fstat(out.fd, &existing) != 0) ThrowErrno(errno, destination);
            // Nor is a pipe or device written into in place of a file.
            if (!S_ISREG(existing.st_mode)) NotAFile(destination);
            if (existing.st_dev == st.st_dev && existing.st_ino == st.st_ino)
                ThrowError(err::kPermissionDenied,
                           "Permission denied (source and destination are the same file)",
                           destination);
            if (ftruncate(out.fd, 0) != 0) ThrowErrno(errno, destination);
        }
        try {
            CopyContent(in.fd, out.fd, source, destination, static_cast<uint64_t>(st.st_size));
            struct stat after {};
            if (fstat(in.fd, &after) != 0) ThrowErrno(errno, source);
            if (after.st_size != st.st_size || after.st_mtim.tv_sec != st.st_mtim.tv_sec ||
                after.st_mtim.tv_nsec != st.st_mtim.tv_nsec)
                ThrowError(err::kPathFileAccess,
                           "Path/File access error (changed while being copied; it will be "
                           "copied again next time)",
                           source);
            if (fchmod(out.fd, mode) != 0) ThrowErrno(errno, destination);
            // Both times given: some file systems take a time left out as
            // "now" for both.
            struct timespec times[2] = {st.st_atim, st.st_mtim};
            if (futimens(out.fd, times) != 0) ThrowErrno(errno, destination);
            CopyDosAttrib(in.fd, out.fd);
            struct stat written {};
            if (fstat(out.fd, &written) != 0) ThrowErrno(errno, destination);
            int fd = out.Release();
            if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno, destination);
            return CopyResult{UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec),
                              UnixToFileTime(written.st_mtim.tv_sec, written.st_mtim.tv_nsec)};
        } catch (...) {
            if (created && unlink(dst.host.c_str()) == 0 && change) change->Removed();
            throw;
        }
    }

    void DeleteFile(const std::string& path) override {
        Resolved r = Resolve(path);
        if (!r.exists) ThrowErrno(ENOENT, path, !r.parentExists);
        if (S_ISDIR(r.st.st_mode)) ThrowErrno(EISDIR, path);
        detail::FolderChange change(r.host, ParentStat(r));
        if (unlink(r.host.c_str()) != 0) ThrowErrno(errno, path);
        change.Removed();
    }

    void CreateFolder(const std::string& path) override {
        Resolved r = Resolve(path);
        if (r.exists)
            ThrowError(err::kPathFileAccess, "Path/File access error (the name exists)", path);
        detail::FolderChange change(r.host, ParentStat(r));
        if (mkdir(r.host.c_str(), 0777) != 0) {
            if (errno == EEXIST)
                ThrowError(err::kPathFileAccess, "Path/File access error (the name exists)", path);
            ThrowErrno(errno, path, true);
        }
        change.Added();
    }

    void RemoveFolder(const std::string& path) override {
        Resolved r = Resolve(path);
        if (!r.exists) ThrowErrno(ENOENT, path, true);
        if (!S_ISDIR(r.st.st_mode)) ThrowErrno(ENOTDIR, path);
        detail::FolderChange change(r.host, ParentStat(r));
        if (rmdir(r.host.c_str()) != 0) ThrowErrno(errno, path);
        change.Removed();
    }

    void Rename(const std::string& from, const std::string& to, bool replace) override {
        if (RenameAsWritten(from, to, replace)) return;
        Resolved src = Resolve(from);
        if (!src.exists) ThrowErrno(ENOENT, from, !src.parentExists);
        Resolved dst = Resolve(to);
        std::string target = dst.host;
        bool noReplace = !replace;
        if (dst.exists) {
            if (dst.host == src.host) {
                // The same entry: a change of letter case only (or none).
                std::string native = EngineToNative(to).value_or(std::string());
                while (native.size() > 1 && native.back() == '/') native.pop_back();
                target = JoinHost(ParentOf(dst.host), LastComponent(native));
                if (target == src.host) return;
                noReplace = false;
            } else if (!replace) {
                ThrowErrno(EEXIST, to);
            }
        }
        detail::RenameChange change(src.host, target, ParentStat(src), ParentStat(dst));
        if (noReplace) {
            if (renameat2(AT_FDCWD, src.host.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
                0) {
                change.Done();
                return;
            }
            if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
                ThrowErrno(errno, errno == ENOENT ? to : from, errno == ENOENT);
            // The file system cannot refuse by itself: look first.
            struct stat st {};
            if (lstat(target.c_str(), &st) == 0) ThrowErrno(EEXIST, to);
        }
        if (rename(src.host.c_str(), target.c_str()) != 0)
            ThrowErrno(errno, errno == ENOENT ? to : from, errno == ENOENT);
        change.Done();
    }

    void SetLastWriteTime(const std::string& path, int64_t fileTime) override {
        Resolved r = Resolve(path);
        if (!r.exists) ThrowErrno(ENOENT, path, !r.parentExists);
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
        if (utimensat(AT_FDCWD, r.host.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            ThrowErrno(errno, path);
    }

    std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override {
        Resolved r = Resolve(path);
        int flags = O_CLOEXEC;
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
        if (mode != OpenMode::Read && r.exists && S_ISDIR(r.st.st_mode)) ThrowErrno(EISDIR, path);
        // Only a name that did not exist changes the folder.
        std::optional<detail::FolderChange> change;
        if (mode != OpenMode::Read && !r.exists) change.emplace(r.host, ParentStat(r));
        Fd fd(open(r.host.c_str(), flags, 0666));
        if (fd.fd < 0) ThrowErrno(errno, path, !r.parentExists);
        if (change) change->Added();
        struct stat st {};
        if (fstat(fd.fd, &st) != 0) ThrowErrno(errno, path);
        if (S_ISDIR(st.st_mode)) ThrowErrno(EISDIR, path);
        int64_t position = mode == OpenMode::Append ? static_cast<int64_t>(st.st_size) : 0;
        return std::make_unique<PosixFile>(fd.Release(), path, mode != OpenMode::Read, position);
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
        Resolved r = Resolve(folder);
        if (!r.exists) ThrowErrno(ENOENT, folder, true);
        if (!S_ISDIR(r.st.st_mode)) ThrowErrno(ENOTDIR, folder);
        // The first three characters of the prefix, never a split character.
        std::size_t end = 0;
        for (int chars = 0; chars < 3 && end < prefix.size(); ++chars) {
            ++end;
            while (end < prefix.size() && IsContinuation(static_cast<unsigned char>(prefix[end])))
                ++end;
        }
        std::string head = prefix.substr(0, end);
        std::string base = folder;
        if (base.empty() || (base.back() != '\\' && base.back() != '/')) base.push_back('\\');
        std::random_device device;
        return base + CreateNumberedFile(r.host, head, device() & 0xFFFF, folder);
    }

    void Recycle(const std::string& path) override {
        Resolved r = Resolve(path);
        if (!r.exists) ThrowErrno(ENOENT, path, !r.parentExists);
        detail::FolderChange change(r.host, ParentStat(r));
        detail::MoveToTrash(r.host, path);
        change.Removed();
    }

    std::optional<std::string> HostPath(const std::string& path) override {
        try {
            return Resolve(path).host;
        } catch (const Error&) {
            return std::nullopt;
        }
    }

  private:
    [[noreturn]] static void NotAFile(const std::string& path) {
        ThrowError(err::kPathFileAccess, "Path/File access error (not a file: a pipe or device)",
                   path);
    }

    // The common rename: the source exists as written and the destination
    // is another entry, new or (with `replace`) one to replace. False, with
    // nothing changed, when that is not so or the rename fails: the full way
    // then finds the entries and tells why.
    static bool RenameAsWritten(const std::string& from, const std::string& to, bool replace) {
        std::string source;
        std::optional<Resolved> dst;
        try {
            source = detail::HostAsWritten(from);
            dst = Resolve(to);
        } catch (const Error&) {
            return false;
        }
        if (dst->host == source || (dst->exists && !replace)) return false;
        detail::RenameChange change(source, dst->host, nullptr, ParentStat(*dst));
        const int rc = replace ? rename(source.c_str(), dst->host.c_str())
                               : renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, dst->host.c_str(),
                                           RENAME_NOREPLACE);
        if (rc != 0) return false;
        change.Done();
        return true;
    }

    static void CopyContent(int in, int out, const std::string& source,
                            const std::string& destination, uint64_t sizeHint) {
        bool kernelCopy = true;
        (void)sizeHint;
        for (;;) {
            ssize_t n;
            if (kernelCopy) {
                n = copy_file_range(in, nullptr, out, nullptr, 1u << 30, 0);
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                              errno == EOPNOTSUPP || errno == EBADF)) {
                    kernelCopy = false;
                    continue;
                }
                if (n < 0) {
                    if (errno == EINTR) continue;
                    ThrowErrno(errno, errno == ENOSPC || errno == EDQUOT ? destination : source);
                }
                if (n == 0) return;
                continue;
            }
            char buffer[128 * 1024];
            n = ::read(in, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                ThrowErrno(errno, source);
            }
            if (n == 0) return;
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
        }
    }

    static void CopyDosAttrib(int in, int out) {
        char buffer[256];
        ssize_t n = fgetxattr(in, detail::kDosAttribName, buffer, sizeof buffer);
        if (n > 0) fsetxattr(out, detail::kDosAttribName, buffer, static_cast<std::size_t>(n), 0);
    }
};

}  // namespace

std::string CreateNumberedFile(const std::string& hostFolder, const std::string& head,
                               uint32_t first, const std::string& engineFolder) {
    uint32_t number = first & 0xFFFF;
    for (uint32_t tries = 0; tries < 0x10000; ++tries, number = (number + 1) & 0xFFFF) {
        if (number == 0) continue;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(number));
        std::string name = head + hex + ".tmp";
        std::string host = JoinHost(hostFolder, name);
        detail::FolderChange change(host);
        int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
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

std::shared_ptr<FileSystem> RealFileSystem() {
    static std::shared_ptr<FileSystem> instance = std::make_shared<RealFs>();
    return instance;
}

}  // namespace kelvo::platform
