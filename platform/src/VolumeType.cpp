#include "kelvo/platform/VolumeType.h"

#include "PlatformInternal.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace kelvo::platform {

namespace {

constexpr int64_t kSecond = 10'000'000;

// File system magic numbers (linux/magic.h and the drivers' own).
constexpr unsigned long kMsdos = 0x4d44;
constexpr unsigned long kExfat = 0x2011BAB0;
constexpr unsigned long kNtfs = 0x5346544e;
constexpr unsigned long kNtfs3 = 0x7366746e;
constexpr unsigned long kFuse = 0x65735546;
constexpr unsigned long kExt = 0xEF53;  // ext2, ext3, ext4
constexpr unsigned long kXfs = 0x58465342;
constexpr unsigned long kBtrfs = 0x9123683E;
constexpr unsigned long kExact[] = {
    kExt,       kXfs, kBtrfs,
    0x01021994,  // tmpfs
    0x794c7630,  // overlay
    0xF2F52010,  // f2fs
    0x2fc12fc1,  // zfs
    0xca451a4e,  // bcachefs
};

// Those that set no time of their own when a file is renamed or closed
// (checked by their code, not assumed for every local file system).
constexpr unsigned long kTimesKept[] = {
    kExt,       kXfs, kBtrfs,
    0x01021994,  // tmpfs
    0xF2F52010,  // f2fs
};

// "\040" and the like, as the mount table writes blanks in paths.
std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
            out.push_back(
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

bool Below(const std::string& path, const std::string& point) {
    if (point == "/") return true;
    return path.compare(0, point.size(), point) == 0 &&
           (path.size() == point.size() || path[point.size()] == '/');
}

// Calls `take(device, point, type)` for each line of /proc/self/mountinfo:
// the mount's device as "major:minor", its mount point (unescaped) and its
// file system type.
template <typename Take>
void ForEachMount(Take take) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (!(fields >> id >> parent >> device >> root >> point)) continue;
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type;
        if (!(tail >> type)) continue;
        take(device, Unescape(point), type);
    }
}

// The type of the innermost mount holding `path` (resolved), from
// /proc/self/mountinfo; the last of several mounts on one point is the one seen.
std::string MountTypeOf(const std::string& path) {
    std::string best;
    std::size_t bestLength = 0;
    ForEachMount([&](const std::string&, const std::string& point, const std::string& type) {
        if (Below(path, point) && point.size() >= bestLength) {
            best = type;
            bestLength = point.size();
        }
    });
    return best;
}

// The file system type the mount table gives for the device `device`
// ("ext4", "ext2", ...); empty when it is not listed.
std::string MountTypeOfDevice(dev_t device) {
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string found;
    ForEachMount([&](const std::string& numbers, const std::string&, const std::string& type) {
        if (found.empty() && numbers == wanted) found = type;
    });
    return found;
}

}  // namespace

namespace detail {

unsigned long FileSystemType(int fd) {
    struct statfs st {};
    if (::fstatfs(fd, &st) != 0) return 0;
    return static_cast<unsigned long>(st.f_type);
}

bool TypeKeepsTimes(unsigned long type) {
    for (unsigned long kept : kTimesKept)
        if (type == kept) return true;
    return false;
}

bool TypeFreesAtLastClose(unsigned long type) {
    return type == kExt || type == kXfs || type == kBtrfs;
}

bool TypeKeepsInodes(unsigned long type) {
    return type != kFuse;
}

// ext2 shares ext4's number and keeps no journal: the mount table tells
// them apart, once per device.
bool JournalKeepsOrder(int fd) {
    struct stat st {};
    const unsigned long magic = FileSystemType(fd);
    if (magic == 0 || ::fstat(fd, &st) != 0) return false;
    if (magic == kXfs || magic == kBtrfs) return true;
    if (magic != kExt) return false;
    static std::mutex mutex;
    static std::map<dev_t, bool> known;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = known.find(st.st_dev);
    if (it == known.end()) {
        const std::string mounted = MountTypeOfDevice(st.st_dev);
        it = known.emplace(st.st_dev, mounted == "ext3" || mounted == "ext4").first;
    }
    return it->second;
}

}  // namespace detail

VolumeType VolumeTypeOf(const std::string& hostPath) {
    VolumeType v;
    struct statfs st {};
    if (::statfs(hostPath.c_str(), &st) != 0) return v;
    std::string resolved = hostPath;
    if (char* real = ::realpath(hostPath.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
    }
    v.name = MountTypeOf(resolved);
    const unsigned long magic = static_cast<unsigned long>(st.f_type);
    if (magic == kMsdos) {
        v.timeStep = 2 * kSecond;
    } else if (magic == kExfat) {
        v.timeStep = kSecond / 100;
    } else if (magic == kNtfs || magic == kNtfs3) {
        v.timeStep = 1;
    } else if (magic == kFuse && v.name == "fuse.fusefat") {
        v.timeStep = 2 * kSecond;
    } else {
        for (unsigned long exact : kExact) {
            if (magic == exact) v.timeStep = 1;
        }
    }
    return v;
}

}  // namespace kelvo::platform
