#pragma once

// Pieces of the real file system shared by its sources (path resolution,
// DOS attributes, the trash); not part of the platform's interface.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::platform::detail {

inline constexpr const char* kDosAttribName = "user.DOSATTRIB";

// A host path for an engine path, with letter case resolved where entries
// exist. `exists`: the whole path names an entry (then `st` is its lstat);
// `parentExists`: the folder that would hold the last component exists.
// `parentStat`, when `parentKnown`: the lstat of that folder (a folder, not a
// link), taken while resolving; it tells the folder as it was just before
// an operation on the entry (see NameCache.h).
struct Resolved {
    std::string host;
    bool exists = false;
    bool parentExists = false;
    bool parentKnown = false;
    struct stat st {};
    struct stat parentStat {};
};

// Throws kelvo::Error (76) when the engine path maps to no host path.
Resolved Resolve(std::string_view enginePath);

// The host path of an engine path with every component as written: the
// path that Resolve tries first, and that it returns whenever an entry
// exists there. Throws as Resolve does.
std::string HostAsWritten(std::string_view enginePath);

// The name in `folder` that equals `name` without regard to case (the first
// in case-insensitive order when several do); nullopt when none does.
// `folderStat`: a stat of the folder just taken, if the caller has one.
std::optional<std::string> FindNoCase(const std::string& folder, std::string_view name,
                                      const struct stat* folderStat = nullptr);

// Reads the DOS bits of user.DOSATTRIB into `bits`; returns 0 or the errno
// (ENODATA when absent or unreadable as hex, ENOTSUP without support).
int ReadDosAttrib(const char* hostPath, uint32_t& bits);

// The same for `name` in the folder open as `folderFd` (`hostPath` is its
// full path, used where the kernel cannot read relative to a folder).
int ReadDosAttribAt(int folderFd, const char* name, const char* hostPath, uint32_t& bits);

// The attribute bits of an entry from its lstat, its DOS bits and whether its
// name starts with '.'.
uint32_t AttributesFromStat(const struct stat& st, uint32_t dosBits, bool dotName);

// Moves an existing host entry to the desktop trash (deleting it outright
// only where no trash can be used). `enginePath` names it in errors.
void MoveToTrash(const std::string& host, const std::string& enginePath);

}  // namespace kelvo::platform::detail
