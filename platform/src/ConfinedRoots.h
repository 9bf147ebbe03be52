#pragma once

// The synchronized roots of a run, each open as a folder descriptor; every
// path strictly below one is reached beneath that descriptor.

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UniqueFd.h"

namespace kelvo::platform::detail {

struct OpenRoot {
    std::string host;  // the root's host path as named (without trailing '/')
    UniqueFd fd;       // O_PATH folder descriptor; invalid when it could not be opened
    int error = 0;     // why not, then
    struct stat st {};
    // Set once a rename below the root that must not replace was refused
    // for the flag (FUSE answers RENAME_NOREPLACE with EINVAL) and the
    // plain rename then worked: later ones go straight to that fallback
    // instead of asking again for every copy. A root is opened anew for
    // each run, so this holds for one run; copies may run on several
    // threads at once.
    mutable std::atomic<bool> noReplaceRenameMissing{false};
    // The type of the file system of the root's descriptor
    // (FileSystemType), asked once of that descriptor; -1 not asked yet.
    mutable std::atomic<int64_t> fileSystemType{-1};
    // Set once a file without a name (O_TMPFILE) was refused below the
    // root: later copies get a name of their own from the start.
    mutable std::atomic<bool> unnamedFilesMissing{false};
};

// Opens `roots` (engine form) and keeps them; a root named before is opened
// anew. Keeps a bounded number of the most recently named roots.
void ConfineToRoots(const std::vector<std::string>& roots);

// The root that the host path `host` lies strictly below (the longest when
// several do; compared without regard to case, as the engine compares
// paths), and the rest of the path after the root's '/'; null when none.
std::shared_ptr<const OpenRoot> RootBelow(std::string_view host, std::string_view& rest);

// The host path of the root that `host` lies below or is, for telling
// notices apart by root; empty when none.
std::string RootOf(std::string_view host);

// Forgets every root (tests use it).
void ForgetRoots();

}  // namespace kelvo::platform::detail
