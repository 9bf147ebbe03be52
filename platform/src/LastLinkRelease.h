#pragma once

// Files whose last name a run removes (a deletion, a rename over the old
// copy of a file), freed on a thread of their own.
//
// A local file system frees a file's blocks when its last name goes, and on
// a volume mounted to discard freed blocks that removal waits for the
// device: from a few hundred microseconds to a few milliseconds a file,
// which made the deletions and replacements of a change set most of its
// time. A file held open across the removal of its name is freed only when
// it is closed; here that close is made on a thread of its own, so that the
// thread that removes names goes on at once. Nothing of the file shows in
// its folder meanwhile: its name is gone with the removal.
//
// Only while the thread holds folders (HoldFolders, that is within a run's
// changes), and the run's end waits until every file given is freed, so
// that a volume can be unmounted as soon as a run returns.

#include <string>

#include "Locate.h"
#include "UniqueFd.h"

namespace kelvo::platform::detail {

// A handle (O_PATH) of the entry `name` of the folder `folder` located
// worth holding across the removal of its name: a regular file with blocks
// and no other name, on a local block file system, while this thread holds
// folders. Invalid otherwise.
UniqueFd HoldAcrossRemoval(const Located& folder, const std::string& name);

// The name is gone: the file is closed, and so freed, on the release
// thread. Closed here when too many wait already or the thread cannot run.
void ReleaseLater(UniqueFd held);

// Waits until every file given to ReleaseLater is closed. Never throws.
void FinishReleases() noexcept;

}  // namespace kelvo::platform::detail
