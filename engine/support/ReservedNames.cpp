#include "support/ReservedNames.h"

#include <unistd.h>

namespace kelvo::support {

namespace {

// The kinds a temporary name may carry before its process id: copies of
// files, library saves, previous libraries on their way to the trash, and
// the probe of a root's time step. A copy made by the execution carries no
// kind.
constexpr std::string_view kKinds[] = {"copy-", "lib-", "prev-", "time-"};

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

}  // namespace kelvo::support
