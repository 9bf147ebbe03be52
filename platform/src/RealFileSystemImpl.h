#pragma once

// Pieces of the real file system shared by its sources; not part of the
// platform's interface.

#include <cstdint>
#include <string>

namespace kelvo::platform::detail {

// Creates a new empty file in the folder open as `dirFd`, named `head`, a
// hexadecimal number and ".tmp", never reusing an existing name (see
// CreateNumberedFile); returns the name.
std::string CreateNumberedFileAt(int dirFd, const std::string& head, uint32_t first,
                                 const std::string& engineFolder);

// Moves the entry `name` of the folder open as `dirFd` to the desktop trash;
// throws (75), leaving it in place, where no trash can take it. `host` is
// its host path, for the trash record; `enginePath` names it in errors.
// With `trashName`, `host` names the entry the trash records it as, and
// `trashName` its name there.
void MoveToTrashAt(int dirFd, const std::string& name, const std::string& host,
                   const std::string& enginePath, const std::string& trashName = std::string());

}  // namespace kelvo::platform::detail
