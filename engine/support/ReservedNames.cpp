#include "support/ReservedNames.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace kelvo::support {

namespace {

// The kinds a temporary name may carry before its process id: copies of
// files, library saves, previous libraries on their way to the trash, the
// probe of a root's time step, the probe of whether a folder takes new
// files (ReservedTempPath), and run locks on their way out. Copies made by
// earlier builds carried no kind.
constexpr std::string_view kKinds[] = {"copy-", "lib-", "prev-", "time-", "probe-", "lock-"};

// The largest process id Linux gives (pid_max is at most 2^22).
constexpr long kLargestPid = 1L << 22;

}  // namespace

bool IsLeftByEndedRun(std::string_view name) {
    if (!IsReservedTempName(name)) return false;
    std::string_view rest = name.substr(kTempPrefix.size());
    for (std::string_view kind : kKinds) {
        if (rest.substr(0, kind.size()) == kind) {
            rest.remove_prefix(kind.size());
            break;
        }
    }
    long pid = 0;
    std::size_t digits = 0;
    for (; digits < rest.size() && rest[digits] != '-'; ++digits) {
        const char c = rest[digits];
        int value = 0;
        if (c >= '0' && c <= '9') {
            value = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            value = c - 'a' + 10;
        } else {
            return false;
        }
        pid = pid * 16 + value;
        if (pid > kLargestPid) return false;
    }
    if (digits == 0 || pid <= 0) return false;
    if (pid == static_cast<long>(getpid())) return false;
    return !platform::IsProcessRunning(pid);
}

std::string ReservedTempPath(std::string_view folder, std::string_view kind) {
    // Starts from the clock, so that a later process with the same id does
    // not walk through the same names.
    static std::atomic<uint64_t> counter{static_cast<uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() & 0xFFFFFFFFFFull)};
    static const unsigned long pid = static_cast<unsigned long>(::getpid());
    char tail[48];
    std::snprintf(tail, sizeof tail, "%lx-%llx", pid,
                  static_cast<unsigned long long>(counter.fetch_add(1)));
    std::string path;
    path.reserve(folder.size() + kTempPrefix.size() + kind.size() + 1 + sizeof tail);
    path.append(folder).append(kTempPrefix);
    if (!kind.empty()) path.append(kind).append("-");
    return path.append(tail);
}

std::string ReservedTempPathBeside(std::string_view path, std::string_view kind) {
    const std::size_t slash = path.rfind('\\');
    return ReservedTempPath(path.substr(0, slash == std::string_view::npos ? 0 : slash + 1), kind);
}

}  // namespace kelvo::support
