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
#include "HeldFolders.h"
#include "UniqueFd.h"

namespace kelvo::platform::detail {

struct OpenRoot;
struct Located;

// (Declared here so that Located may name it a friend; see below.)
Located LocateFolder(std::string_view enginePath, const Located* near = nullptr);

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
    // After this process changed the names in the folder: its fstat now,
    // taken when `needed` or when the folder is held for the run of changes
    // (which then knows the change as ours); null when not taken.
    const struct stat* AfterChange(bool needed);
    // Whether the entry was looked at (exists and st tell it); false only
    // after LocateFolder, until Probe.
    bool Probed() const { return probed_; }
    // The path below the root the folder was reached by, as written; empty
    // for a folder below no root.
    const std::string& Relative() const { return relative_; }
    // Opens the entry itself (links refused or followed as for the path).
    int OpenEntry(int flags, mode_t mode = 0) const;
    // The synchronized root the entry lies below; null when none.
    const OpenRoot* Root() const { return root_; }
    // The type of the folder's file system (FileSystemType), asked once per
    // held folder or root (of its descriptor: a device number reused by
    // another file system cannot answer for it) and for every call
    // elsewhere; 0 when the folder cannot be reached.
    unsigned long FolderType() const;
    // Whether that file system keeps a file's times on a rename or a link
    // (TypeKeepsTimes), and whether it frees a file removed while open only
    // when it is closed (TypeFreesAtLastClose).
    bool FolderKeepsTimes() const;
    bool FolderFreesAtLastClose() const;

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
    std::shared_ptr<HeldFolder> held_;      // the parent, when held for the run of changes
    std::string relative_;
    bool probed_ = false;

    friend  // `near`, when given, is an entry located by the same operation a moment
            // ago: when its folder is held and is the same, it is not checked again.
        Located
        LocateFolder(std::string_view enginePath, const Located* near);
    friend void Probe(Located& r);
};

// Throws kelvo::Error: 76 when the engine path maps to no host path;
// 75 "a folder in the path is a symbolic link" when a folder below a root
// is a link (the path is named). Other failures to reach the folder are
// left in parentError for the operation to report.
Located Locate(std::string_view enginePath);

// Locate without the look at the entry itself: the folder that would hold
// it, and its name as written (exists false, Probed() false). For an
// operation that can tell by its own result whether the entry is there (an
// open that fails with ENOENT, a create with O_EXCL), or that knows it from
// the folder's names (NameCache.h); Probe then looks when it must.
// `near`, when given, is an entry located by the same operation a moment
// ago: when its folder is held and is the same, it is not checked again.
Located LocateFolder(std::string_view enginePath, const Located* near);

// The look at the entry that Locate takes (its lstat, and its letter case
// resolved on a miss); nothing when done before or the folder is missing.
void Probe(Located& r);

// The host path of an engine path with every component as written. Throws
// as Locate does.
std::string HostAsWritten(std::string_view enginePath);

// The error for a link on the way to `enginePath`.
[[noreturn]] void ThrowLinkInPath(std::string_view enginePath);

}  // namespace kelvo::platform::detail
