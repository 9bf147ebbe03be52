#pragma once

#include <string>

#include "kelvo/platform/FileSystem.h"

// Keeping the losing version of a conflict: to the desktop trash, or, where
// no trash can take it, beside the winner under a conflict-copy name that
// syncs like any other file.
namespace kelvo::support {

// The conflict copy of `file` in its own folder: NAME (conflict YYYY-MM-DD
// HHMMSS).EXT, with `date` (a local date-time) as the time. EXT is what
// follows the last '.' of the name; a name without one, or whose only '.'
// leads it (".profile"), has none. `attempt` 2 and up add " 2", " 3", ...
// after the time, for when the first name is taken.
std::string ConflictCopyPath(const std::string& file, double date, int attempt = 1);

// Renames `file` to its first free conflict copy (never over an existing
// entry) and returns that path. Throws kelvo::Error, with the file as it
// was, when no name can be had.
std::string RenameToConflictCopy(platform::FileSystem& fs, const std::string& file, double date);

// Copies `file` to its first free conflict copy (never over an existing
// entry) and returns that path; the file stays as it is. Throws
// kelvo::Error when no copy can be made; nothing then changed.
std::string CopyToConflictCopy(platform::FileSystem& fs, const std::string& file, double date);

// Where SetLoserAside or KeepLoserCopy put a losing version.
struct SetAside {
    bool inTrash = false;  // false: renamed to `copyPath` beside the winner
    std::string copyPath;
};

// Moves `file` out of the winner's way without destroying it: to the desktop
// trash, else to its conflict copy. Throws kelvo::Error when neither is
// possible; the file then stays as it was. `trashReason` receives why the
// trash could not be used, when it could not.
SetAside SetLoserAside(platform::FileSystem& fs, const std::string& file, double date,
                       std::string* trashReason = nullptr);

// Keeps a copy of `file`'s losing version and leaves the file itself in
// place, for the winner to replace in one step: a copy made beside it under
// a reserved name goes to the desktop trash under the file's name, else it
// becomes the file's first free conflict copy. A run stopped at any point
// leaves the loser at its own name, so the next run never takes the file for
// deleted. Throws kelvo::Error when no copy can be kept; nothing then
// changed. `trashReason` receives why the trash could not be used, when it
// could not.
SetAside KeepLoserCopy(platform::FileSystem& fs, const std::string& file, double date,
                       std::string* trashReason = nullptr);

// Sends a copy of `file` to the desktop trash under the file's name and
// leaves the file in place. Throws kelvo::Error when no copy can be made or
// no trash takes it; nothing then changed.
void SendCopyToTrash(platform::FileSystem& fs, const std::string& file);

}  // namespace kelvo::support
