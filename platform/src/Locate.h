#pragma once

// Where an engine path leads: the folder that holds its entry, open as a
// descriptor, and the entry's name in it. Every operation of the real file
// system acts on that pair, so a path below a synchronized root is reached
// beneath the root's descriptor and never through a link (see
// ConfinedRoots.h), and no length limit of the host's path functions
// applies. Letter case is resolved on a miss, within the same descriptors.

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

#include "Beneath.h"
#include "UniqueFd.h"

namespace kelvo::platform::detail {

struct OpenRoot;

struct Located {
    std::string name;  // the entry's name in its folder (case resolved when it exists; "." for "/")
    std::string host;  // the whole host path, for messages, trash records and HostPath
    Links links = Links::Follow;  // Refuse below a root
    bool exists = false;
    bool parentExists = false;
    int parentError = ENOENT;  // why the folder cannot be reached, when it cannot
    struct stat st {};         // lstat of the entry, when it exists

    // The folder holding the entry (an O_PATH descriptor, or the root's
    // own); valid when parentExists.
    int Parent() const { return parentFd_; }
    // An fstat of that folder, taken when first asked for (for the cache of
    // names); null when it cannot be had.
    const struct stat* ParentStat() const;
    // Opens the entry itself (links refused or followed as for the path).
    int OpenEntry(int flags, mode_t mode = 0) const;
    // The synchronized root the entry lies below; null when none.
    const OpenRoot* Root() const { return root_; }

    // Set by Locate.
    void SetParent(UniqueFd owned, int fd);
    void SetParentStat(const struct stat& st);

  private:
    UniqueFd owned_;  // the parent when Locate opened it
    int parentFd_ = -1;
    mutable bool statTaken_ = false;
    mutable bool statOk_ = false;
    mutable struct stat parentStat_ {};
    std::shared_ptr<const void> keepRoot_;  // keeps a root's descriptor open while in use
    const OpenRoot* root_ = nullptr;        // the same root

    friend Located Locate(std::string_view enginePath);
};

// Throws kelvo::Error: 76 when the engine path maps to no host path;
// 75 "a folder in the path is a symbolic link" when a folder below a root
// is a link (the path is named). Other failures to reach the folder are
// left in parentError for the operation to report.
Located Locate(std::string_view enginePath);

// The host path of an engine path with every component as written. Throws
// as Locate does.
std::string HostAsWritten(std::string_view enginePath);

// The error for a link on the way to `enginePath`.
[[noreturn]] void ThrowLinkInPath(std::string_view enginePath);

}  // namespace kelvo::platform::detail
