#pragma once

// Opening a path relative to an open folder, so that the kernel, not the
// text of the path, decides where it leads, and no length limit of the
// host's path functions applies.

#include <sys/types.h>

#include <string_view>

namespace kelvo::platform::detail {

// How symbolic links on the way are treated. Below a synchronized root none
// may be passed; elsewhere (the temporary folder, the trash, paths below no
// root) they are followed as the host's own path functions follow them.
enum class Links { Refuse, Follow };

// Opens `relative` below the folder open as `base` (or the folder itself
// when `relative` is empty). `relative` holds '/'-separated components,
// none empty, "." or "..". `flags` are open(2) flags; O_CLOEXEC is always
// added. With Links::Refuse a link in any component fails with ELOOP, the
// last component included unless `flags` hold O_PATH and O_NOFOLLOW (then
// the link itself is opened), and nothing can lead above `base`. A path
// longer than the kernel takes in one call is opened in steps. Returns the
// descriptor, or -1 with errno set.
int OpenBeneath(int base, std::string_view relative, int flags, mode_t mode, Links links);

// Opens the one component `name` in the folder `dir` (O_NOFOLLOW added
// with Links::Refuse; a link refused with ELOOP even where the folder read
// would say ENOTDIR). Returns the descriptor, or -1 with errno set.
int OpenOne(int dir, const char* name, int flags, mode_t mode, Links links);

// The host's limit on one path given to a system call, in bytes with the
// closing NUL.
inline constexpr std::size_t kPathLimit = 4096;

}  // namespace kelvo::platform::detail
