#pragma once

#include <string>
#include <string_view>

#include "kelvo/platform/RunLock.h"

// Names of the engine's own files beside the user's: temporary files and
// the run lock. A scan leaves such names out, so a half-written copy or a
// lock can never be taken for a user's file.
namespace kelvo::support {

inline constexpr std::string_view kTempPrefix = ".kvsync-tmp-";
static_assert(platform::kRunLockAsidePrefix.substr(0, kTempPrefix.size()) == kTempPrefix,
              "a lock file on its way out has a temporary name");

inline bool IsReservedTempName(std::string_view name) {
    return name.size() > kTempPrefix.size() && name.substr(0, kTempPrefix.size()) == kTempPrefix;
}

// A path for a new file of the engine's own: `folder` (engine form, with its
// trailing backslash, or empty), the reserved prefix, `kind` (one of the
// kinds IsLeftByEndedRun knows: "copy", "lib", "prev", "time", "probe"), this
// process id in hex and a number no other call in this process gives. The
// name is never a user's (the scan leaves it out); the caller still creates
// the file exclusively, since another process may use the same folder.
std::string ReservedTempPath(std::string_view folder, std::string_view kind);

// ReservedTempPath in the folder of `path` (beside it).
std::string ReservedTempPathBeside(std::string_view path, std::string_view kind);

// Whether `name` is a temporary file that a run of this host left behind
// when it ended before it could remove it (killed, crashed, the machine
// went down): one of the names the engine gives its own files (the reserved
// prefix, a kind, the process id in hex, a number) whose process is no
// longer running. A name of another form, or of a process running now, is
// not: such a file may be in the hands of a run going on.
bool IsLeftByEndedRun(std::string_view name);

// The lock file of a run (see RunLock.h).
inline bool IsRunLockName(std::string_view name) {
    return name == platform::kRunLockName;
}

}  // namespace kelvo::support
