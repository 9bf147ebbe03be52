#include "FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "DosAttributes.h"
#include "PlatformInternal.h"
#include "kelvo/platform/Attributes.h"
#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/FileTime.h"

namespace kelvo::platform::detail {

namespace {

struct DirCloser {
    void operator()(DIR* d) const {
        if (d) closedir(d);
    }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool IsDotOrDotDot(const char* n) {
    return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

// What a listing needs to know about one entry of a folder open as `dfd`:
// false when it is to be left out (gone, or refused by the mask).
struct EntryReader {
    int dfd;
    uint32_t refused;
    bool xattrs;
    const std::string& engineFolder;
    int keepsInodes = -1;  // TypeKeepsInodes of the folder's file system; -1 not asked yet

    uint64_t FileId(ino_t inode) {
        if (keepsInodes < 0) keepsInodes = TypeKeepsInodes(FileSystemType(dfd)) ? 1 : 0;
        return keepsInodes ? static_cast<uint64_t>(inode) : 0;
    }

    bool Read(const char* name, bool dotEntry, DirEntry& entry) {
        struct stat st {};
        if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return false;  // gone since the folder was read
            // An entry that cannot be examined must not look absent.
            ThrowErrno(errno, engineFolder + name);
        }
        uint32_t dos = 0;
        if (xattrs && !S_ISLNK(st.st_mode)) {
            if (ReadDosAttribAt(dfd, name, dos) == ENOTSUP) xattrs = false;
        }
        uint32_t a = AttributesFromStat(st, dos, !dotEntry && name[0] == '.');
        if (dotEntry) a &= ~attr::kHidden;
        if (a & refused) return false;
        entry.name = name;
        entry.attributes = a;
        entry.lastWriteTime = UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        entry.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        entry.fileId = FileId(st.st_ino);
        return true;
    }
};

// The attributes of an entry as far as the folder read tells them: its kind
// and whether its name starts with a '.'.
uint32_t KindFromDirent(unsigned char type, bool dotName) {
    if (type == DT_LNK) return attr::kReparsePoint | (dotName ? attr::kHidden : 0);
    uint32_t a = type == DT_DIR ? attr::kDirectory : 0;
    if (type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK) a |= attr::kDevice;
    if (dotName) a |= attr::kHidden;
    return a == 0 ? attr::kNormal : a;
}

// One folder read: the entries whose name matches and whose attributes the
// mask admits, in the order of their names without regard to case ("." and
// ".." first). A plain name that exists exactly as written is looked up
// without reading the folder.
}  // namespace

Listing ListFolder(int dfd, std::string_view engineFolder, const NamePattern& pattern,
                   uint32_t mask) {
    const std::string engineForErrors(engineFolder);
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
    EntryReader reader{dfd, refused, xattrs, engineForErrors};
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
            out.unrepresentableNames.emplace_back(name);
            continue;
        }
        DirEntry entry;
        if (namesOnly && e->d_type != DT_UNKNOWN) {
            entry.name = name;
            entry.attributes = KindFromDirent(e->d_type, !dotEntry && name[0] == '.');
            entry.fileId = reader.FileId(e->d_ino);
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
}  // namespace kelvo::platform::detail
