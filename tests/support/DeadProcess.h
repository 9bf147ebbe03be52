#pragma once

// Process ids of processes that are gone, for tests of what runs that died
// left behind (locks, temporary files named after their process).

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace kvtest {

// A process id that no process has now.
inline long DeadPid() {
    for (long pid = 4000000;; --pid) {
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return pid;
    }
}

// `value` in lower-case hexadecimal, as temporary names carry a process id.
inline std::string Hex(long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lx", value);
    return text;
}

}  // namespace kvtest
