#pragma once

// The names of recently read folders, for finding a name without regard to
// case when it does not exist as written. Reading a large folder on every
// such miss makes writing many new files into it quadratic; the cache keeps
// one reading per folder for as long as the folder is unchanged (same
// inode, modification and change time) and follows the changes this
// process makes itself. A change made by another program shows in the
// folder's times and causes a new reading; only one made within the same
// clock tick as an earlier change, right after our reading, can go unseen
// (a name then looks as absent as it would have a moment earlier).

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::platform::detail {

// The name in the host folder `folder` that equals `name` without regard to
// case (the first in case-insensitive order when several do); nullopt when
// none does or the folder cannot be read.
std::optional<std::string> FindNoCaseCached(const std::string& folder, std::string_view name);

// A change of this process to the names of one folder: taken before the
// change, finished after it succeeded. Cheap when the folder is not cached.
class FolderChange {
  public:
    explicit FolderChange(const std::string& hostPathOfEntry);
    FolderChange(const FolderChange&) = delete;
    FolderChange& operator=(const FolderChange&) = delete;
    // The entry's name now exists in the folder.
    void Added();
    // The entry's name no longer exists in the folder.
    void Removed();

  private:
    std::string folder_;
    std::string name_;
    bool tracked_ = false;  // the folder is cached and was current before the change
};

// Forgets every reading (tests use it).
void ForgetFolderNames();

}  // namespace kelvo::platform::detail
